/*
 * Lists the sequencer's ports by capability and opens them as MIDI inputs and outputs. Listing and
 * opening both go through list(), which opens the shared client on demand. To open a device,
 * find() searches a fresh listing for the identifier, and the address found goes to AlsaInput or
 * AlsaOutput. The sequencer and reader are not replaced once made, so devices can hold references
 * to them.
 */
#include "AlsaMidiDevices.h"

#include "AlsaInput.h"
#include "AlsaOutput.h"

namespace
{
    // Ports that others may read from are inputs to us; those they may write to, outputs.
    constexpr unsigned int inputCapabilities = SND_SEQ_PORT_CAP_SUBS_READ;
    constexpr unsigned int outputCapabilities = SND_SEQ_PORT_CAP_SUBS_WRITE;
}

AlsaMidiDevices::AlsaMidiDevices (const juce::String& name) : clientName (name)
{
}

juce::String AlsaMidiDevices::identifierFor (const snd_seq_addr_t& address)
{
    // Client 20, port 0 becomes "20-0".
    return juce::String (address.client) + "-" + juce::String (address.port);
}

AlsaSequencer* AlsaMidiDevices::getSequencer()
{
    const juce::ScopedLock sl (openLock);

    // Tried again on every call until it opens: the sequencer's module may come later.
    if (sequencer == nullptr)
    {
        sequencer = AlsaSequencer::open (clientName);

        // Made under the same lock, so whoever gets a sequencer from this method can rely on the
        // reader too.
        if (sequencer != nullptr)
            reader = std::make_unique<AlsaEventReader> (*sequencer);
    }

    return sequencer.get();
}

std::vector<AlsaSequencer::Port> AlsaMidiDevices::list (unsigned int capabilities)
{
    if (auto* seq = getSequencer())
        return seq->listPorts (capabilities);

    // Without a sequencer there are no devices: the listings come out empty, and find() fails for
    // any identifier.
    return {};
}

juce::Array<juce::MidiDeviceInfo> AlsaMidiDevices::infos (unsigned int capabilities)
{
    juce::Array<juce::MidiDeviceInfo> devices;

    for (const auto& port : list (capabilities))
        devices.add ({ port.name, identifierFor (port.address) });

    return devices;
}

bool AlsaMidiDevices::find (unsigned int capabilities, const juce::String& identifier, AlsaSequencer::Port& found)
{
    for (const auto& port : list (capabilities))
    {
        if (identifierFor (port.address) == identifier)
        {
            found = port;
            return true;
        }
    }

    return false;
}

juce::Array<juce::MidiDeviceInfo> AlsaMidiDevices::getAvailableInputs()
{
    return infos (inputCapabilities);
}

juce::Array<juce::MidiDeviceInfo> AlsaMidiDevices::getAvailableOutputs()
{
    return infos (outputCapabilities);
}

std::unique_ptr<MidiDevices::Input> AlsaMidiDevices::openInput (const juce::String& identifier, Receiver& receiver)
{
    AlsaSequencer::Port device {};

    if (! find (inputCapabilities, identifier, device))
        return nullptr;

    // find() succeeds only on a port listed by an open sequencer, so both pointers are set here.
    return AlsaInput::open (*sequencer, *reader, device, identifier, receiver);
}

std::unique_ptr<MidiDevices::Output> AlsaMidiDevices::openOutput (const juce::String& identifier)
{
    AlsaSequencer::Port device {};

    if (! find (outputCapabilities, identifier, device))
        return nullptr;

    return AlsaOutput::open (*sequencer, device);
}
