#pragma once

#include <juce_core/juce_core.h>

#include <deque>
#include <vector>

/**
    The answers that a device has yet to send, each with the time at which it is due. They
    leave in the order they were added, as the answers of a device's one MIDI line do: one that
    is due waits for those before it.
*/
class AnswerSchedule
{
public:
    using Bytes = std::vector<juce::uint8>;

    void add (Bytes bytes, double dueMs);

    /** Takes out the answers due at nowMs, in order. */
    std::vector<Bytes> takeDue (double nowMs);

    /** Milliseconds until the next answer is due (0 when one is due now), or -1 with none waiting. */
    int msUntilNext (double nowMs) const;

private:
    struct Entry
    {
        Bytes bytes;
        double dueMs;
    };

    std::deque<Entry> entries;
};
