#pragma once

#include <cstddef>
#include <mutex>

/**
    Notes when the memory of a header that the fake WinMM driver watches is freed.

    The WinMM tests' own operator delete reports every block to freeing() before it goes, so a
    header freed while the driver holds it, or before it was unprepared, is noted at that moment:
    the driver then never touches it again, and the case fails naming the fault instead of the
    run ending in a use-after-free.
*/
namespace HeaderFreeWatch
{
    /** Held while the driver touches a watched header, so that it cannot be freed meanwhile.
        Recursive: what the holder frees comes back here.
    */
    std::recursive_mutex& lock();

    /** Watches a header from its preparation on, as not held by the driver. */
    void watch (const void* header);
    void unwatch (const void* header);
    void setHeld (const void* header, bool held);

    /** Whether the header's memory was freed since it was watched. */
    bool wasFreed (const void* header);

    /** How many watched headers were freed while the driver held them, and while they were
        prepared but not held.
    */
    int freedWhileHeld();
    int freedWhilePrepared();

    /** Forgets every header and count, for the next driver. */
    void clear();

    /** From operator delete: a block about to be freed. */
    void freeing (const void* block, std::size_t size) noexcept;
}
