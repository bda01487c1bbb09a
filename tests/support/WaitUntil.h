#pragma once

#include <juce_core/juce_core.h>

/** Polls condition every millisecond until it holds or timeoutMs have passed; returns whether
    it held. For waiting on things that happen on the station's or a device's own thread.
*/
template <typename Condition>
bool waitUntil (Condition condition, int timeoutMs = 5000)
{
    const auto start = juce::Time::getMillisecondCounterHiRes();

    while (! condition())
    {
        if (juce::Time::getMillisecondCounterHiRes() - start > timeoutMs)
            return condition();

        juce::Thread::sleep (1);
    }

    return true;
}
