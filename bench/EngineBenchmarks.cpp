/*
 * Times the engine's work on a footswitch's read reply: hex text to bytes, bytes to settings, the
 * comparison of settings, and the assembly of a reply that arrives in pieces. Each benchmark
 * prepares its input before the timed loop and checks the result after it, so that a wrong result
 * is reported as an error without the check being timed.
 */
#include "SimulatedMidiDevices.h"
#include "StationTestAccess.h"

#include "engine/DataMessage.h"
#include "engine/FootswitchMessages.h"
#include "engine/Station.h"

#include <benchmark/benchmark.h>

namespace
{
    /** The read reply of a set-up footswitch to the first read request: 1173 bytes. */
    const juce::String& fullReadReply()
    {
        return FootswitchMessages::expectedReplies()[0];
    }

    void hexToBytesOfAReadReply (benchmark::State& state)
    {
        const auto& text = fullReadReply();

        for (auto _ : state)
            benchmark::DoNotOptimize (hexToBytes (text));

        if (hexToBytes (text).size() != 1173)
            state.SkipWithError ("the reply did not give 1173 bytes");

        // The rate counts characters of hex text read, not the 1173 bytes made from them.
        state.SetBytesProcessed ((int64_t) state.iterations() * text.length());
    }

    void decodeSettingDataOfAReadReply (benchmark::State& state)
    {
        // Converted once out here, so that the loop times the decoding alone.
        const auto message = hexToBytes (fullReadReply());

        for (auto _ : state)
            benchmark::DoNotOptimize (decodeSettingData (message));

        if (decodeSettingData (message).size() != 1009)
            state.SkipWithError ("the reply did not give 1009 settings");
    }

    void settingsMatchOnAMatchingPair (benchmark::State& state)
    {
        const auto replies = FootswitchMessages::expectedReplies();
        bool matched = true;

        for (auto _ : state)
        {
            // The call stands left of &&, so it runs in every iteration even after a mismatch; the
            // other way round, one false would skip it and time an empty loop.
            matched = Station::settingsMatch (replies) && matched;
            benchmark::ClobberMemory();
        }

        if (! matched)
            state.SkipWithError ("the expected replies did not match");
    }

    /** A read reply as a USB-MIDI driver may hand it over: in pieces of 64 bytes, the first
        starting with F0 and the last ending with F7.
    */
    void assemblyOfAReplyIn64BytePieces (benchmark::State& state)
    {
        constexpr int pieceSize = 64;
        const auto reply = hexToBytes (fullReadReply());
        const auto prefix = hexToBytes (FootswitchMessages::readReplyPrefix);

        std::vector<juce::MidiMessage> pieces;

        // The last piece takes what is left: 1173 bytes give 18 pieces of 64, which is 1152, and a
        // 19th of 21.
        for (size_t start = 0; start < reply.size(); start += pieceSize)
        {
            const auto size = juce::jmin ((size_t) pieceSize, reply.size() - start);
            pieces.emplace_back (reply.data() + start, (int) size);
        }

        SimulatedMidiDevices devices;
        Station station (devices);
        const juce::String sourceId ("footswitch-in");
        Bytes received;

        for (auto _ : state)
        {
            // One iteration hands over a whole reply, in order, and then takes it out, so that
            // replies do not pile up from one iteration to the next.
            for (auto& piece : pieces)
                station.receiveMidi (sourceId, piece);

            // Takes the queued reply out, as readSettings does.
            StationTestAccess::waitForReply (station, prefix, 20, 0, &received);
        }

        // Looks at the reply of the last iteration only.
        if (received != reply)
            state.SkipWithError ("the pieces were not assembled into the reply");

        state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) reply.size());
        state.counters["pieces"] = (double) pieces.size();
    }
}

BENCHMARK (hexToBytesOfAReadReply)->Name ("hexToBytes/read_reply_1173_bytes")->Unit (benchmark::kMicrosecond);
BENCHMARK (decodeSettingDataOfAReadReply)->Name ("decodeSettingData/expected_reply_0")->Unit (benchmark::kMicrosecond);
BENCHMARK (settingsMatchOnAMatchingPair)->Name ("settingsMatch/matching_pair")->Unit (benchmark::kMicrosecond);
BENCHMARK (assemblyOfAReplyIn64BytePieces)->Name ("receiveMidi/reply_1173_bytes_in_64_byte_pieces")->Unit (benchmark::kMicrosecond);
