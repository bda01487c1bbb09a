// Other traffic on the ALSA sequencer, for the end-to-end runs, until SIGTERM or SIGINT. A line
// on standard output says what it did so far on each SIGUSR1, and once more at the end.
//
//   SequencerTraffic --endless-sysex NAME BYTES_PER_MS
//       A device that starts a SysEx message and never ends it: an F0, then data bytes in
//       256-byte events at that pace.
//   SequencerTraffic --controls NAME EVERY_MS
//       A keyboard that sends a controller change every EVERY_MS milliseconds.
//   SequencerTraffic --write-into CLIENT EVERY_MS
//       A client that, every EVERY_MS milliseconds, tries to connect to each port of the client
//       named CLIENT and writes a probe answer straight into it.
//
// A device's port is "NAME MIDI 1", as a USB-MIDI device's first port is.

#include "SequencerTools.h"

#include <alsa/asoundlib.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace
{
    using Clock = std::chrono::steady_clock;
    using Bytes = std::vector<unsigned char>;

    volatile std::sig_atomic_t stopRequested = 0;
    volatile std::sig_atomic_t reportRequested = 0;

    void requestStop (int)
    {
        stopRequested = 1;
    }

    void requestReport (int)
    {
        reportRequested = 1;
    }

    /** Whether to print the report now, before going on. */
    bool reportDue()
    {
        if (! reportRequested)
            return false;

        reportRequested = 0;
        return true;
    }

    constexpr unsigned int devicePort = SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ
                                        | SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;

    /** A sequencer client with one port. */
    class Client
    {
    public:
        bool open (const std::string& clientName, const std::string& portName, unsigned int capabilities)
        {
            if (snd_seq_open (&handle, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK) < 0)
                return false;

            snd_seq_set_client_name (handle, clientName.c_str());
            port = snd_seq_create_simple_port (handle, portName.c_str(), capabilities,
                                               SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_HARDWARE);
            return port >= 0;
        }

        ~Client()
        {
            if (handle != nullptr)
                snd_seq_close (handle);
        }

        /** Sends to the port's subscribers, or straight to destination. */
        bool send (snd_seq_event_t event, const snd_seq_addr_t* destination = nullptr)
        {
            addressEvent (event, port, destination);
            return snd_seq_event_output_direct (handle, &event) >= 0;
        }

        /** Whether anyone is connected to read from the port. */
        bool isListenedTo()
        {
            snd_seq_port_info_t* info = nullptr;
            snd_seq_port_info_alloca (&info);
            return snd_seq_get_port_info (handle, port, info) >= 0 && snd_seq_port_info_get_read_use (info) > 0;
        }

        std::vector<snd_seq_addr_t> portsOf (const std::string& clientName)
        {
            return portsOfClientsNamed (handle, clientName);
        }

        bool connectTo (const snd_seq_addr_t& destination)
        {
            return snd_seq_connect_to (handle, port, destination.client, destination.port) >= 0;
        }

    private:
        snd_seq_t* handle = nullptr;
        int port = -1;
    };

    snd_seq_event_t sysExEvent (const Bytes& data)
    {
        snd_seq_event_t event;
        snd_seq_ev_clear (&event);
        event.type = SND_SEQ_EVENT_SYSEX;
        event.flags = SND_SEQ_EVENT_LENGTH_VARIABLE;
        event.data.ext.len = (unsigned int) data.size();
        event.data.ext.ptr = const_cast<unsigned char*> (data.data());
        return event;
    }

    /** Sends a SysEx start and then endless data; counts what went out while someone listened. */
    int endlessSysEx (Client& client, double bytesPerMs)
    {
        const Bytes start { 0xf0, 0x7d };
        const Bytes piece (256, 0x55);
        long long listenedBytes = 0, refused = 0, sentBytes = 0;
        const auto begin = Clock::now();

        const auto report = [&]
        {
            std::printf ("sent %lld bytes of one unended SysEx; %lld of them while a program listened; %lld events refused\n",
                         sentBytes, listenedBytes, refused);
            std::fflush (stdout);
        };

        client.send (sysExEvent (start));

        while (! stopRequested)
        {
            if (reportDue())
                report();

            const auto listened = client.isListenedTo();

            if (! client.send (sysExEvent (piece)))
                ++refused;
            else if (listened)
                listenedBytes += (long long) piece.size();

            sentBytes += (long long) piece.size();
            std::this_thread::sleep_until (begin + std::chrono::duration<double, std::milli> ((double) sentBytes / bytesPerMs));
        }

        report();
        return 0;
    }

    int controls (Client& client, double everyMs)
    {
        long long sent = 0, listened = 0, refused = 0;
        const auto begin = Clock::now();

        const auto report = [&]
        {
            std::printf ("sent %lld controller changes; %lld of them while a program listened; %lld refused\n", sent, listened, refused);
            std::fflush (stdout);
        };

        while (! stopRequested)
        {
            if (reportDue())
                report();

            snd_seq_event_t event;
            snd_seq_ev_clear (&event);
            event.type = SND_SEQ_EVENT_CONTROLLER;
            event.data.control.param = 7;
            event.data.control.value = (int) (sent & 0x7f);

            const auto isListened = client.isListenedTo();

            if (! client.send (event))
                ++refused;
            else if (isListened)
                ++listened;

            ++sent;
            std::this_thread::sleep_until (begin + std::chrono::duration<double, std::milli> ((double) sent * everyMs));
        }

        report();
        return 0;
    }

    int writeInto (Client& client, const std::string& target, double everyMs)
    {
        // The start of a footswitch's probe answer, at its shortest length.
        const Bytes answer { 0xf0, 0x00, 0x32, 0x45, 0x00, 0x00, 0x00, 0x40, 0x01, 0x02,
                             0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0xf7 };
        std::set<std::pair<int, int>> tried;
        long long written = 0, taken = 0, connections = 0, connected = 0;

        const auto report = [&]
        {
            std::printf ("wrote %lld probe answers into the ports of '%s', %lld taken; %lld of %lld connections made\n",
                         written, target.c_str(), taken, connected, connections);
            std::fflush (stdout);
        };

        while (! stopRequested)
        {
            if (reportDue())
                report();

            for (const auto& port : client.portsOf (target))
            {
                if (tried.insert ({ port.client, port.port }).second)
                {
                    ++connections;

                    if (client.connectTo (port))
                        ++connected;
                }

                ++written;

                if (client.send (sysExEvent (answer), &port))
                    ++taken;
            }

            std::this_thread::sleep_for (std::chrono::duration<double, std::milli> (everyMs));
        }

        report();
        return 0;
    }
}

int main (int argc, char* argv[])
{
    const std::string usage = "usage: SequencerTraffic --endless-sysex NAME BYTES_PER_MS | --controls NAME EVERY_MS"
                              " | --write-into CLIENT EVERY_MS\n";

    if (argc != 4 || std::atof (argv[3]) <= 0)
    {
        std::fputs (usage.c_str(), stderr);
        return 2;
    }

    const std::string mode = argv[1], name = argv[2];
    const auto number = std::atof (argv[3]);

    // Without SA_RESTART, so that a signal also ends a sleep.
    struct sigaction action {};
    action.sa_handler = requestStop;
    sigaction (SIGTERM, &action, nullptr);
    sigaction (SIGINT, &action, nullptr);
    action.sa_handler = requestReport;
    sigaction (SIGUSR1, &action, nullptr);

    Client client;

    if (mode == "--write-into")
    {
        // A port others can neither list nor connect to: only what it writes counts.
        if (! client.open ("Intruder", "Intruder", SND_SEQ_PORT_CAP_READ))
            return 1;

        return writeInto (client, name, number);
    }

    if (! client.open (name, name + " MIDI 1", devicePort))
    {
        std::fprintf (stderr, "cannot open the sequencer as '%s'\n", name.c_str());
        return 1;
    }

    std::printf ("plugged in as '%s MIDI 1'\n", name.c_str());
    std::fflush (stdout);

    if (mode == "--endless-sysex")
        return endlessSysEx (client, number);

    if (mode == "--controls")
        return controls (client, number);

    std::fputs (usage.c_str(), stderr);
    return 2;
}
