#pragma once

#include "ui/JuceCompat.h"

/** Runs JUCE's message loop until the condition holds or timeoutMs have passed; returns whether
    it held. For waiting on what the window system or a posted message brings. Without modal
    loops, as the program is built, JUCE offers no loop that ends on its own.
*/
template <typename Condition>
bool dispatchMessagesUntil (Condition condition, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

    while (! condition() && juce::Time::getMillisecondCounterHiRes() < end)
        if (! JuceCompat::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);

    return condition();
}
