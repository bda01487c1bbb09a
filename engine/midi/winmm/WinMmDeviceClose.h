#pragma once

#include "WinMmCaller.h"

#include <juce_core/juce_core.h>

/**
    Closing a device, which a driver may refuse for a moment while it still finishes a buffer.
    A device left open stays locked until Windows restarts, and every later scan would ask the
    person to close other music software, so a refused close is tried once more after a pause.
*/
struct WinMmDeviceClose
{
    static constexpr int retryPauseMs = 100;

    /** If the second try fails too, the device is left as it is: a pulled-out one refuses
        every call. A close that does not return by its deadline is not tried again: the
        caller is stuck, and the handle is left to the driver.
    */
    static void close (WinMmCaller& caller, WinMm::Result (*closeFunction) (WinMm::Handle), WinMm::Handle handle)
    {
        const auto tryClose = [closeFunction, handle] { return closeFunction (handle); };
        auto result = WinMm::noError;

        if (! caller.call (tryClose, WinMmDeadline (WinMmCaller::callTimeoutMs), result) || result == WinMm::noError)
            return;

        juce::Thread::sleep (retryPauseMs);
        caller.call (tryClose, WinMmDeadline (WinMmCaller::callTimeoutMs));
    }
};
