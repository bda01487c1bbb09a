#pragma once

#include "WinMmCaller.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>

/**
    Closing a device, which a driver may refuse for a moment while it still finishes a buffer.
    A device left open stays locked until Windows restarts, and every later scan would ask the
    person to close other music software, so a refused close is tried once more after a pause.

    On Windows' in-box MIDI stack a close that stalls holds up every other open and close of the
    process (microsoft/MIDI#1195). So while one close of a set of devices stays in the driver
    past its deadline, no other of theirs is tried: each is left as it is at once, and closing
    many costs one deadline.
*/
struct WinMmDeviceClose
{
    static constexpr int retryPauseMs = 100;

    /** How many closes of a set of devices stay in the driver past their deadline. Shared with
        every close in progress, which may return after the devices have gone.
    */
    using StayingCount = std::shared_ptr<std::atomic<int>>;

    static StayingCount makeStayingCount()   { return std::make_shared<std::atomic<int>> (0); }

    /** If the second try fails too, the device is left as it is: a pulled-out one refuses
        every call. A close that does not return by its deadline is not tried again: the
        caller is stuck, and the handle is left to the driver.
    */
    static void close (WinMmCaller& caller, WinMm::Result (*closeFunction) (WinMm::Handle), WinMm::Handle handle,
                       const StayingCount& staying)
    {
        auto result = WinMm::noError;

        if (tryClose (caller, closeFunction, handle, staying, result) && result != WinMm::noError)
        {
            juce::Thread::sleep (retryPauseMs);
            tryClose (caller, closeFunction, handle, staying, result);
        }
    }

private:
    /** How far a close has got: the one that moves it on from inDriver decides who counts. */
    enum Progress { inDriver, returned, givenUp };

    /** False if no close was made, or it did not return by its deadline. */
    static bool tryClose (WinMmCaller& caller, WinMm::Result (*closeFunction) (WinMm::Handle), WinMm::Handle handle,
                          const StayingCount& staying, WinMm::Result& result)
    {
        // A caller that is busy makes no call: nothing to count.
        if (caller.isBusy() || staying->load() > 0)
            return false;

        auto progress = std::make_shared<std::atomic<int>> (inDriver);

        const auto returnedInTime = caller.call ([closeFunction, handle, progress, staying]
                                                 {
                                                     const auto closed = closeFunction (handle);

                                                     if (progress->exchange (returned) == givenUp)
                                                         --*staying;

                                                     return closed;
                                                 },
                                                 WinMmDeadline (WinMmCaller::callTimeoutMs), result);

        if (! returnedInTime && progress->exchange (givenUp) == inDriver)
            ++*staying;

        return returnedInTime;
    }
};
