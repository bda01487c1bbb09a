#pragma once

#include "SimulatedFootswitch.h"

#include "engine/StationStatus.h"

#include <vector>

/**
    The soak's cycles: for each plug-in, the fault that the footswitch shows, drawn from a seeded
    generator so that the same seed always gives the same cycles, and what the station must make
    of it.
*/
namespace SoakPlan
{
    /** How late a footswitch with late probe answers gives them. */
    constexpr double lateProbeAnswerMs = 650.0;

    /** How long another program holds the footswitch's output, and how long a footswitch pulled
        out during a wait stays out.
    */
    constexpr int outputHeldMs = 1000;
    constexpr int pulledOutMs = 1000;

    enum class Fault
    {
        none,                 // factory fresh
        alreadySetUp,         // holds the programme already
        silentToProbe,        // never answers the probe
        readUnanswered,       // leaves one of the first two read requests unanswered
        ackLostThenSent,      // withholds a step's acknowledgement for one or two attempts
        ackNeverSent,         // never acknowledges a step
        splitAnswers,         // sends every answer in pieces
        clockInsideReplies,   // sends read replies in pieces with a MIDI clock between them
        truncatedReplies,     // cuts read replies short, still 20 bytes or more
        shortReplies,         // cuts read replies below 20 bytes
        answerOnOtherInput,   // has several inputs and answers on a later one
        echo,                 // sends every message back before answering
        unplugOnWrite,        // unplugs itself as a write arrives
        unplugDuringWrites,   // is unplugged by the user once setup has reached a step
        wrongReadBack,        // reads back another value at an address the programme writes
        strayReadBack,        // reads back another value at an address the programme leaves alone
        strayMessages,        // other messages arrive on its own input throughout
        lateProbeAnswers,     // answers the probe only after its own wait, maybe before a synth's
        outputHeldElsewhere,  // its output is held by another program for a while
        replugDuringWait,     // is pulled out during the writes and put back within a reply wait
        secondFootswitch,     // another one is plugged in while its outcome is on screen
        numFaults
    };

    enum class Outcome
    {
        notFound,       // nothing logged, the status stays Idle
        noAnswer,
        alreadySetUp,
        interrupted,
        ready,
        verifyFailed
    };

    struct Cycle
    {
        int number = 0;                // in the whole plan, from 0
        Fault fault = Fault::none;
        int parameter = 0;             // the read, step, attempts, pieces, length, input, address or late answers concerned
        int value = 0;                 // the value read back, or 1 for a silent synth listed after the footswitch
        bool noiseOnOtherPorts = false;

        /** Gives the footswitch its fault, before it is plugged in. */
        void apply (SimulatedFootswitch& footswitch) const;

        /** How many inputs the footswitch has. */
        int numInputs() const;

        Outcome expectedOutcome() const;

        /** What follows the outcome before the cycle ends: the second footswitch's outcome, or
            that of the same one found afresh; notFound when nothing follows.
        */
        Outcome followingOutcome() const;

        /** For an expected interruption, the step that fails (1 to 34), if the fault fixes it. */
        int interruptedStep() const;

        /** The longest the cycle may take, from plug-in until the station is idle again after
            the unplug: the waits that the fault costs by design, and a margin for a loaded machine.
        */
        double timeBoundMs() const;

        juce::String describe() const;
    };

    /** numCycles cycles drawn from seed; every fault occurs, the slow ones less often. */
    std::vector<Cycle> make (juce::int64 seed, int numCycles);

    const char* nameOf (Fault fault);

    /** What the station publishes and logs for an outcome (no entry for notFound). */
    struct OutcomeTexts
    {
        StationState state;
        juce::String title;
        juce::String logText;   // for interrupted, the text before the step number
    };

    OutcomeTexts textsOf (Outcome outcome);
}
