#pragma once

#include "WinMmAbandonedMemory.h"
#include "WinMmApi.h"
#include "WinMmDeadline.h"

#include <functional>
#include <memory>
#include <optional>

/**
    Makes WinMM calls on a thread of its own, each with a deadline, so that a driver that blocks
    holds that thread and never the one that asked.

    Windows 11's in-box MIDI stack can block inside a call where the classic stack returns at
    once: a send to a device that was pulled out for 5 seconds, the first open after Windows
    starts for about 10, an open or a close of a stalled driver for good. A call that has not
    returned by its deadline goes on in the driver; until it returns, every later call is refused
    at once. Whoever made it leaves that device as it is: its handle is never used again, and
    what the call may still write to is kept (WinMmAbandonedMemory).

    A call also ends soon after the thread that waits for it is asked to stop, so that no driver
    can hold up the end of the program.
*/
class WinMmCaller
{
public:
    /** The deadline of a call that should return at once: start, stop, reset, close, a header's
        preparing, and the like.
    */
    static constexpr int callTimeoutMs = 1000;

    /** The deadline of an open, or of a whole listing: the in-box stack's first open after
        Windows starts takes about 10 seconds.
    */
    static constexpr int openTimeoutMs = 15000;

    /** How much longer a call is waited for once the waiting thread is asked to stop. */
    static constexpr int stoppingGraceMs = 100;

    WinMmCaller() : worker (std::make_unique<Worker>())
    {
        worker->startThread();
    }

    ~WinMmCaller()
    {
        worker->signalThreadShouldExit();
        worker->jobWaiting.signal();

        // A thread still inside the driver ends when the call returns, if ever; it is never
        // waited for, and never freed under itself.
        if (! worker->isIdle() || ! worker->waitForThreadToExit (callTimeoutMs))
            WinMmAbandonedMemory::keep (std::move (worker));
    }

    /** Runs the call on the caller's thread and waits for it until the deadline. False if the
        call did not return by then, or an earlier one still has not: then nothing is called.
        The call must own what it uses, or point only into memory that its device keeps when
        the call does not return.
    */
    bool call (std::function<WinMm::Result()> function, const WinMmDeadline& deadline, WinMm::Result& result)
    {
        if (! worker->isIdle())
            return false;

        worker->post (std::move (function));
        std::optional<WinMmDeadline> grace;

        for (;;)
        {
            if (worker->takeResult (result))
                return true;

            if (! grace.has_value() && juce::Thread::currentThreadShouldExit())
                grace.emplace (stoppingGraceMs);

            const auto left = juce::jmin (deadline.remainingMs(), grace.has_value() ? grace->remainingMs() : deadline.remainingMs());

            if (left == 0)
                return worker->takeResult (result);

            // In slices, so that a request to stop is noticed.
            worker->jobFinished.wait (juce::jmin (left, pollIntervalMs));
        }
    }

    /** The same, for a call whose result tells nothing more than whether it returned. */
    bool call (std::function<WinMm::Result()> function, const WinMmDeadline& deadline)
    {
        auto ignored = WinMm::noError;
        return call (std::move (function), deadline, ignored);
    }

    /** Whether an earlier call still has not returned, so that the next is refused. */
    bool isBusy() const
    {
        return ! worker->isIdle();
    }

private:
    static constexpr int pollIntervalMs = 20;

    class Worker final : public juce::Thread
    {
    public:
        Worker() : juce::Thread ("WinMM call") {}

        juce::WaitableEvent jobWaiting, jobFinished;

        bool isIdle() const
        {
            const juce::ScopedLock sl (lock);
            return ! busy;
        }

        void post (std::function<WinMm::Result()> function)
        {
            {
                const juce::ScopedLock sl (lock);
                job = std::move (function);
                busy = true;
                finished = false;
            }

            jobWaiting.signal();
        }

        /** Takes the result of the call posted last, if it has returned. */
        bool takeResult (WinMm::Result& result)
        {
            const juce::ScopedLock sl (lock);

            if (! finished)
                return false;

            result = lastResult;
            return true;
        }

    private:
        void run() override
        {
            while (! threadShouldExit())
            {
                jobWaiting.wait (-1);
                std::function<WinMm::Result()> function;

                {
                    const juce::ScopedLock sl (lock);
                    function = std::exchange (job, nullptr);
                }

                if (function == nullptr)
                    continue;

                const auto result = function();

                {
                    const juce::ScopedLock sl (lock);
                    lastResult = result;
                    finished = true;
                    busy = false;
                }

                jobFinished.signal();
            }
        }

        juce::CriticalSection lock;
        std::function<WinMm::Result()> job;
        WinMm::Result lastResult = WinMm::noError;
        bool busy = false, finished = false;
    };

    std::unique_ptr<Worker> worker;

    JUCE_DECLARE_NON_COPYABLE (WinMmCaller)
};
