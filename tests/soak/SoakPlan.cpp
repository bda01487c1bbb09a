/*
 * Turns a seed into a list of faulty plug-ins and says, for each, how to rig the simulated
 * footswitch, which outcome must follow and how long that may take. make() chooses and shuffles
 * the faults, and draw() then gives each its numbers; from there on a Cycle works out everything
 * from its fault, parameter and value. What those two numbers mean depends on the fault, so the
 * ranges in draw() and the cases in apply(), the outcomes and the time bounds have to be changed
 * together. Faults that need action after plug-in are carried out by the test that runs the cycle.
 */
#include "SoakPlan.h"

#include "ReferenceProgramme.h"

namespace SoakPlan
{
    namespace
    {
        // One row of the table below. The rows must stand in the order of the Fault enum, because
        // nameOf() uses the enum value as an index.
        struct FaultInfo
        {
            Fault fault;
            const char* name;
            int weight;   // how often it is drawn, against the sum of all weights
        };

        // The faults that cost 9.6 s of retries are drawn least often, to keep the run short.
        constexpr FaultInfo faults[] =
        {
            { Fault::none,               "none",               10 },
            { Fault::alreadySetUp,       "alreadySetUp",        7 },
            { Fault::silentToProbe,      "silentToProbe",       6 },
            { Fault::readUnanswered,     "readUnanswered",      5 },
            { Fault::ackLostThenSent,    "ackLostThenSent",     6 },
            { Fault::ackNeverSent,       "ackNeverSent",        2 },
            { Fault::splitAnswers,       "splitAnswers",        9 },
            { Fault::clockInsideReplies, "clockInsideReplies",  5 },
            { Fault::truncatedReplies,   "truncatedReplies",    5 },
            { Fault::shortReplies,       "shortReplies",        3 },
            { Fault::answerOnOtherInput, "answerOnOtherInput",  6 },
            { Fault::echo,               "echo",                5 },
            { Fault::unplugOnWrite,      "unplugOnWrite",       2 },
            { Fault::unplugDuringWrites, "unplugDuringWrites",  3 },
            { Fault::wrongReadBack,      "wrongReadBack",       6 },
            { Fault::strayReadBack,      "strayReadBack",       4 },
            { Fault::strayMessages,      "strayMessages",       6 },
            { Fault::lateProbeAnswers,   "lateProbeAnswers",    4 },
            { Fault::outputHeldElsewhere, "outputHeldElsewhere", 2 },
            { Fault::replugDuringWait,   "replugDuringWait",    3 },
            { Fault::secondFootswitch,   "secondFootswitch",    4 },
        };

        // This compares only the number of rows with the enum; two rows in the wrong order would
        // still compile and give wrong names.
        static_assert (std::size (faults) == (size_t) Fault::numFaults, "every fault needs its entry");

        // Slowed down so that the user, polling the status, can unplug at a chosen step.
        constexpr double slowAnswerDelayMs = 15.0;

        constexpr double replyTimeoutMs = 3000.0;
        constexpr double retryPauseMs = 300.0;
        // Three attempts with a pause between them: 3 * 3000 + 2 * 300 = 9600 ms.
        constexpr double allAttemptsMs = 3 * replyTimeoutMs + 2 * retryPauseMs;
        constexpr double marginMs = 6000.0;
        constexpr double portRetryMs = 4000.0 + 300.0;

        /** Every address that some programme step writes. */
        std::vector<int> writtenAddresses()
        {
            // Marking addresses first means that one written by two steps is listed once, and that
            // the list comes out in ascending order, which the binary search in
            // unwrittenAddresses() depends on.
            std::vector<bool> written ((size_t) SimulatedFootswitch::memorySize, false);

            for (const auto& step : ReferenceProgramme::getSteps())
                for (int a = step.address; a < step.address + step.numBytes; ++a)
                    written[(size_t) a] = true;

            std::vector<int> addresses;

            for (int a = 0; a < SimulatedFootswitch::memorySize; ++a)
                if (written[(size_t) a])
                    addresses.push_back (a);

            return addresses;
        }

        std::vector<int> unwrittenAddresses()
        {
            const auto written = writtenAddresses();
            std::vector<int> addresses;

            for (int a = 0; a < SimulatedFootswitch::memorySize; ++a)
                if (! std::binary_search (written.begin(), written.end(), a))
                    addresses.push_back (a);

            return addresses;
        }

        // The list must not be empty: nextInt (n) needs a positive n and returns 0 to n - 1.
        int pick (juce::Random& random, const std::vector<int>& values)
        {
            return values[(size_t) random.nextInt ((int) values.size())];
        }

        /** Fills in the fault's parameters. */
        Cycle draw (Fault fault, juce::Random& random)
        {
            Cycle cycle;
            cycle.fault = fault;
            // Drawn for every fault, before its own numbers. All cycles share one generator, so
            // adding, removing or moving a draw changes the cycles that come after it for the same
            // seed.
            cycle.noiseOnOtherPorts = random.nextBool();

            switch (fault)
            {
                case Fault::readUnanswered:     cycle.parameter = random.nextInt (2); break;
                // The step counts from 0, so 0 to 33 covers all 34. One or two attempts go
                // unacknowledged, which leaves the third of the three to succeed.
                case Fault::ackLostThenSent:    cycle.parameter = random.nextInt (34); cycle.value = 1 + random.nextInt (2); break;
                case Fault::ackNeverSent:       cycle.parameter = random.nextInt (34); break;
                case Fault::splitAnswers:       cycle.parameter = 2 + random.nextInt (7); break;
                case Fault::clockInsideReplies: cycle.parameter = 2 + random.nextInt (3); break;
                // 20 to 1172 bytes. Together with the 2 to 19 of shortReplies this splits at 20,
                // where the expected outcome changes from noAnswer to verifyFailed.
                case Fault::truncatedReplies:   cycle.parameter = 20 + random.nextInt (1153); break;
                case Fault::shortReplies:       cycle.parameter = 2 + random.nextInt (18); break;
                // Two or three inputs, and an answering one from 1 to the last, counted from 0.
                // With 3 inputs the value is 1 or 2, so the first input is never the one that
                // answers.
                case Fault::answerOnOtherInput: cycle.parameter = 2 + random.nextInt (2); cycle.value = 1 + random.nextInt (cycle.parameter - 1); break;
                // Unlike the other step numbers this one counts from 1, giving 1 to 34;
                // interruptedStep() relies on the difference.
                case Fault::unplugOnWrite:      cycle.parameter = 1 + random.nextInt (34); break;
                case Fault::unplugDuringWrites: cycle.parameter = random.nextInt (34); break;
                // Parameter 0 makes the answers late for good and 1 makes a single one late; value
                // 1 asks for a silent synth to be plugged in as well.
                case Fault::lateProbeAnswers:   cycle.parameter = random.nextInt (2); cycle.value = random.nextInt (2); break;

                // At the last step the write may be acknowledged before the unplug, leaving the
                // read-back to fail; from any earlier one a write is what goes unanswered.
                case Fault::replugDuringWait:   cycle.parameter = random.nextInt (33); break;

                case Fault::wrongReadBack:
                {
                    // Worked out on first use and kept. It takes nothing from the generator, so
                    // the cycles don't depend on when that happens.
                    static const auto written = writtenAddresses();
                    cycle.parameter = pick (random, written);
                    const auto programmed = ReferenceProgramme::finalMemory()[(size_t) cycle.parameter];
                    // Adding 1 to 255 and keeping the low byte can't give the programmed value
                    // back. With 250 programmed and 10 drawn, 261 & 0xff is 5; with 255 and 254,
                    // 510 & 0xff is 254.
                    cycle.value = (programmed + 1 + random.nextInt (255)) & 0xff;
                    break;
                }

                case Fault::alreadySetUp:
                case Fault::strayReadBack:
                {
                    // The address must be one that no step writes: the station is expected to
                    // reach the same outcome whatever is stored there. The value is 1 to 255,
                    // never 0.
                    static const auto unwritten = unwrittenAddresses();
                    cycle.parameter = pick (random, unwritten);
                    cycle.value = 1 + random.nextInt (255);
                    break;
                }

                case Fault::none:
                case Fault::silentToProbe:
                case Fault::echo:
                case Fault::strayMessages:
                case Fault::outputHeldElsewhere:
                case Fault::secondFootswitch:
                // Listed in place of a default case, so that a compiler that checks enum switches
                // can point out a new fault that has no case here.
                case Fault::numFaults:
                    break;
            }

            return cycle;
        }
    }

    //==============================================================================
    std::vector<Cycle> make (juce::int64 seed, int numCycles)
    {
        juce::Random random (seed);
        std::vector<Fault> chosen;

        // Each fault once, whatever the seed, and the rest by weight.
        for (const auto& info : faults)
            chosen.push_back (info.fault);

        int totalWeight = 0;

        for (const auto& info : faults)
            totalWeight += info.weight;

        // The 21 faults already in the list count towards the total: 200 cycles means 179 weighted
        // draws. A plan asked for with fewer than 21 still gets all 21.
        while ((int) chosen.size() < numCycles)
        {
            // The weights add up to 103, so r is 0 to 102 and some row always takes it. For r =
            // 20, none leaves 10, alreadySetUp leaves 3, and 3 is below the 6 of silentToProbe,
            // which is chosen.
            auto r = random.nextInt (totalWeight);

            for (const auto& info : faults)
            {
                if (r < info.weight)
                {
                    chosen.push_back (info.fault);
                    break;
                }

                r -= info.weight;
            }
        }

        // A Fisher-Yates shuffle: each place from the last down to the second swaps with one at or
        // before it. Without it the first 21 cycles would be in table order and all fall into the
        // test's first slice.
        for (int i = (int) chosen.size(); --i > 0;)
            std::swap (chosen[(size_t) i], chosen[(size_t) random.nextInt (i + 1)]);

        std::vector<Cycle> cycles;

        for (auto fault : chosen)
        {
            auto cycle = draw (fault, random);
            // The size before the cycle is added, so the number equals its index in the plan.
            cycle.number = (int) cycles.size();
            cycles.push_back (cycle);
        }

        return cycles;
    }

    const char* nameOf (Fault fault)
    {
        // numFaults has no row and must not be passed in.
        return faults[(size_t) fault].name;
    }

    OutcomeTexts textsOf (Outcome outcome)
    {
        switch (outcome)
        {
            case Outcome::noAnswer:     return { StationState::Failed, "The footswitch didn't answer", "FAILED: no answer to read request" };
            case Outcome::alreadySetUp: return { StationState::AlreadySetUp, "Your footswitch is already set up", "Already set up - nothing written" };
            case Outcome::interrupted:  return { StationState::Failed, "Setup was interrupted", "FAILED: no OK after write " };
            case Outcome::ready:        return { StationState::Ready, "Your footswitch is ready", "OK: programmed and verified" };
            case Outcome::verifyFailed: return { StationState::Failed, "The settings didn't check out", "FAILED: read-back did not match" };
            case Outcome::notFound:     break;
        }

        // Reached for notFound only: the status is the idle one and the log text is empty.
        return { StationState::Idle, "Plug in your footswitch", {} };
    }

    //==============================================================================
    void Cycle::apply (SimulatedFootswitch& footswitch) const
    {
        using Answers = SimulatedFootswitch::Answers;

        switch (fault)
        {
            case Fault::alreadySetUp:
            {
                // The complete programme with one byte changed at an address that no step writes,
                // so it must still be recognised as set up.
                auto memory = ReferenceProgramme::finalMemory();
                memory[(size_t) parameter] = (juce::uint8) value;   // what it holds elsewhere doesn't matter
                footswitch.setMemory (0, memory);
                break;
            }

            case Fault::silentToProbe:      footswitch.setSilentToProbe (true); break;
            case Fault::readUnanswered:     footswitch.leaveReadUnanswered (parameter); break;
            case Fault::ackLostThenSent:    footswitch.withholdAcknowledgement (parameter, value); break;
            case Fault::ackNeverSent:       footswitch.withholdAcknowledgement (parameter); break;
            case Fault::splitAnswers:       footswitch.splitAnswers (parameter); break;
            case Fault::clockInsideReplies: footswitch.splitAnswers (parameter, Answers::readReplies, juce::MidiMessage::midiClock()); break;
            case Fault::truncatedReplies:
            case Fault::shortReplies:       footswitch.truncateAnswers (parameter, Answers::readReplies); break;
            case Fault::answerOnOtherInput: footswitch.setAnswerInput (value); break;
            case Fault::echo:               footswitch.setEchoRequests (true); break;
            case Fault::unplugOnWrite:      footswitch.unplugOnWrite (parameter); break;
            case Fault::unplugDuringWrites:
            // Only slows the answers. The test watches the progress and pulls the plug when it
            // reaches step parameter / 34.
            case Fault::replugDuringWait:   footswitch.setAnswerDelayMs (slowAnswerDelayMs); break;
            case Fault::lateProbeAnswers:   footswitch.answerProbesLate (lateProbeAnswerMs, parameter == 0 ? SimulatedFootswitch::forever : parameter); break;
            case Fault::wrongReadBack:
            case Fault::strayReadBack:      footswitch.overrideReadBack (parameter, (juce::uint8) value); break;

            // Nothing to rig on the footswitch: for the three real faults here the test sends the
            // stray messages, blocks the output or plugs in the second footswitch.
            case Fault::none:
            case Fault::strayMessages:
            case Fault::outputHeldElsewhere:
            case Fault::secondFootswitch:
            case Fault::numFaults:
                break;
        }
    }

    int Cycle::numInputs() const
    {
        // The test needs this to construct the footswitch, before apply() picks the answering
        // input.
        return fault == Fault::answerOnOtherInput ? parameter : 1;
    }

    Outcome Cycle::expectedOutcome() const
    {
        switch (fault)
        {
            case Fault::silentToProbe:      return Outcome::notFound;

            // Late after the last output's wait, the answer comes when the scan is over; during
            // a synth's wait, it is looked for again where it can have come from.
            case Fault::lateProbeAnswers:   return value == 1 ? Outcome::ready : Outcome::notFound;

            case Fault::readUnanswered:
            case Fault::shortReplies:       return Outcome::noAnswer;
            case Fault::alreadySetUp:       return Outcome::alreadySetUp;
            case Fault::ackNeverSent:
            case Fault::unplugOnWrite:
            case Fault::unplugDuringWrites:
            case Fault::replugDuringWait:   return Outcome::interrupted;

            // Cut replies lack addresses; a wrong value is a wrong value.
            case Fault::truncatedReplies:
            case Fault::wrongReadBack:      return Outcome::verifyFailed;

            case Fault::none:
            case Fault::ackLostThenSent:
            case Fault::splitAnswers:
            case Fault::clockInsideReplies:
            case Fault::answerOnOtherInput:
            case Fault::echo:
            case Fault::strayReadBack:
            case Fault::strayMessages:
            case Fault::outputHeldElsewhere:
            case Fault::secondFootswitch:
            case Fault::numFaults:
                break;
        }

        return Outcome::ready;
    }

    Outcome Cycle::followingOutcome() const
    {
        // Back under the same identifiers, it has still been away: it is found afresh and set
        // up, its programme having been cut short. A second footswitch waits for the first.
        if (fault == Fault::replugDuringWait || fault == Fault::secondFootswitch)
            return Outcome::ready;

        return Outcome::notFound;
    }

    int Cycle::interruptedStep() const
    {
        // The parameter counts steps from 0 and the log from 1: 33 becomes step 34.
        if (fault == Fault::ackNeverSent)
            return parameter + 1;

        if (fault == Fault::unplugOnWrite)
            return parameter;   // counted from 1, and nothing is retried before it

        // For unplugDuringWrites and replugDuringWait the step depends on timing, so the test
        // derives a range of two from the progress shown.
        return 0;
    }

    // The test uses this both as the limit for the whole cycle and as the timeout of single waits
    // within it. Examples: readUnanswered gets 6000 + 3000 = 9000 ms, ackLostThenSent with two
    // lost attempts 6000 + 2 * 3300 = 12600 ms.
    double Cycle::timeBoundMs() const
    {
        if (fault == Fault::readUnanswered || fault == Fault::shortReplies)
            return marginMs + replyTimeoutMs;

        if (fault == Fault::ackLostThenSent)
            return marginMs + value * (replyTimeoutMs + retryPauseMs);

        if (fault == Fault::ackNeverSent || fault == Fault::unplugOnWrite)
            return marginMs + allAttemptsMs;

        if (fault == Fault::unplugDuringWrites)
            return marginMs + allAttemptsMs + 34 * 2 * slowAnswerDelayMs;

        // A late answer during a synth's wait costs the synth's confirmation, then the second
        // round probes the synth again and the footswitch, which answers late once more.
        if (fault == Fault::lateProbeAnswers)
            return marginMs + 2 * replyTimeoutMs + 2 * lateProbeAnswerMs;

        if (fault == Fault::outputHeldElsewhere)
            return marginMs + outputHeldMs + portRetryMs;

        // Every attempt of the step unheard, then a second discovery and the whole programme.
        if (fault == Fault::replugDuringWait)
            return marginMs + allAttemptsMs + 80 * slowAnswerDelayMs + marginMs;

        if (fault == Fault::secondFootswitch)
            return 2 * marginMs;

        return marginMs;
    }

    // Labels the cycle's test failures, for example "cycle 12: shortReplies (7, 0)". Both numbers
    // are printed even where the fault leaves them at 0.
    juce::String Cycle::describe() const
    {
        return "cycle " + juce::String (number) + ": " + nameOf (fault)
               + " (" + juce::String (parameter) + ", " + juce::String (value) + ")"
               + (noiseOnOtherPorts ? " with noise on other ports" : "");
    }
}
