#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <map>
#include <memory>

/**
    Where a driver's callbacks find the object they are meant for.

    WinMM hands each callback the number it was given when the device was opened. That number
    names an entry here instead of pointing at the object, so that a callback coming after its
    device was closed, as some drivers' do, finds nothing rather than an object that is gone.
    A callback holds on to what it found until it returns.
*/
template <typename Target>
class WinMmCallbackTargets
{
public:
    /** The targets of one kind, for the whole life of the process: a driver may call back at any
        time, even while the program ends.
    */
    static WinMmCallbackTargets& all()
    {
        static auto* targets = new WinMmCallbackTargets();
        return *targets;
    }

    /** Returns the number to open the device with. Numbers are never used twice. */
    std::uintptr_t add (std::shared_ptr<Target> target)
    {
        const juce::ScopedLock sl (lock);
        const auto number = ++lastNumber;
        targets[number] = std::move (target);
        return number;
    }

    void remove (std::uintptr_t number)
    {
        // The target may go with its entry; it goes once the lock is released.
        std::shared_ptr<Target> removed;

        {
            const juce::ScopedLock sl (lock);
            const auto it = targets.find (number);

            if (it == targets.end())
                return;

            removed = std::move (it->second);
            targets.erase (it);
        }
    }

    std::shared_ptr<Target> find (std::uintptr_t number) const
    {
        const juce::ScopedLock sl (lock);
        const auto it = targets.find (number);
        return it == targets.end() ? nullptr : it->second;
    }

private:
    WinMmCallbackTargets() = default;

    juce::CriticalSection lock;
    std::uintptr_t lastNumber = 0;
    std::map<std::uintptr_t, std::shared_ptr<Target>> targets;
};
