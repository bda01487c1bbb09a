#pragma once

#include "SimulatedMidiDevices.h"

#include <atomic>

/**
    Other MIDI traffic, as keyboards, pads and clocks send it: from its own thread, a message
    every millisecond or so on each of the inputs it is aimed at, drawn from a seeded mix of
    channel and real-time messages, unrelated SysEx, look-alikes of the footswitch's answers
    that are one byte too short, and SysEx pieces that never end.

    None of it can be taken for an answer of the footswitch. Inputs marked whole-only get only
    complete messages, which leave an answer that arrives in one piece intact.
*/
class NoiseSource final : private juce::Thread
{
public:
    NoiseSource (SimulatedMidiDevices& devices, juce::int64 seed);

    /** Stops the thread. */
    ~NoiseSource() override;

    /** Replaces the inputs it sends to; an empty list makes it quiet. */
    void aimAt (const juce::StringArray& inputs, const juce::StringArray& wholeOnlyInputs);

    /** How many messages reached a started input so far. */
    int getNumDelivered() const;

private:
    void run() override;
    juce::MidiMessage nextMessage (bool wholeOnly);

    SimulatedMidiDevices& devices;
    juce::Random random;   // only used on the thread

    juce::CriticalSection lock;   // guards the two lists
    juce::StringArray targets, wholeOnlyTargets;

    std::atomic<int> numDelivered { 0 };

    JUCE_DECLARE_NON_COPYABLE (NoiseSource)
};
