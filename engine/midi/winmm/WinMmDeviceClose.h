#pragma once

#include "WinMmApi.h"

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
        every call.
    */
    static void close (WinMm::Result (*closeFunction) (WinMm::Handle), WinMm::Handle handle)
    {
        if (closeFunction (handle) != WinMm::noError)
        {
            juce::Thread::sleep (retryPauseMs);
            closeFunction (handle);
        }
    }
};
