/*
 * Plays posted messages into SimulatedMidiDevices from one thread. post() queues a message with
 * its due time and wakes the thread; run() looks only at the front, waits until that is due, takes
 * it off and delivers it. queueLock is not held during delivery, so other threads can post while a
 * receiver is at work.
 */
#include "SimulatedMidiDriver.h"

SimulatedMidiDriver::SimulatedMidiDriver (SimulatedMidiDevices& devicesToDeliverTo)
    : juce::Thread ("SimulatedMidiDriver"),
      devices (devicesToDeliverTo)
{
    startThread();
}

SimulatedMidiDriver::~SimulatedMidiDriver()
{
    signalThreadShouldExit();
    // run() may be waiting without a time limit on an empty queue, and the exit flag alone would
    // not wake it.
    posted.signal();
    stopThread (-1);
}

void SimulatedMidiDriver::post (const juce::String& inputIdentifier, const juce::MidiMessage& message, double delayMs)
{
    {
        const juce::ScopedLock sl (queueLock);
        queue.push_back ({ inputIdentifier, message, juce::Time::getMillisecondCounterHiRes() + delayMs });
    }

    posted.signal();
}

void SimulatedMidiDriver::cancelAll()
{
    const juce::ScopedLock sl (queueLock);
    queue.clear();
}

void SimulatedMidiDriver::run()
{
    while (! threadShouldExit())
    {
        int waitMs = -1;

        {
            const juce::ScopedLock sl (queueLock);

            if (! queue.empty())
            {
                const auto remaining = queue.front().dueTime - juce::Time::getMillisecondCounterHiRes();

                // Rounded up, so 0.4 ms left waits 1 ms; a 0 would read as due.
                if (remaining > 0)
                    waitMs = juce::jmax (1, (int) std::ceil (remaining));
                else
                    waitMs = 0;
            }
        }

        if (waitMs != 0)
        {
            posted.wait (waitMs);
            continue;
        }

        Posted next;

        {
            const juce::ScopedLock sl (queueLock);

            // cancelAll() may have emptied the queue since the first look.
            if (queue.empty())
                continue;

            next = queue.front();
            queue.pop_front();
        }

        devices.deliver (next.inputIdentifier, next.message);
    }
}
