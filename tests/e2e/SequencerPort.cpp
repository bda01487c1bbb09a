/*
 * Translates between MIDI bytes and sequencer events. SysEx bytes are copied to and from the
 * events directly, while other messages go through the coder, which serves both directions.
 * Everything that is sent passes through sendEvent, which applies the pace and addresses the event
 * to the port's subscribers. open must succeed before anything is read or sent, since it makes the
 * sequencer handle, the coder and the port that the other methods use.
 */
#include "SequencerPort.h"

#include <chrono>
#include <thread>

namespace
{
    // Room for any non-SysEx message; SysEx events are read straight from their data.
    constexpr long maxShortMessage = 16;
}

SequencerPort::~SequencerPort()
{
    // open can fail half way, so each handle is tested on its own.
    if (coder != nullptr)
        snd_midi_event_free (coder);

    if (sequencer != nullptr)
        snd_seq_close (sequencer);
}

std::string SequencerPort::open (const std::string& clientName, const std::string& portName)
{
    if (const auto error = snd_seq_open (&sequencer, "default", SND_SEQ_OPEN_DUPLEX, 0); error < 0)
        return std::string ("cannot open the ALSA sequencer: ") + snd_strerror (error);

    if (const auto error = snd_midi_event_new (maxShortMessage, &coder); error < 0)
        return std::string ("cannot make a MIDI event coder: ") + snd_strerror (error);

    // Every decoded message carries its status byte.
    snd_midi_event_no_status (coder, 1);

    snd_seq_set_client_name (sequencer, clientName.c_str());
    clientId = snd_seq_client_id (sequencer);

    portId = snd_seq_create_simple_port (sequencer, portName.c_str(),
                                         SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ
                                             | SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE
                                             | SND_SEQ_PORT_CAP_DUPLEX,
                                         SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_HARDWARE
                                             | SND_SEQ_PORT_TYPE_PORT);

    if (portId < 0)
        return std::string ("cannot create the port: ") + snd_strerror (portId);

    return {};
}

void SequencerPort::setPace (double newBytesPerMs)
{
    bytesPerMs = newBytesPerMs;
}

std::vector<pollfd> SequencerPort::getPollDescriptors() const
{
    std::vector<pollfd> descriptors ((size_t) snd_seq_poll_descriptors_count (sequencer, POLLIN));
    snd_seq_poll_descriptors (sequencer, descriptors.data(), (unsigned int) descriptors.size(), POLLIN);
    return descriptors;
}

std::vector<SequencerPort::Bytes> SequencerPort::readEvents()
{
    std::vector<Bytes> events;

    // Reading only what is pending, so that the blocking input never waits.
    while (snd_seq_event_input_pending (sequencer, 1) > 0)
    {
        snd_seq_event_t* event = nullptr;

        if (snd_seq_event_input (sequencer, &event) < 0 || event == nullptr)
            break;

        if (event->type == SND_SEQ_EVENT_SYSEX)
        {
            // The data belongs to the event and lies in the library's input buffer, so it is
            // copied before the next event is read.
            const auto* data = static_cast<const juce::uint8*> (event->data.ext.ptr);
            events.emplace_back (data, data + event->data.ext.len);
            continue;
        }

        juce::uint8 buffer[maxShortMessage];
        const auto size = snd_midi_event_decode (coder, buffer, maxShortMessage, event);

        // An event with no MIDI form gives a negative size and is left out.
        if (size > 0)
            events.emplace_back (buffer, buffer + size);
    }

    return events;
}

bool SequencerPort::send (const Bytes& bytes)
{
    // Nothing to send counts as success, and front() below needs at least one byte.
    if (bytes.empty())
        return true;

    const auto first = bytes.front();

    // A first byte below 80 is data, so these bytes continue a SysEx whose start was sent earlier.
    if (first == 0xf0 || first < 0x80)
    {
        for (size_t start = 0; start < bytes.size(); start += maxEventBytes)
        {
            // 600 bytes go out as events of 256, 256 and 88 bytes. If one is refused, those before
            // it have already gone.
            const auto size = std::min (maxEventBytes, bytes.size() - start);
            snd_seq_event_t event;
            snd_seq_ev_clear (&event);
            event.type = SND_SEQ_EVENT_SYSEX;
            event.flags = SND_SEQ_EVENT_LENGTH_VARIABLE;
            event.data.ext.len = (unsigned int) size;
            // The event's pointer is not const, hence the cast. It points into bytes, which must
            // outlive the sending of the event.
            event.data.ext.ptr = const_cast<juce::uint8*> (bytes.data() + start);

            if (! sendEvent (event, size))
                return false;
        }

        return true;
    }

    snd_seq_event_t event;
    snd_seq_ev_clear (&event);
    // Clears what an earlier incomplete message may have left in the coder, which would otherwise
    // mix with this one.
    snd_midi_event_reset_encode (coder);

    // The coder must take every byte and have made an event: an incomplete message such as 90 3C
    // leaves the type at NONE and is refused.
    if (snd_midi_event_encode (coder, bytes.data(), (long) bytes.size(), &event) != (long) bytes.size()
         || event.type == SND_SEQ_EVENT_NONE)
        return false;

    return sendEvent (event, bytes.size());
}

bool SequencerPort::sendEvent (snd_seq_event_t& event, size_t numBytes)
{
    // The wait comes before the event, and holds up the calling thread: 256 bytes at 48 a
    // millisecond take about 5.3 ms.
    if (bytesPerMs > 0)
        std::this_thread::sleep_for (std::chrono::duration<double, std::milli> ((double) numBytes / bytesPerMs));

    snd_seq_ev_set_source (&event, (unsigned char) portId);
    snd_seq_ev_set_subs (&event);
    // Direct events skip the sequencer's queues, so the sleep above is the only timing applied
    // here.
    snd_seq_ev_set_direct (&event);
    return snd_seq_event_output_direct (sequencer, &event) >= 0;
}
