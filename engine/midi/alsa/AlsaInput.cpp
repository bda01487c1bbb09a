#include "AlsaInput.h"

AlsaInput::AlsaInput (AlsaSequencer& sequencerToUse, AlsaEventReader& readerToUse, const snd_seq_addr_t& deviceToUse,
                      int port, const juce::String& id)
    : sequencer (sequencerToUse), reader (readerToUse), device (deviceToUse), ourPort (port), identifier (id)
{
}

std::unique_ptr<AlsaInput> AlsaInput::open (AlsaSequencer& sequencer, AlsaEventReader& reader,
                                            const AlsaSequencer::Port& device, const juce::String& identifier,
                                            MidiDevices::Receiver& receiver)
{
    // Writable, or the kernel delivers nothing to it; without SUBS_WRITE, and not exported,
    // so that no other client can connect to it.
    const auto port = sequencer.createPort (device.name, SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_NO_EXPORT);

    if (port < 0)
        return nullptr;

    std::unique_ptr<AlsaInput> input (new AlsaInput (sequencer, reader, device.address, port, identifier));
    input->added = reader.add (port, device.address, identifier, receiver);

    if (! input->added || ! sequencer.connectFrom (device.address, port))
        return nullptr;

    return input;
}

AlsaInput::~AlsaInput()
{
    if (added)
        reader.remove (ourPort);

    sequencer.deletePort (ourPort);
}

void AlsaInput::start()
{
    const juce::ScopedLock sl (startLock);

    if (! detached)
        reader.setStarted (ourPort, true);
}

void AlsaInput::stop()
{
    reader.setStarted (ourPort, false);
}

// Stopping waits until a call into the receiver has returned, and nothing starts the input again.
void AlsaInput::detachReceiver()
{
    const juce::ScopedLock sl (startLock);
    detached = true;

    if (added)
        reader.setStarted (ourPort, false);
}

bool AlsaInput::isConnected() const
{
    return sequencer.isConnected (device, sequencer.addressOf (ourPort));
}
