#pragma once

#include <cstddef>
#include <memory>

/**
    Memory lent to a driver that did not give it back: a MIDI header with its bytes, or what a
    thread stuck in a driver call still uses. The driver may write into it at any time, so it is
    never freed. It is kept here, reachable to the end, which also tells leak checkers that it
    was left on purpose.
*/
class WinMmAbandonedMemory
{
public:
    template <typename Block>
    static void keep (std::unique_ptr<Block> block)
    {
        add (block.get(), sizeof (Block));
        block.release();
    }

    /** Whether the address lies in memory kept here. */
    static bool holds (const void* address);

private:
    static void add (const void* start, size_t size);
};
