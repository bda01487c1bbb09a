#include "AlsaSequencer.h"

#include "AlsaName.h"

std::unique_ptr<AlsaSequencer> AlsaSequencer::open (const juce::String& clientName)
{
    snd_seq_t* handle = nullptr;

    // Non-blocking, so that no send and no read ever waits inside alsa-lib.
    if (snd_seq_open (&handle, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK) < 0)
        return nullptr;

    snd_seq_set_client_name (handle, clientName.toRawUTF8());

    // When a client's queue overflows, the kernel throws away everything waiting in it: one
    // device's burst would take the footswitch's answer with it. The largest queue the kernel
    // allows (2000 cells, some 50 KB of SysEx) rides out a busy moment of the input thread.
    snd_seq_set_client_pool_input (handle, (size_t) inputPoolCells);

    // The kernel hands an event over only whole, and one event may take the whole queue: one
    // cell for the event and the rest for its data. A read buffer smaller than that would see
    // such an event refused at every read, with everything behind it stuck.
    snd_seq_set_input_buffer_size (handle, largestEventBytes);

    return std::unique_ptr<AlsaSequencer> (new AlsaSequencer (handle));
}

AlsaSequencer::~AlsaSequencer()
{
    snd_seq_close (handle);
}

std::vector<AlsaSequencer::Port> AlsaSequencer::listPorts (unsigned int capabilities)
{
    const juce::ScopedLock sl (lock);
    std::vector<Port> ports;

    snd_seq_client_info_t* clientInfo = nullptr;
    snd_seq_port_info_t* portInfo = nullptr;
    snd_seq_client_info_alloca (&clientInfo);
    snd_seq_port_info_alloca (&portInfo);

    snd_seq_client_info_set_client (clientInfo, -1);

    while (snd_seq_query_next_client (handle, clientInfo) >= 0)
    {
        snd_seq_port_info_set_client (portInfo, snd_seq_client_info_get_client (clientInfo));
        snd_seq_port_info_set_port (portInfo, -1);

        while (snd_seq_query_next_port (handle, portInfo) >= 0)
            if ((snd_seq_port_info_get_capability (portInfo) & capabilities) == capabilities)
                ports.push_back ({ *snd_seq_port_info_get_addr (portInfo),
                                   AlsaName::decode (snd_seq_port_info_get_name (portInfo)) });
    }

    return ports;
}

int AlsaSequencer::createPort (const juce::String& name, unsigned int capabilities)
{
    const juce::ScopedLock sl (lock);
    const auto port = snd_seq_create_simple_port (handle, name.toRawUTF8(), capabilities,
                                                  SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    return port < 0 ? -1 : port;
}

void AlsaSequencer::deletePort (int port)
{
    const juce::ScopedLock sl (lock);
    snd_seq_delete_simple_port (handle, port);
}

bool AlsaSequencer::connectFrom (const snd_seq_addr_t& sender, int ourPort)
{
    const juce::ScopedLock sl (lock);
    return snd_seq_connect_from (handle, ourPort, sender.client, sender.port) >= 0;
}

bool AlsaSequencer::connectTo (int ourPort, const snd_seq_addr_t& destination)
{
    const juce::ScopedLock sl (lock);
    return snd_seq_connect_to (handle, ourPort, destination.client, destination.port) >= 0;
}

snd_seq_addr_t AlsaSequencer::addressOf (int ourPort) const
{
    return { (unsigned char) snd_seq_client_id (handle), (unsigned char) ourPort };
}

bool AlsaSequencer::isConnected (const snd_seq_addr_t& sender, const snd_seq_addr_t& destination)
{
    const juce::ScopedLock sl (lock);

    snd_seq_port_subscribe_t* subscription = nullptr;
    snd_seq_port_subscribe_alloca (&subscription);

    snd_seq_port_subscribe_set_sender (subscription, &sender);
    snd_seq_port_subscribe_set_dest (subscription, &destination);

    return snd_seq_get_port_subscription (handle, subscription) >= 0;
}

bool AlsaSequencer::send (snd_seq_event_t& event)
{
    const juce::ScopedLock sl (lock);
    return snd_seq_event_output_direct (handle, &event) >= 0;
}

std::vector<pollfd> AlsaSequencer::getInputPollDescriptors() const
{
    std::vector<pollfd> descriptors ((size_t) snd_seq_poll_descriptors_count (handle, POLLIN));
    snd_seq_poll_descriptors (handle, descriptors.data(), (unsigned int) descriptors.size(), POLLIN);
    return descriptors;
}

int AlsaSequencer::readEvent (snd_seq_event_t*& event)
{
    return snd_seq_event_input (handle, &event);
}
