#pragma once

#include <juce_core/juce_core.h>

/** A moment a set time from now, on JUCE's millisecond counter; every wait for a driver has one. */
class WinMmDeadline
{
public:
    explicit WinMmDeadline (int milliseconds)
        : start (juce::Time::getMillisecondCounter()),
          length ((juce::uint32) juce::jmax (0, milliseconds))
    {
    }

    /** What is left of the time, 0 once it has passed. */
    int remainingMs() const
    {
        const auto passed = juce::Time::getMillisecondCounter() - start;
        return passed >= length ? 0 : (int) (length - passed);
    }

    /** Waits on the event until the condition holds or the deadline passes; returns whether it
        holds. Whoever makes the condition true signals the event.
    */
    template <typename Condition>
    bool waitUntil (juce::WaitableEvent& event, Condition condition) const
    {
        while (! condition())
        {
            const auto left = remainingMs();

            if (left == 0)
                return condition();

            event.wait (left);
        }

        return true;
    }

private:
    juce::uint32 start, length;
};
