/*
 * Puts JUCE's MIDI ports behind the MidiDevices interface, so callers hold a port only as a
 * unique_ptr to the abstract Input or Output. Each wrapper owns its JUCE port and forwards calls
 * to it, which is why destroying the wrapper closes the port. An opened input delivers nothing
 * until its start() is called.
 */
#include "JuceMidiDevices.h"

#include "Station.h"

namespace
{
    // The pointer is never null here: openInput builds this wrapper only around a port that did
    // open, so the forwarding calls need no check.
    class JuceInput final : public MidiDevices::Input
    {
    public:
        explicit JuceInput (std::unique_ptr<juce::MidiInput> in) : input (std::move (in)) {}

        juce::String getIdentifier() const override   { return input->getIdentifier(); }
        void start() override                         { input->start(); }
        void stop() override                          { input->stop(); }

    private:
        std::unique_ptr<juce::MidiInput> input;
    };

    class JuceOutput final : public MidiDevices::Output
    {
    public:
        explicit JuceOutput (std::unique_ptr<juce::MidiOutput> out) : output (std::move (out)) {}

        void sendMessageNow (const juce::MidiMessage& message) override   { output->sendMessageNow (message); }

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

// JUCE keeps only a pointer to the receiver, so the station must outlive the returned input.
std::unique_ptr<MidiDevices::Input> JuceMidiDevices::openInput (const juce::String& identifier, Station& receiver)
{
    // The station is JUCE's callback; its handleIncomingMidiMessage passes each message on to receiveMidi.
    if (auto input = juce::MidiInput::openDevice (identifier, &receiver))
        return std::make_unique<JuceInput> (std::move (input));

    return nullptr;
}

std::unique_ptr<MidiDevices::Output> JuceMidiDevices::openOutput (const juce::String& identifier)
{
    if (auto output = juce::MidiOutput::openDevice (identifier))
        return std::make_unique<JuceOutput> (std::move (output));

    return nullptr;
}
