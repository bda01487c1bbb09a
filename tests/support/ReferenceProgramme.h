#pragma once

#include <juce_core/juce_core.h>

#include <utility>
#include <vector>

/**
    The footswitch programme row by row: 34 writes, each built here with the simulated
    footswitch's own codec. Tests compare what the program sends, and what a set-up footswitch
    holds, with these rather than with anything the program produced.
*/
namespace ReferenceProgramme
{
    using Bytes = std::vector<juce::uint8>;

    constexpr int numSteps = 34;

    struct Step
    {
        juce::uint8 kind;                                    // byte 4: 49 single byte, 41 block
        int address;
        int numBytes;
        std::vector<std::pair<int, juce::uint8>> nonZero;   // offset from address -> value
        size_t length;                                       // check values: the message's length
        juce::uint8 lastPayloadBytes[2];                     // and the two bytes before its F7
    };

    const std::vector<Step>& getSteps();

    /** The write message of one step (0-based). */
    Bytes buildMessage (int step);

    /** All 34 write messages in sending order, repeats included. */
    std::vector<Bytes> buildAllMessages();

    /** A footswitch memory after the whole programme was written to an all-zero one. */
    Bytes finalMemory();
}
