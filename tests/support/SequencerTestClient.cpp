/*
 * Wraps one non-blocking connection to the ALSA sequencer, through which tests create ports,
 * exchange events, and inspect or connect the ports of any client. SysEx sending cuts a message
 * into events and passes each to sendEvent, which tries to hand it to the kernel before returning.
 * The constructor makes the connection and the decoder, and the destructor frees them. If opening
 * fails the handle stays null, so isOpen must be checked before sending, reading or querying.
 */
#include "SequencerTestClient.h"

#include <algorithm>

#include <sys/ioctl.h>

SequencerTestClient::SequencerTestClient (const std::string& name)
{
    const auto error = snd_seq_open (&handle, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK);

    if (error < 0)
    {
        handle = nullptr;
        return;
    }

    snd_seq_set_client_name (handle, name.c_str());
    clientId = snd_seq_client_id (handle);

    // Room for the largest event a receiver's queue can take, sent in one piece.
    snd_seq_set_output_buffer_size (handle, 64 * 1024);

    snd_midi_event_new (16, &decoder);
    // Turns running status off, so that each entry from readEvents stands alone. Otherwise a
    // second note-on in a row on one channel would decode to two bytes, without its status byte.
    snd_midi_event_no_status (decoder, 1);
}

SequencerTestClient::~SequencerTestClient()
{
    if (decoder != nullptr)
        snd_midi_event_free (decoder);

    if (handle != nullptr)
        snd_seq_close (handle);
}

int SequencerTestClient::createPort (const std::string& name, unsigned int capabilities)
{
    if (handle == nullptr)
        return -1;

    const auto port = snd_seq_create_simple_port (handle, name.c_str(), capabilities,
                                                  SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_HARDWARE);
    return port < 0 ? -1 : port;
}

snd_seq_addr_t SequencerTestClient::address (int port) const
{
    return { (unsigned char) clientId, (unsigned char) port };
}

juce::String SequencerTestClient::identifier (int port) const
{
    return juce::String (clientId) + "-" + juce::String (port);
}

bool SequencerTestClient::sendSysEx (int port, const Bytes& bytes, size_t pieceSize, const snd_seq_addr_t* destination)
{
    // With a pieceSize of 256, 600 bytes go out as 256, 256 and 88. pieceSize must be above 0, or
    // start would never advance. Empty input sends nothing and returns true.
    for (size_t start = 0; start < bytes.size(); start += pieceSize)
    {
        snd_seq_event_t event;
        snd_seq_ev_clear (&event);
        event.type = SND_SEQ_EVENT_SYSEX;
        event.flags = SND_SEQ_EVENT_LENGTH_VARIABLE;
        event.data.ext.len = (unsigned int) std::min (pieceSize, bytes.size() - start);
        // The event holds just a pointer; sendEvent copies the bytes into the output buffer, so
        // they need to last only for this call.
        event.data.ext.ptr = const_cast<juce::uint8*> (bytes.data() + start);

        if (sendEvent (port, event, destination) < 0)
            return false;
    }

    return true;
}

int SequencerTestClient::sendEvent (int port, snd_seq_event_t event, const snd_seq_addr_t* destination)
{
    snd_seq_ev_set_source (&event, (unsigned char) port);
    snd_seq_ev_set_direct (&event);

    if (destination != nullptr)
        snd_seq_ev_set_dest (&event, destination->client, destination->port);
    else
        snd_seq_ev_set_subs (&event);

    // Through alsa-lib's output buffer, drained at once: snd_seq_event_output_direct would
    // reallocate a buffer for every SysEx event, and under AddressSanitizer each freed one
    // stays resident for a while, which the memory measurements would count.
    auto result = snd_seq_event_output (handle, &event);

    if (result >= 0)
        result = snd_seq_drain_output (handle);

    // A refused event would stay in the output buffer and go out ahead of the next one.
    if (result < 0)
        snd_seq_drop_output (handle);

    return result;
}

std::vector<Bytes> SequencerTestClient::readEvents()
{
    std::vector<Bytes> events;
    snd_seq_event_t* event = nullptr;

    // On a non-blocking client an empty queue returns an error, which ends the loop instead of
    // waiting.
    while (snd_seq_event_input (handle, &event) >= 0 && event != nullptr)
    {
        // SysEx is copied straight from the event, as it may not fit the 16-byte buffer below.
        // Pieces of one message stay separate entries.
        if (event->type == SND_SEQ_EVENT_SYSEX)
        {
            const auto* data = static_cast<const juce::uint8*> (event->data.ext.ptr);
            events.emplace_back (data, data + event->data.ext.len);
            continue;
        }

        juce::uint8 buffer[16];
        const auto size = snd_midi_event_decode (decoder, buffer, sizeof (buffer), event);

        if (size > 0)
            events.emplace_back (buffer, buffer + size);
    }

    return events;
}

bool SequencerTestClient::getPortInfo (const snd_seq_addr_t& port, snd_seq_port_info_t* info)
{
    return snd_seq_get_any_port_info (handle, port.client, port.port, info) >= 0;
}

// Connecting port A to port B raises A's read use and B's write use by one. 0 means no readers, -1
// that the lookup failed.
int SequencerTestClient::readUse (const snd_seq_addr_t& port)
{
    snd_seq_port_info_t* info = nullptr;
    snd_seq_port_info_alloca (&info);
    return getPortInfo (port, info) ? snd_seq_port_info_get_read_use (info) : -1;
}

int SequencerTestClient::writeUse (const snd_seq_addr_t& port)
{
    snd_seq_port_info_t* info = nullptr;
    snd_seq_port_info_alloca (&info);
    return getPortInfo (port, info) ? snd_seq_port_info_get_write_use (info) : -1;
}

std::vector<snd_seq_addr_t> SequencerTestClient::portsOfClient (const std::string& clientName)
{
    std::vector<snd_seq_addr_t> ports;
    snd_seq_client_info_t* clientInfo = nullptr;
    snd_seq_port_info_t* portInfo = nullptr;
    snd_seq_client_info_alloca (&clientInfo);
    snd_seq_port_info_alloca (&portInfo);
    // The query finds the next id above the one held, so -1 starts it at the lowest. The port
    // search below restarts the same way for each matching client.
    snd_seq_client_info_set_client (clientInfo, -1);

    while (snd_seq_query_next_client (handle, clientInfo) >= 0)
    {
        if (clientName != snd_seq_client_info_get_name (clientInfo))
            continue;

        snd_seq_port_info_set_client (portInfo, snd_seq_client_info_get_client (clientInfo));
        snd_seq_port_info_set_port (portInfo, -1);

        while (snd_seq_query_next_port (handle, portInfo) >= 0)
            ports.push_back (*snd_seq_port_info_get_addr (portInfo));
    }

    return ports;
}

bool SequencerTestClient::connect (const snd_seq_addr_t& sender, const snd_seq_addr_t& destination)
{
    snd_seq_port_subscribe_t* subscription = nullptr;
    snd_seq_port_subscribe_alloca (&subscription);
    snd_seq_port_subscribe_set_sender (subscription, &sender);
    snd_seq_port_subscribe_set_dest (subscription, &destination);
    return snd_seq_subscribe_port (handle, subscription) >= 0;
}

int SequencerTestClient::freeInputCells (int client)
{
    pollfd descriptor {};

    if (handle == nullptr || snd_seq_poll_descriptors (handle, &descriptor, 1, POLLIN) != 1)
        return -1;

    // The kernel's struct snd_seq_client_pool and its ioctl (sound/asequencer.h, whose
    // declarations clash with alsa-lib's).
    struct ClientPool
    {
        // The ioctl number includes the struct's size, 6 ints and 64 bytes, 88 in all, so a layout
        // of another size would make a different request.
        int client, outputPool, inputPool, outputRoom, outputFree, inputFree;
        char reserved[64];
    };

    ClientPool pool {};
    pool.client = client;

    return ioctl (descriptor.fd, _IOWR ('S', 0x4b, ClientPool), &pool) == 0 ? pool.inputFree : -1;
}
