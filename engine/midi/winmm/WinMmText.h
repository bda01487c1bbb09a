#pragma once

#include "WinMmApi.h"

#include <juce_core/juce_core.h>

#include <cstddef>

/** Text that a WinMM driver writes: UTF-16 units in a field of a fixed size. */
namespace WinMmText
{
    /** The text in at most maxUnits units, up to the first zero among them if there is one: a
        driver may fill the whole field with no zero at its end. A surrogate without its partner
        becomes U+FFFD, so that the text stays valid Unicode, and valid UTF-8 in the log.
    */
    juce::String fromUtf16 (const char16_t* units, std::size_t maxUnits);

    /** A device's name, read within its capabilities' szPname. */
    template <typename Caps>
    juce::String deviceName (const Caps& caps)
    {
        static_assert (sizeof (Caps::szPname) == WinMm::nameLength * sizeof (char16_t));
        return fromUtf16 (caps.szPname, WinMm::nameLength);
    }
}
