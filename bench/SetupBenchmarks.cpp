#include "SimulatedFootswitch.h"
#include "SimulatedMidiDevices.h"
#include "StationTestAccess.h"

#include "engine/FootswitchMessages.h"
#include "engine/Station.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace
{
    /** Answers a setup waits for: two reads, one acknowledgement per step, two reads back. */
    constexpr int answersPerSetup = 2 + FootswitchMessages::numProgrammeSteps + 2;

    /** A whole setup of a factory-fresh footswitch, from the first read to the verified outcome,
        beside its floor: the one pause the program imposes (before the verification read) plus
        the footswitch's own delay for each answer.
    */
    void wholeSetup (benchmark::State& state)
    {
        const auto answerDelayMs = (int) state.range (0);
        const auto floorMs = (double) Station::retryPauseMs + answersPerSetup * answerDelayMs;

        SimulatedMidiDevices devices;
        SimulatedFootswitch footswitch (devices, "Brenvo FS-4 MIDI 1");
        footswitch.setAnswerDelayMs (answerDelayMs);

        Station station (devices);

        if (! StationTestAccess::findFootswitch (station))
        {
            state.SkipWithError ("the footswitch was not found");
            return;
        }

        double totalMs = 0;

        for (auto _ : state)
        {
            footswitch.setMemory (0, SimulatedFootswitch::Bytes (SimulatedFootswitch::memorySize, 0));

            const auto start = std::chrono::steady_clock::now();
            StationTestAccess::runSetup (station);
            const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;

            if (station.getStatus().state != StationState::Ready)
            {
                state.SkipWithError ("the setup did not end with a verified footswitch");
                break;
            }

            state.SetIterationTime (elapsed.count());
            totalMs += elapsed.count() * 1000.0;
        }

        StationTestAccess::closePorts (station);

        if (state.iterations() > 0)
            state.counters["x_floor"] = totalMs / (double) state.iterations() / floorMs;

        state.counters["floor_ms"] = floorMs;
    }

    /** A scan that finds nothing among silent outputs, beside its floor: the probe's 500 ms
        wait for each of them. Meanwhile every input is held, which another program may want.
    */
    void fruitlessScan (benchmark::State& state)
    {
        const auto numOutputs = (int) state.range (0);
        const auto floorMs = (double) numOutputs * Station::probeTimeoutMs;

        SimulatedMidiDevices devices;

        for (int i = 0; i < numOutputs; ++i)
            devices.addSilentSynth ("Synth " + juce::String (i + 1));

        Station station (devices);
        double totalMs = 0;

        for (auto _ : state)
        {
            const auto start = std::chrono::steady_clock::now();
            const auto found = StationTestAccess::findFootswitch (station);
            const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;

            if (found)
            {
                state.SkipWithError ("a silent output was taken for the footswitch");
                break;
            }

            state.SetIterationTime (elapsed.count());
            totalMs += elapsed.count() * 1000.0;
        }

        if (state.iterations() > 0)
            state.counters["x_floor"] = totalMs / (double) state.iterations() / floorMs;

        state.counters["floor_ms"] = floorMs;
    }
}

BENCHMARK (wholeSetup)->Name ("runSetup/answer_delay_ms")->Arg (0)->Arg (2)
    ->UseManualTime()->Unit (benchmark::kMillisecond);

BENCHMARK (fruitlessScan)->Name ("findFootswitch/silent_outputs")->Arg (3)
    ->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (3);
