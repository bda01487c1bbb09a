#pragma once

#include "WaitUntil.h"

#include "engine/Station.h"
#include "ui/JuceCompat.h"

#include <vector>

/** Watches a station's published status from its own thread, as the screen does, and keeps
    every distinct status it saw with the time it first saw it.
*/
class StatusRecorder final : private juce::Thread
{
public:
    struct Entry
    {
        StationStatus status;
        double timeMs;
    };

    explicit StatusRecorder (const Station& stationToWatch)
        : juce::Thread ("StatusRecorder"), station (stationToWatch)
    {
        startThread();
    }

    ~StatusRecorder() override
    {
        stopThread (1000);
    }

    std::vector<Entry> getEntries() const
    {
        const juce::ScopedLock sl (lock);
        return entries;
    }

    /** The time the first status matching the predicate was seen, or a negative number if none
        was seen within timeoutMs. The recorder polls on its own thread, so it may see a status a
        moment after the station published it and a test saw it.
    */
    template <typename Predicate>
    double firstTimeOf (Predicate predicate, int timeoutMs = 1000) const
    {
        double timeMs = -1.0;

        waitUntil ([&]
        {
            for (auto& entry : getEntries())
            {
                if (predicate (entry.status))
                {
                    timeMs = entry.timeMs;
                    return true;
                }
            }

            return false;
        }, timeoutMs);

        return timeMs;
    }

    /** Waits up to timeoutMs until the latest status it has seen is this one. */
    bool waitUntilSeen (const StationStatus& status, int timeoutMs = 5000) const
    {
        return waitUntil ([&]
        {
            const juce::ScopedLock sl (lock);
            return ! entries.empty() && same (entries.back().status, status);
        }, timeoutMs);
    }

private:
    static bool same (const StationStatus& a, const StationStatus& b)
    {
        return a.state == b.state && a.title == b.title && a.detail == b.detail && JuceCompat::exactlyEqual (a.progress, b.progress);
    }

    void run() override
    {
        while (! threadShouldExit())
        {
            const auto status = station.getStatus();
            const auto now = juce::Time::getMillisecondCounterHiRes();

            {
                const juce::ScopedLock sl (lock);

                if (entries.empty() || ! same (entries.back().status, status))
                    entries.push_back ({ status, now });
            }

            sleep (1);
        }
    }

    const Station& station;
    mutable juce::CriticalSection lock;
    std::vector<Entry> entries;
};
