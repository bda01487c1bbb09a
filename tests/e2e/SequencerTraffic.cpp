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

#include "SequencerTestClient.h"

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

    /** A sequencer client with the one port that the traffic goes out of. */
    struct Sender
    {
        SequencerTestClient& client;
        int port;

        bool send (snd_seq_event_t event, const snd_seq_addr_t* destination = nullptr)
        {
            return client.sendEvent (port, event, destination) >= 0;
        }

        bool sendSysEx (const Bytes& bytes, const snd_seq_addr_t* destination = nullptr)
        {
            return client.sendSysEx (port, bytes, bytes.size(), destination);
        }

        /** Whether anyone is connected to read from the port. */
        bool isListenedTo()
        {
            return client.readUse (client.address (port)) > 0;
        }
    };

    /** Sends a SysEx start and then endless data; counts what went out while someone listened. */
    int endlessSysEx (Sender device, double bytesPerMs)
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

        device.sendSysEx (start);

        while (! stopRequested)
        {
            if (reportDue())
                report();

            const auto listened = device.isListenedTo();

            if (! device.sendSysEx (piece))
                ++refused;
            else if (listened)
                listenedBytes += (long long) piece.size();

            sentBytes += (long long) piece.size();
            std::this_thread::sleep_until (begin + std::chrono::duration<double, std::milli> ((double) sentBytes / bytesPerMs));
        }

        report();
        return 0;
    }

    int controls (Sender device, double everyMs)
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

            const auto isListened = device.isListenedTo();

            if (! device.send (event))
                ++refused;
            else if (isListened)
                ++listened;

            ++sent;
            std::this_thread::sleep_until (begin + std::chrono::duration<double, std::milli> ((double) sent * everyMs));
        }

        report();
        return 0;
    }

    int writeInto (Sender intruder, const std::string& target, double everyMs)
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

            for (const auto& port : intruder.client.portsOfClient (target))
            {
                if (tried.insert ({ port.client, port.port }).second)
                {
                    ++connections;

                    if (intruder.client.connect (intruder.client.address (intruder.port), port))
                        ++connected;
                }

                ++written;

                if (intruder.sendSysEx (answer, &port))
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

    if (mode == "--write-into")
    {
        // A port others can neither list nor connect to: only what it writes counts.
        SequencerTestClient client ("Intruder");
        const auto port = client.createPort ("Intruder", SND_SEQ_PORT_CAP_READ);

        if (port < 0)
            return 1;

        return writeInto ({ client, port }, name, number);
    }

    SequencerTestClient client (name);
    const auto port = client.createPort (name + " MIDI 1", devicePort);

    if (port < 0)
    {
        std::fprintf (stderr, "cannot open the sequencer as '%s'\n", name.c_str());
        return 1;
    }

    std::printf ("plugged in as '%s MIDI 1'\n", name.c_str());
    std::fflush (stdout);

    if (mode == "--endless-sysex")
        return endlessSysEx ({ client, port }, number);

    if (mode == "--controls")
        return controls ({ client, port }, number);

    std::fputs (usage.c_str(), stderr);
    return 2;
}
