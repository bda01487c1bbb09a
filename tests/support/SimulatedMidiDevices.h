#pragma once

#include "engine/midi/MidiDevices.h"

#include <functional>
#include <memory>
#include <vector>

/**
    A computer's MIDI ports, simulated. Tests place ports in it; the station lists, opens and
    uses them through the same calls as real devices. Every port remembers whether it was ever
    opened and whether it is open now, and every open, start, stop and close is recorded.

    Declare it before the devices placed in it and before the station that uses it, so that it
    outlives both. It fails the test if a port is still open when it goes.
*/
class SimulatedMidiDevices final : public MidiDevices
{
public:
    using Bytes = std::vector<juce::uint8>;

    /** Receives each message sent to an output, on the sender's thread. */
    using OutputReceiver = std::function<void (const juce::MidiMessage&)>;

    struct PortPair
    {
        juce::String input, output;
    };

    SimulatedMidiDevices() = default;
    ~SimulatedMidiDevices() override;

    //==============================================================================
    // Placing ports. Each returns the new port's identifier, which is never its name.
    // The lists keep the order in which ports were added.

    juce::String addInput (const juce::String& name);
    juce::String addOutput (const juce::String& name, OutputReceiver receiver = {});

    /** An output that never answers, with an identifier of the test's choosing. */
    juce::String addSilentOutput (const juce::String& name, const juce::String& identifier);

    /** An output and an input of the same name that never answer, plugged in or not yet. */
    PortPair addSilentSynth (const juce::String& name, bool plugged = true);

    /** The system's built-in synthesiser: an output that fails the test if it is ever opened. */
    juce::String addWavetableSynth (const juce::String& name = "Microsoft GS Wavetable Synth");

    /** An input that cannot be opened, as when another program holds it. */
    juce::String addUnopenableInput (const juce::String& name);

    /** An output that cannot be opened. */
    juce::String addUnopenableOutput (const juce::String& name);

    /** From now on the port can be opened, or cannot, as when another program lets go of it or
        takes it.
    */
    void setOpenable (const juce::String& identifier, bool openable);

    /** Takes a port out of the lists or puts it back. While unplugged, what is sent to it goes
        nowhere and nothing is delivered from it; an input opened before it was unplugged hears
        nothing more, plugged in again or not, until opened afresh. When this returns, no
        delivery from an unplugged input is in progress any more.
    */
    void setPlugged (const juce::String& identifier, bool plugged);

    /** Called with every message sent to an output, on the sender's thread, before the output
        passes it on. Tests use it to hold the sender at a moment of their choosing.
    */
    void setSendObserver (OutputReceiver observer);

    /** Called with a port's identifier on the opener's thread as it opens the port, before
        anything is decided: tests make opening slow, as on Windows, or take the port away.
    */
    void setOpenObserver (std::function<void (const juce::String&)> observer);

    /** Hands a message to whoever opened and started the input, as the input's driver does,
        on the calling thread. Returns false if nobody was listening.
    */
    bool deliver (const juce::String& inputIdentifier, const juce::MidiMessage& message);

    //==============================================================================
    bool wasEverOpened (const juce::String& identifier) const;
    bool isOpen (const juce::String& identifier) const;

    /** The identifiers of the ports open now, inputs first, in list order. */
    juce::StringArray getOpenPorts() const;

    /** Every message sent to an output so far, plugged in or not. */
    std::vector<Bytes> getMessagesSentTo (const juce::String& outputIdentifier) const;

    /** "open <id>", "start <id>", "stop <id>" and "close <id>", in the order they happened. */
    juce::StringArray getPortEvents() const;

    /** How many times the inputs were listed: the station does so as a scan begins to open them,
        once it has taken the list of outputs that the scan probes.
    */
    int getInputListings() const;

    /** Forgets the port events and the messages sent to outputs so far, so that a long run
        does not keep everything it ever sent.
    */
    void forgetHistory();

    //==============================================================================
    juce::Array<juce::MidiDeviceInfo> getAvailableInputs() override;
    juce::Array<juce::MidiDeviceInfo> getAvailableOutputs() override;
    std::unique_ptr<Input> openInput (const juce::String& identifier, Receiver& receiver) override;
    std::unique_ptr<Output> openOutput (const juce::String& identifier) override;

private:
    struct Port;
    class OpenInput;
    class OpenOutput;

    juce::String addPort (bool isInput, const juce::String& name, OutputReceiver receiver,
                          bool canOpen, bool mustNotOpen, const juce::String& identifier = {},
                          bool plugged = true);
    std::shared_ptr<Port> findPort (const juce::String& identifier) const;
    std::shared_ptr<Port> findKnownPort (const juce::String& identifier) const;   // fails the test if unknown
    juce::Array<juce::MidiDeviceInfo> listPorts (bool inputs) const;
    void recordEvent (const juce::String& event);
    void notifyOpen (const juce::String& identifier);

    mutable juce::CriticalSection lock;   // guards everything below and the ports' bookkeeping
    std::vector<std::shared_ptr<Port>> ports;
    OutputReceiver sendObserver;
    std::function<void (const juce::String&)> openObserver;
    juce::StringArray events;
    int nextPortNumber = 1;
    int inputListings = 0;

    JUCE_DECLARE_NON_COPYABLE (SimulatedMidiDevices)
};
