#pragma once

#include <alsa/asoundlib.h>

#include <string>
#include <vector>

// What the test tools that act as other sequencer clients share.

/** Addresses an event from one of our ports to that port's subscribers, or straight to
    destination when there is one, to be delivered at once.
*/
inline void addressEvent (snd_seq_event_t& event, int port, const snd_seq_addr_t* destination)
{
    snd_seq_ev_set_source (&event, (unsigned char) port);
    snd_seq_ev_set_direct (&event);

    if (destination != nullptr)
        snd_seq_ev_set_dest (&event, destination->client, destination->port);
    else
        snd_seq_ev_set_subs (&event);
}

/** The ports of every sequencer client of that name, as another client sees them. */
inline std::vector<snd_seq_addr_t> portsOfClientsNamed (snd_seq_t* handle, const std::string& clientName)
{
    std::vector<snd_seq_addr_t> ports;
    snd_seq_client_info_t* clientInfo = nullptr;
    snd_seq_port_info_t* portInfo = nullptr;
    snd_seq_client_info_alloca (&clientInfo);
    snd_seq_port_info_alloca (&portInfo);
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
