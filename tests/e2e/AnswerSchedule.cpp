/*
 * A first-in, first-out queue in which the front entry's due time alone decides what may leave.
 */
#include "AnswerSchedule.h"

#include <cmath>

void AnswerSchedule::add (Bytes bytes, double dueMs)
{
    entries.push_back ({ std::move (bytes), dueMs });
}

std::vector<AnswerSchedule::Bytes> AnswerSchedule::takeDue (double nowMs)
{
    std::vector<Bytes> due;

    while (! entries.empty() && entries.front().dueMs <= nowMs)
    {
        due.push_back (std::move (entries.front().bytes));
        entries.pop_front();
    }

    return due;
}

int AnswerSchedule::msUntilNext (double nowMs) const
{
    if (entries.empty())
        return -1;

    // Rounded up, since cutting 7.5 to 7 would wake the caller before the answer is due.
    return juce::jmax (0, (int) std::ceil (entries.front().dueMs - nowMs));
}
