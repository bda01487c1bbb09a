/*
 * Measures the heap, resident memory, threads and open files of the running process. The heap
 * figure comes from replacing the global new and delete operators, which pass through allocate and
 * release and keep one shared counter; direct calls to malloc are not counted. The other figures
 * are read from Linux's /proc at each call. To find new threads, a caller keeps the result of
 * threadIds and later passes it to threadsStartedSince.
 */
#include "ProcessResources.h"

#include <atomic>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <malloc.h>
#include <new>
#include <thread>
#include <unistd.h>

namespace
{
    // Initialised at compile time, so it is ready for allocations made while other globals are
    // still being constructed.
    std::atomic<std::size_t> heapInUse { 0 };

    void* allocate (std::size_t size, std::size_t alignment) noexcept
    {
        // operator new must return a real block even for zero bytes, whereas malloc (0) may return
        // null, which would look like a failure here.
        if (size == 0)
            size = 1;

        void* block = nullptr;

        // The plain operators pass 0 and get malloc's own alignment. Where max_align_t needs 16
        // bytes, a request for 64 goes to posix_memalign. Blocks from both can be given to free,
        // so one release serves them all.
        if (alignment <= alignof (std::max_align_t))
            block = std::malloc (size);
        else if (posix_memalign (&block, alignment, size) != 0)
            block = nullptr;

        // Counts the block's usable size, not the requested one, because release can ask for the
        // same number again without being told the size. Relaxed order is enough for a counter
        // that guards no other data.
        if (block != nullptr)
            heapInUse.fetch_add (malloc_usable_size (block), std::memory_order_relaxed);

        return block;
    }

    void* allocateOrThrow (std::size_t size, std::size_t alignment)
    {
        if (auto* block = allocate (size, alignment))
            return block;

        throw std::bad_alloc();
    }

    void release (void* block) noexcept
    {
        // Deleting a null pointer is allowed and must leave the counter alone.
        if (block == nullptr)
            return;

        // The size has to be read before free, after which the block may no longer be touched.
        heapInUse.fetch_sub (malloc_usable_size (block), std::memory_order_relaxed);
        std::free (block);
    }

    int countEntries (const char* folder)
    {
        auto* dir = opendir (folder);

        if (dir == nullptr)
            return -1;

        int count = 0;

        // Skips the entries "." and "..", which every folder lists.
        while (auto* entry = readdir (dir))
            if (entry->d_name[0] != '.')
                ++count;

        closedir (dir);
        return count;
    }
}

//==============================================================================
void* operator new (std::size_t size)                                        { return allocateOrThrow (size, 0); }
void* operator new[] (std::size_t size)                                      { return allocateOrThrow (size, 0); }
void* operator new (std::size_t size, std::align_val_t a)                    { return allocateOrThrow (size, (std::size_t) a); }
void* operator new[] (std::size_t size, std::align_val_t a)                  { return allocateOrThrow (size, (std::size_t) a); }
// The nothrow forms hand a null pointer back to the caller instead of throwing.
void* operator new (std::size_t size, const std::nothrow_t&) noexcept        { return allocate (size, 0); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept      { return allocate (size, 0); }
void* operator new (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept    { return allocate (size, (std::size_t) a); }
void* operator new[] (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept  { return allocate (size, (std::size_t) a); }

// Every form of delete ends in release, to match the forms of new above; a form left out could let
// the counter drift. Size and alignment are ignored, as the block itself is enough.
void operator delete (void* block) noexcept                                  { release (block); }
void operator delete[] (void* block) noexcept                                { release (block); }
void operator delete (void* block, std::size_t) noexcept                     { release (block); }
void operator delete[] (void* block, std::size_t) noexcept                   { release (block); }
void operator delete (void* block, std::align_val_t) noexcept                { release (block); }
void operator delete[] (void* block, std::align_val_t) noexcept              { release (block); }
void operator delete (void* block, std::size_t, std::align_val_t) noexcept   { release (block); }
void operator delete[] (void* block, std::size_t, std::align_val_t) noexcept { release (block); }
// These forms run when a constructor throws inside a nothrow new expression.
void operator delete (void* block, const std::nothrow_t&) noexcept           { release (block); }
void operator delete[] (void* block, const std::nothrow_t&) noexcept         { release (block); }
void operator delete (void* block, std::align_val_t, const std::nothrow_t&) noexcept    { release (block); }
void operator delete[] (void* block, std::align_val_t, const std::nothrow_t&) noexcept  { release (block); }

//==============================================================================
std::size_t ProcessResources::heapBytesInUse()
{
    return heapInUse.load (std::memory_order_relaxed);
}

std::size_t ProcessResources::residentBytes()
{
    std::ifstream statm ("/proc/self/statm");
    std::size_t totalPages = 0, residentPages = 0;
    // The second number in statm is the resident size in pages: 2500 pages of 4096 bytes are
    // 10,240,000 bytes. If the file can't be read, the result is 0.
    statm >> totalPages >> residentPages;
    return residentPages * (std::size_t) sysconf (_SC_PAGESIZE);
}

void ProcessResources::startRuntimeThreads()
{
    // Runs and joins an empty thread, so that whatever the runtime sets up with a process's first
    // thread is there before a caller notes the thread ids.
    std::thread first ([] {});
    first.join();
}

std::set<int> ProcessResources::threadIds()
{
    std::set<int> ids;

    // Each thread has a folder here named after its id. The set stays empty if the listing can't
    // be opened.
    if (auto* dir = opendir ("/proc/self/task"))
    {
        while (auto* entry = readdir (dir))
            if (entry->d_name[0] != '.')
                ids.insert (std::atoi (entry->d_name));

        closedir (dir);
    }

    return ids;
}

std::vector<std::string> ProcessResources::threadsStartedSince (const std::set<int>& before)
{
    std::vector<std::string> names;

    for (const auto id : threadIds())
    {
        // Threads are told apart by id alone, not by name.
        if (before.count (id) != 0)
            continue;

        // A thread that ends meanwhile leaves no name: it is not running any more.
        std::ifstream comm ("/proc/self/task/" + std::to_string (id) + "/comm");
        std::string name;

        // Gives entries such as "NoiseSource (1234)". Linux keeps at most 15 characters of a
        // thread's name, so longer ones appear cut off.
        if (std::getline (comm, name))
            names.push_back (name + " (" + std::to_string (id) + ")");
    }

    return names;
}

// With only standard input, output and error open, the listing shows four entries and the result
// is 3.
int ProcessResources::numOpenFiles()
{
    // The listing holds its own descriptor open while it counts.
    return countEntries ("/proc/self/fd") - 1;
}
