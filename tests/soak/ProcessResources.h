#pragma once

#include <cstddef>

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

    /** Threads of this process (/proc/self/task). */
    int numThreads();

    /** Open file descriptors of this process (/proc/self/fd), not counting the one that lists them. */
    int numOpenFiles();
}
