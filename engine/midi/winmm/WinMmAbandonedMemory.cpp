/*
 * Keeps the address range of each block handed over in one locked list, which add() extends and
 * holds() searches; entries are not removed, so an address once held stays held.
 */
#include "WinMmAbandonedMemory.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace
{
    struct Block
    {
        const char* start;
        size_t size;
    };

    struct Kept
    {
        juce::CriticalSection lock;
        std::vector<Block> blocks;
    };

    // Never destroyed: a driver may still write into these blocks while the program ends.
    Kept& kept()
    {
        static auto* blocks = new Kept();
        return *blocks;
    }
}

void WinMmAbandonedMemory::add (const void* start, size_t size)
{
    auto& k = kept();
    const juce::ScopedLock sl (k.lock);
    k.blocks.push_back ({ static_cast<const char*> (start), size });
}

bool WinMmAbandonedMemory::holds (const void* address)
{
    const auto* a = static_cast<const char*> (address);
    auto& k = kept();
    const juce::ScopedLock sl (k.lock);

    // The end is exclusive: 16 bytes from address 1000 cover 1000 to 1015, not 1016.
    for (const auto& block : k.blocks)
        if (a >= block.start && a < block.start + block.size)
            return true;

    return false;
}
