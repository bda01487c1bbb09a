#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <vector>

/**
    What the test process holds right now, for checking that a long run gives everything back.

    Heap use is counted by this program's own operator new and delete (ProcessResources.cpp),
    which everything written in C++ allocates through, JUCE and the standard containers
    included. mallinfo2 would not do: it sees only the main thread's malloc arena, and the
    station's thread allocates from another one.
*/
namespace ProcessResources
{
    /** Bytes allocated with operator new and not yet deleted. */
    std::size_t heapBytesInUse();

    /** The resident set size, in bytes. */
    std::size_t residentBytes();

    /** Starts and ends one thread. A sanitizer's runtime starts a thread of its own along with
        the first thread of the program: call this before threadIds() to have it counted there.
    */
    void startRuntimeThreads();

    /** The ids of this process's threads (/proc/self/task). */
    std::set<int> threadIds();

    /** The names of the threads running now that were not running when `before` was taken
        with threadIds(): the threads started since and left running. One that has ended since
        does not count, whoever started it.
    */
    std::vector<std::string> threadsStartedSince (const std::set<int>& before);

    /** Open file descriptors of this process (/proc/self/fd), not counting the one that lists them. */
    int numOpenFiles();
}
