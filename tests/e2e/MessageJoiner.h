#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/**
    Joins the MIDI bytes of sequencer events into whole messages, as a device reads its MIDI
    stream: a SysEx may come in several events, from the one that starts with F0 to the one that
    ends with F7 (which may hold nothing else); any other event is a message of its own. A real-time message (F8 to FF) may
    come between the pieces of a SysEx; any other status ends an unfinished SysEx, which is
    dropped, and so are continuation bytes with no SysEx begun.
*/
class MessageJoiner
{
public:
    using Bytes = std::vector<juce::uint8>;

    /** Takes the bytes of one event and returns the messages that they complete, in order. */
    std::vector<Bytes> add (const Bytes& eventBytes);

private:
    Bytes sysEx;
    bool inSysEx = false;
};
