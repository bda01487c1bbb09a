// The soak's check for threads left running: a thread counts only while it runs, and only if
// it was not running when the count before was taken.

#include "ProcessResources.h"

#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <pthread.h>
#include <thread>

namespace
{
    /** A named thread that runs until it is told to end. */
    class RunningThread
    {
    public:
        explicit RunningThread (const char* name)
            : thread ([this, name]
              {
                  // Linux limits a thread name to 15 characters and refuses a longer one, keeping
                  // the old name; "LeakedWorker" has 12.
                  pthread_setname_np (pthread_self(), name);
                  named = true;

                  while (! ending)
                      std::this_thread::sleep_for (std::chrono::milliseconds (1));
              })
        {
            // A new thread starts out with its creator's name, so a test that read the names
            // before this flag was set could find that one.
            waitUntil ([this] { return named.load(); });
        }

        ~RunningThread()   { end(); }

        // A test may call this before the destructor does: after the first join the thread is no
        // longer joinable.
        void end()
        {
            ending = true;

            if (thread.joinable())
                thread.join();
        }

    private:
        // Declared before the thread, so that both flags are initialised before it starts using
        // them.
        std::atomic<bool> named { false }, ending { false };
        std::thread thread;
    };
}

TEST (ThreadsStartedSince, AThreadStartedAndLeftRunningIsNamed)
{
    ProcessResources::startRuntimeThreads();
    const auto before = ProcessResources::threadIds();
    RunningThread leaked ("LeakedWorker");

    const auto names = ProcessResources::threadsStartedSince (before);

    ASSERT_EQ (names.size(), 1u);
    EXPECT_EQ (names[0].rfind ("LeakedWorker (", 0), 0u) << names[0];
}

TEST (ThreadsStartedSince, AThreadStartedAndEndedIsNotCounted)
{
    ProcessResources::startRuntimeThreads();
    const auto before = ProcessResources::threadIds();
    RunningThread worker ("Worker");
    worker.end();

    // A joined thread can stay listed in /proc/self/task for a moment, hence the wait.
    EXPECT_TRUE (waitUntil ([&] { return ProcessResources::threadsStartedSince (before).empty(); }, 2000));
}

TEST (ThreadsStartedSince, AThreadThatWasRunningBeforeMayEnd)
{
    RunningThread other ("NotOurs");
    const auto before = ProcessResources::threadIds();
    other.end();

    // Its id is in the earlier set, so it doesn't count even if it is still listed.
    EXPECT_TRUE (ProcessResources::threadsStartedSince (before).empty());
    EXPECT_TRUE (waitUntil ([&] { return ProcessResources::threadIds().size() < before.size(); }, 2000))
        << "the other thread was counted before, and is gone now";
}
