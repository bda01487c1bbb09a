/*
 * Wraps JUCE's MIDI inputs and outputs in the MidiDevices interfaces. A message from JUCE enters
 * through JuceInput's callback and goes straight to the receiver; an outgoing one is handed to
 * JUCE's output unchanged. The wrappers own the JUCE devices, so destroying a wrapper closes its
 * device.
 */
#include "JuceMidiDevices.h"

namespace
{
    /** JUCE's input, with itself as JUCE's callback, passing each message on to the receiver. */
    class JuceInput final : public MidiDevices::Input,
                            private juce::MidiInputCallback
    {
    public:
        // Only the reference is kept, so the receiver must outlive the input.
        explicit JuceInput (MidiDevices::Receiver& receiverToUse) : receiver (receiverToUse) {}

        // Separate from the constructor because JUCE needs the finished object as its callback.
        // The other methods use input unchecked, so they may be called only after this has
        // returned true.
        bool open (const juce::String& identifier)
        {
            input = juce::MidiInput::openDevice (identifier, this);
            return input != nullptr;
        }

        juce::String getIdentifier() const override   { return input->getIdentifier(); }
        void start() override                         { input->start(); }
        void stop() override                          { input->stop(); }

    private:
        void handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message) override
        {
            // The identifier goes with each message, so one receiver can tell several inputs
            // apart.
            receiver.receiveMidi (source->getIdentifier(), message);
        }

        MidiDevices::Receiver& receiver;
        std::unique_ptr<juce::MidiInput> input;
    };

    class JuceOutput final : public MidiDevices::Output
    {
    public:
        explicit JuceOutput (std::unique_ptr<juce::MidiOutput> out) : output (std::move (out)) {}

        // JUCE reports nothing about a send, so every message counts as taken.
        bool sendMessageNow (const juce::MidiMessage& message) override
        {
            output->sendMessageNow (message);
            return true;
        }

    private:
        std::unique_ptr<juce::MidiOutput> output;
    };
}

juce::Array<juce::MidiDeviceInfo> JuceMidiDevices::getAvailableInputs()
{
    return juce::MidiInput::getAvailableDevices();
}

juce::Array<juce::MidiDeviceInfo> JuceMidiDevices::getAvailableOutputs()
{
    return juce::MidiOutput::getAvailableDevices();
}

std::unique_ptr<MidiDevices::Input> JuceMidiDevices::openInput (const juce::String& identifier, Receiver& receiver)
{
    auto input = std::make_unique<JuceInput> (receiver);

    // A failed open destroys the wrapper here, so no caller gets one without a device.
    if (! input->open (identifier))
        return nullptr;

    return input;
}

std::unique_ptr<MidiDevices::Output> JuceMidiDevices::openOutput (const juce::String& identifier)
{
    if (auto output = juce::MidiOutput::openDevice (identifier))
        return std::make_unique<JuceOutput> (std::move (output));

    return nullptr;
}
