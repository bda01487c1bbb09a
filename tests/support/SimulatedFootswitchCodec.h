#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/**
    The simulated footswitch's own reading and writing of data messages (read requests, read
    replies and writes), written apart from the program's, so that a fault in either shows up
    as a disagreement between the two.

    Layout: F0 00 32, command, byte 4, carried bytes / 16, 00 00 02, the address and then the
    byte count x 16 as four 7-bit groups each (least significant first), the packed payload (the
    carried bytes and a check byte, each 8 bits least significant first, cut into 7-bit groups),
    F7.
*/
namespace SimulatedFootswitchCodec
{
    using Bytes = std::vector<juce::uint8>;

    constexpr juce::uint8 readCommand  = 0x0d;
    constexpr juce::uint8 writeCommand = 0x09;
    constexpr juce::uint8 requestKind  = 0x41;   // read requests and block writes
    constexpr juce::uint8 replyKind    = 0x49;   // read replies and single-byte writes

    struct DataMessage
    {
        juce::uint8 command = 0;
        juce::uint8 kind = 0;     // byte 4
        int address = 0;
        int count = 0;            // bytes asked for (read request) or carried
        Bytes data;               // the carried bytes; none in a read request
    };

    /** Reads a whole data message, checking everything a careful device would: header, fixed
        bytes, 7-bit groups, payload length and check byte. False for anything malformed.
        A read request (command 0D, byte 4 = 41) carries no data; every other message carries
        count bytes.
    */
    bool parse (const Bytes& message, DataMessage& result);

    /** Builds a data message carrying all of data; for a read request pass the count asked for
        and no data.
    */
    Bytes build (juce::uint8 command, juce::uint8 kind, int address, int count, const Bytes& data);

    juce::uint8 checkByte (int address, int count, const Bytes& data);

    /** Each byte's 8 bits, least significant first, cut into 7-bit groups; the last is filled
        up with zero bits.
    */
    Bytes pack (const Bytes& bytes);

    /** The reverse of pack: the first numBytes bytes held in a packed payload. */
    Bytes unpack (const Bytes& payload, size_t numBytes);
}
