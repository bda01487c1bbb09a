/*
 * Opens a port of ours connected to one device and sends MIDI messages through it. SysEx is cut
 * into events that point into the message's bytes, while other messages pass through alsa-lib's
 * encoder; both start from makeEvent() and leave through the sequencer's direct send.
 */
#include "AlsaOutput.h"

AlsaOutput::AlsaOutput (AlsaSequencer& sequencerToUse, const snd_seq_addr_t& deviceToUse, int port)
    : sequencer (sequencerToUse), device (deviceToUse), ourPort (port)
{
}

std::unique_ptr<AlsaOutput> AlsaOutput::open (AlsaSequencer& sequencer, const AlsaSequencer::Port& device)
{
    // Readable, but without SUBS_READ, and not exported: no other client can listen in.
    const auto port = sequencer.createPort (device.name, SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_NO_EXPORT);

    if (port < 0)
        return nullptr;

    // From here on the output owns the port: returning nullptr below runs the destructor, which
    // deletes it.
    std::unique_ptr<AlsaOutput> output (new AlsaOutput (sequencer, device.address, port));

    // Room for the longest message that is not SysEx.
    if (snd_midi_event_new (16, &output->encoder) < 0 || ! sequencer.connectTo (port, device.address))
        return nullptr;

    return output;
}

AlsaOutput::~AlsaOutput()
{
    // Still null if open() failed before the encoder was made.
    if (encoder != nullptr)
        snd_midi_event_free (encoder);

    sequencer.deletePort (ourPort);
}

snd_seq_event_t AlsaOutput::makeEvent() const
{
    snd_seq_event_t event;
    snd_seq_ev_clear (&event);
    snd_seq_ev_set_source (&event, (unsigned char) ourPort);

    snd_seq_ev_set_subs (&event);
    snd_seq_ev_set_direct (&event);
    return event;
}

bool AlsaOutput::sendMessageNow (const juce::MidiMessage& message)
{
    const auto* data = message.getRawData();
    const auto size = (size_t) juce::jmax (0, message.getRawDataSize());

    if (size == 0 || ! sequencer.isConnected (sequencer.addressOf (ourPort), device))
        return false;

    if (message.isSysEx())
    {
        // 600 bytes go out as 256, 256 and 88.
        for (size_t start = 0; start < size; start += maxEventBytes)
        {
            auto event = makeEvent();
            event.type = SND_SEQ_EVENT_SYSEX;
            event.flags = SND_SEQ_EVENT_LENGTH_VARIABLE;
            event.data.ext.len = (unsigned int) juce::jmin (maxEventBytes, size - start);
            event.data.ext.ptr = const_cast<juce::uint8*> (data + start);

            if (! sequencer.send (event))
                return false;
        }

        return true;
    }

    auto event = makeEvent();
    // The encoder keeps state between calls, so a message left incomplete earlier would otherwise
    // run into this one.
    snd_midi_event_reset_encode (encoder);

    // The encoder must use up every byte and produce an event: bytes left over, or a message cut
    // short, fail the send.
    if (snd_midi_event_encode (encoder, data, (long) size, &event) != (long) size || event.type == SND_SEQ_EVENT_NONE)
        return false;

    return sequencer.send (event);
}
