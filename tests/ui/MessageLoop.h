#pragma once

#include <juce_events/juce_events.h>

namespace juce
{
    // One step of JUCE's message loop, declared as JUCE declares it where it needs it itself:
    // without modal loops, as the program is built, JUCE offers no loop that ends on its own.
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

/** Runs JUCE's message loop until the condition holds or timeoutMs have passed; returns whether
    it held. For waiting on what the window system or a posted message brings.
*/
template <typename Condition>
bool dispatchMessagesUntil (Condition condition, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

    while (! condition() && juce::Time::getMillisecondCounterHiRes() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);

    return condition();
}
