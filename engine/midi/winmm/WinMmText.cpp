/*
 * Copies a fixed-size field of UTF-16 units into a zero-terminated UTF-32 buffer, joining
 * surrogate pairs on the way, and builds a JUCE string from it.
 */
#include "WinMmText.h"

#include <vector>

namespace
{
    bool isHighSurrogate (char16_t unit)  { return unit >= 0xd800 && unit <= 0xdbff; }
    bool isLowSurrogate (char16_t unit)   { return unit >= 0xdc00 && unit <= 0xdfff; }
}

juce::String WinMmText::fromUtf16 (const char16_t* units, std::size_t maxUnits)
{
    std::vector<juce::juce_wchar> characters;

    for (std::size_t i = 0; i < maxUnits && units[i] != 0; ++i)
    {
        const auto unit = units[i];

        // A pair's second unit counts only within the field and before its end.
        if (isHighSurrogate (unit) && i + 1 < maxUnits && isLowSurrogate (units[i + 1]))
        {
            // The units 0xd83d and 0xde00 give 0x10000 + 0xf400 + 0x200 = 0x1f600.
            characters.push_back (0x10000 + (((juce::juce_wchar) unit - 0xd800) << 10) + ((juce::juce_wchar) units[i + 1] - 0xdc00));
            ++i;
        }
        else if (isHighSurrogate (unit) || isLowSurrogate (unit))
        {
            characters.push_back (0xfffd);
        }
        else
        {
            characters.push_back (unit);
        }
    }

    // The UTF-32 pointer carries no length, so the string's end is found by this zero.
    characters.push_back (0);
    return juce::String (juce::CharPointer_UTF32 (characters.data()));
}
