#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>

class Station;

/**
    The one place where the engine meets MIDI devices.

    The program uses JuceMidiDevices, which is JUCE's MidiInput and MidiOutput and nothing else;
    the tests put a simulated footswitch behind the same calls.
*/
class MidiDevices
{
public:
    /** An opened MIDI input. Destroying it closes the port. */
    class Input
    {
    public:
        virtual ~Input() = default;
        virtual juce::String getIdentifier() const = 0;
        virtual void start() = 0;
        virtual void stop() = 0;
    };

    /** An opened MIDI output. Destroying it closes the port. */
    class Output
    {
    public:
        virtual ~Output() = default;
        virtual void sendMessageNow (const juce::MidiMessage& message) = 0;
    };

    virtual ~MidiDevices() = default;

    virtual juce::Array<juce::MidiDeviceInfo> getAvailableInputs() = 0;
    virtual juce::Array<juce::MidiDeviceInfo> getAvailableOutputs() = 0;

    /** Opens an input whose messages, once started, go to the station's receiveMidi.
        Returns nullptr if the port cannot be opened.
    */
    virtual std::unique_ptr<Input> openInput (const juce::String& identifier, Station& receiver) = 0;

    /** Returns nullptr if the port cannot be opened. */
    virtual std::unique_ptr<Output> openOutput (const juce::String& identifier) = 0;
};
