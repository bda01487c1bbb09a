#pragma once

#include "SimulatedMidiDevices.h"

#include <deque>

/**
    A device's MIDI driver: delivers the device's messages on its inputs from its own thread,
    each one a set time after it was posted, in the order posted.
*/
class SimulatedMidiDriver final : private juce::Thread
{
public:
    explicit SimulatedMidiDriver (SimulatedMidiDevices& devicesToDeliverTo);

    /** Stops the thread; what was not yet delivered is dropped. */
    ~SimulatedMidiDriver() override;

    void post (const juce::String& inputIdentifier, const juce::MidiMessage& message, double delayMs);

    /** Drops everything not yet delivered. */
    void cancelAll();

private:
    struct Posted
    {
        juce::String inputIdentifier;
        juce::MidiMessage message;
        double dueTime = 0;
    };

    void run() override;

    SimulatedMidiDevices& devices;
    juce::CriticalSection queueLock;
    std::deque<Posted> queue;
    juce::WaitableEvent posted;

    JUCE_DECLARE_NON_COPYABLE (SimulatedMidiDriver)
};
