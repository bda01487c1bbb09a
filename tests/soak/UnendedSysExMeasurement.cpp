// Measures what a device that starts a SysEx message and never ends it does to memory, while a
// set-up footswitch stays plugged in and the station waits for it to be unplugged: an unfinished
// message is dropped once it passes the station's limit, so memory stays flat. It also measures
// complete messages that arrive meanwhile, which stay queued until the next poll for the unplug
// empties the queue.
//
//   UnendedSysExMeasurement [megabytes to feed, 64 unless given]
//
// Not a test: it prints what it measured.

#include "ProcessResources.h"

#include "SimulatedFootswitch.h"
#include "TemporaryAppDataFolder.h"
#include "WaitUntil.h"

#include "engine/Station.h"

#include <cstdio>

namespace
{
    double now()   { return juce::Time::getMillisecondCounterHiRes(); }

    juce::MidiMessage toMessage (const Bytes& bytes)
    {
        return juce::MidiMessage (bytes.data(), (int) bytes.size());
    }

    /** Feeds an F0 and then data bytes in three-byte pieces, as USB-MIDI carries a SysEx
        message, and reports the heap at each doubling of what was fed.
    */
    void feedUnendedMessage (SimulatedMidiDevices& devices, const juce::String& input, size_t megabytes)
    {
        std::printf ("An F0, then data bytes in 3-byte pieces, on the footswitch's input:\n");
        std::printf ("%12s %14s %10s %12s %16s %16s\n",
                     "bytes fed", "heap growth", "per byte", "resident", "mean us/piece", "longest us");

        const auto heapBefore = ProcessResources::heapBytesInUse();
        devices.deliver (input, toMessage ({ 0xf0, 0x7d }));

        const Bytes piece { 0x01, 0x02, 0x03 };
        const auto message = toMessage (piece);
        size_t fed = 2, nextReport = 1024 * 1024;
        double longest = 0, segmentStart = now();
        size_t piecesInSegment = 0;

        while (fed < megabytes * 1024 * 1024)
        {
            const auto start = now();
            devices.deliver (input, message);
            longest = juce::jmax (longest, now() - start);
            fed += piece.size();
            ++piecesInSegment;

            if (fed >= nextReport)
            {
                const auto growth = ProcessResources::heapBytesInUse() - heapBefore;
                std::printf ("%12zu %14zu %10.2f %10zu K %16.3f %16.0f\n",
                             fed, growth, (double) growth / (double) fed,
                             ProcessResources::residentBytes() / 1024,
                             (now() - segmentStart) * 1000.0 / (double) piecesInSegment, longest * 1000.0);
                nextReport *= 2;
                longest = 0;
                piecesInSegment = 0;
                segmentStart = now();
            }
        }
    }

    /** Complete messages, fed faster than MIDI can carry them, stay queued until the next
        poll for the unplug.
    */
    void feedCompleteMessages (SimulatedMidiDevices& devices, const juce::String& input, int count)
    {
        const auto heapBefore = ProcessResources::heapBytesInUse();
        const auto message = toMessage ({ 0xf0, 0x7d, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0xf7 });

        for (int i = 0; i < count; ++i)
            devices.deliver (input, message);

        const auto growth = ProcessResources::heapBytesInUse() - heapBefore;
        std::printf ("%d complete 12-byte messages: heap grew by %zu bytes, %.1f a message\n",
                     count, growth, (double) growth / count);

        juce::Thread::sleep (Station::unplugPollIntervalMs + 100);
        std::printf ("after one poll for the unplug: heap %+lld bytes against before them\n",
                     (long long) ProcessResources::heapBytesInUse() - (long long) heapBefore);
    }
}

int main (int argc, char** argv)
{
    const size_t megabytes = argc > 1 ? (size_t) juce::jmax (1, juce::String (argv[1]).getIntValue()) : 64;

    const TemporaryAppDataFolder appData;
    SimulatedMidiDevices devices;
    SimulatedFootswitch footswitch (devices, "Brenvo FS-4 MIDI 1");
    auto station = std::make_unique<Station> (devices);
    station->start();

    if (! waitUntil ([&] { return station->getStatus().state == StationState::Ready; }, 20000))
    {
        std::printf ("the footswitch was not set up\n");
        return 1;
    }

    const auto heapWhileWaiting = ProcessResources::heapBytesInUse();
    feedUnendedMessage (devices, footswitch.getInputId(), megabytes);
    feedCompleteMessages (devices, footswitch.getInputId(), 100000);

    // Unplugging closes the ports, which empties the buffer and the queue.
    footswitch.unplug();
    waitUntil ([&] { return station->getStatus().state == StationState::Idle; }, 5000);
    std::printf ("after the unplug: heap %+lld bytes against before the feed\n",
                 (long long) ProcessResources::heapBytesInUse() - (long long) heapWhileWaiting);

    station.reset();
    return 0;
}
