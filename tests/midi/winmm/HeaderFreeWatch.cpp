/*
 * Keeps a fixed table of header addresses and replaces the program's plain operator new and
 * delete, so that a block passes through freeing() before it goes back to malloc. There, each
 * watched header lying inside the block is marked as freed and counted by whether the driver held
 * it. The table and the counts are guarded by one recursive mutex; the number of watched headers
 * is atomic, so it can be read without it.
 */
#include "HeaderFreeWatch.h"

#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
    struct Entry
    {
        // Compared as an address and never read through, so it may outlast the memory it points
        // to.
        const char* header;
        bool held;
        bool freed;
    };

    // A fixed table: operator delete comes here, and nothing here may allocate or free.
    constexpr int capacity = 4096;
    Entry entries[capacity];
    int used = 0;
    std::atomic<int> watched { 0 };
    int heldFrees = 0, preparedFrees = 0;

    Entry* find (const void* header)
    {
        for (int i = 0; i < used; ++i)
            if (entries[i].header == header)
                return &entries[i];

        return nullptr;
    }
}

std::recursive_mutex& HeaderFreeWatch::lock()
{
    static std::recursive_mutex mutex;
    return mutex;
}

void HeaderFreeWatch::watch (const void* header)
{
    const std::lock_guard<std::recursive_mutex> sl (lock());
    // A header already in the table keeps its slot and has both flags reset, so an address used
    // again starts afresh.
    auto* entry = find (header);

    if (entry == nullptr)
    {
        if (used == capacity)
            std::abort();

        entry = &entries[used++];
        watched.fetch_add (1);
    }

    *entry = { static_cast<const char*> (header), false, false };
}

void HeaderFreeWatch::unwatch (const void* header)
{
    const std::lock_guard<std::recursive_mutex> sl (lock());

    // The last entry fills the gap: with three entries, removing the first moves the third into
    // its place and leaves two. The order of the table therefore means nothing.
    if (auto* entry = find (header))
    {
        *entry = entries[--used];
        watched.fetch_sub (1);
    }
}

void HeaderFreeWatch::setHeld (const void* header, bool held)
{
    const std::lock_guard<std::recursive_mutex> sl (lock());

    if (auto* entry = find (header))
        entry->held = held;
}

bool HeaderFreeWatch::wasFreed (const void* header)
{
    const std::lock_guard<std::recursive_mutex> sl (lock());
    const auto* entry = find (header);
    return entry != nullptr && entry->freed;
}

int HeaderFreeWatch::freedWhileHeld()
{
    const std::lock_guard<std::recursive_mutex> sl (lock());
    return heldFrees;
}

int HeaderFreeWatch::freedWhilePrepared()
{
    const std::lock_guard<std::recursive_mutex> sl (lock());
    return preparedFrees;
}

void HeaderFreeWatch::clear()
{
    const std::lock_guard<std::recursive_mutex> sl (lock());
    used = 0;
    watched.store (0);
    heldFrees = preparedFrees = 0;
}

void HeaderFreeWatch::freeing (const void* block, std::size_t size) noexcept
{
    // With nothing watched, a delete costs one atomic read and takes no lock.
    if (block == nullptr || watched.load() == 0)
        return;

    const auto* start = static_cast<const char*> (block);
    const std::lock_guard<std::recursive_mutex> sl (lock());

    for (int i = 0; i < used; ++i)
    {
        auto& entry = entries[i];

        // The header may lie anywhere in the block: one of 64 bytes at address 1000 matches 1000
        // to 1063, not 1064. Entries already freed are skipped, so a later block at the same
        // address is not counted again. The loop goes on after a match, since one block can
        // contain several headers.
        if (entry.freed || entry.header < start || entry.header >= start + size)
            continue;

        entry.freed = true;
        ++(entry.held ? heldFrees : preparedFrees);

        // Said at once as well: the back end may itself crash on the memory before the case ends.
        static const char message[] = "fake WinMM driver: a header it holds or has prepared was freed\n";
        // Written straight to standard error's descriptor, with no stream that might allocate
        // inside a delete; the size leaves out the closing zero.
        [[maybe_unused]] const auto written = ::write (2, message, sizeof (message) - 1);
    }
}

//==============================================================================
// The test program's allocation functions: malloc and free, each block reported before it goes.

void* operator new (std::size_t size)
{
    // malloc may return null for zero bytes, which would look like a failure here, so at least one
    // byte is requested.
    if (auto* block = std::malloc (size > 0 ? size : 1))
        return block;

    throw std::bad_alloc();
}

void* operator new[] (std::size_t size)
{
    return operator new (size);
}

void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    return std::malloc (size > 0 ? size : 1);
}

void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    return std::malloc (size > 0 ? size : 1);
}

void operator delete (void* block) noexcept
{
    // The allocator's own size serves every form of delete, including those given none; it may
    // exceed what was requested.
    if (block != nullptr)
        HeaderFreeWatch::freeing (block, malloc_usable_size (block));

    std::free (block);
}

// These all end in the one above, so each block is reported once.
void operator delete[] (void* block) noexcept                               { operator delete (block); }
void operator delete (void* block, std::size_t) noexcept                    { operator delete (block); }
void operator delete[] (void* block, std::size_t) noexcept                  { operator delete (block); }
void operator delete (void* block, const std::nothrow_t&) noexcept          { operator delete (block); }
void operator delete[] (void* block, const std::nothrow_t&) noexcept        { operator delete (block); }
