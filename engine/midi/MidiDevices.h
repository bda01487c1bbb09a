#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>

/**
    The one place where the engine meets MIDI devices.

    The program uses a back end of its own on each platform, on the ALSA sequencer on Linux and
    on WinMM on Windows; the tests put a simulated footswitch behind the same calls.
*/
class MidiDevices
{
public:
    /** Whoever takes the messages of an opened input. */
    class Receiver
    {
    public:
        virtual ~Receiver() = default;

        /** Called on the device's own thread with each message of a started input, never
            after that input's stop or detachReceiver has returned, nor after it is destroyed.
        */
        virtual void receiveMidi (const juce::String& sourceId, const juce::MidiMessage& message) = 0;
    };

    /** An opened MIDI input. Destroying it closes the port. */
    class Input
    {
    public:
        virtual ~Input() = default;
        virtual juce::String getIdentifier() const = 0;
        virtual void start() = 0;
        virtual void stop() = 0;

        /** For good, even if the input is started again: once this returns, the receiver is
            never called by this input. It makes no driver call, so that it works when a thread
            is stuck inside one, and a receiver that must go before the input is closed calls
            it first.
        */
        virtual void detachReceiver() = 0;

        /** False once the device has gone, even if it is back by now: such an input hears
            nothing more until it is opened afresh. Back ends that cannot tell say true.
        */
        virtual bool isConnected() const   { return true; }
    };

    /** An opened MIDI output. Destroying it closes the port. */
    class Output
    {
    public:
        virtual ~Output() = default;

        /** Returns false if the device did not take the message. */
        virtual bool sendMessageNow (const juce::MidiMessage& message) = 0;
    };

    virtual ~MidiDevices() = default;

    virtual juce::Array<juce::MidiDeviceInfo> getAvailableInputs() = 0;
    virtual juce::Array<juce::MidiDeviceInfo> getAvailableOutputs() = 0;

    /** Opens an input whose messages, once started, go to the receiver, which must outlive it.
        Returns nullptr if the port cannot be opened.
    */
    virtual std::unique_ptr<Input> openInput (const juce::String& identifier, Receiver& receiver) = 0;

    /** Returns nullptr if the port cannot be opened. */
    virtual std::unique_ptr<Output> openOutput (const juce::String& identifier) = 0;
};
