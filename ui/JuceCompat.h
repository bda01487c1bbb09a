#pragma once

#include <juce_graphics/juce_graphics.h>

namespace juce
{
    // One step of JUCE's message loop, declared as JUCE declares it where it needs it itself.
    // JUCE 8 moved it into its namespace detail.
   #if JUCE_MAJOR_VERSION >= 8
    namespace detail
    {
        bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
    }
   #else
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
   #endif
}

/** The few places where JUCE 7 and JUCE 8 differ, so the rest of the code reads the same on both. */
namespace JuceCompat
{
    /** JUCE 8 describes fonts with FontOptions; JUCE 7 builds them from height and style directly. */
    inline juce::Font font (float height, int styleFlags = juce::Font::plain)
    {
       #if JUCE_MAJOR_VERSION >= 8
        return juce::Font (juce::FontOptions (height, styleFlags));
       #else
        return juce::Font (height, styleFlags);
       #endif
    }

    /** The width of a line of text in a font. JUCE 8 measures it by laying the text out, as it
        draws it; JUCE 7 asks the font. */
    inline float stringWidth (const juce::Font& font, const juce::String& text)
    {
       #if JUCE_MAJOR_VERSION >= 8
        return juce::GlyphArrangement::getStringWidth (font, text);
       #else
        return font.getStringWidthFloat (text);
       #endif
    }

    /** Runs one step of JUCE's message loop: dispatches the next message, or, if none is pending
        and returnIfNoPendingMessages is true, returns false at once. */
    inline bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages)
    {
       #if JUCE_MAJOR_VERSION >= 8
        return juce::detail::dispatchNextMessageOnSystemQueue (returnIfNoPendingMessages);
       #else
        return juce::dispatchNextMessageOnSystemQueue (returnIfNoPendingMessages);
       #endif
    }

    /** Compares two values exactly, where an exact comparison is what is meant, floating-point
        ones included. JUCE 8's recommended warnings flag == between floating-point values and it
        has exactlyEqual for this; JUCE 7 has neither. */
    template <typename Type>
    constexpr bool exactlyEqual (Type a, Type b)
    {
       #if JUCE_MAJOR_VERSION >= 8
        return juce::exactlyEqual (a, b);
       #else
        return a == b;
       #endif
    }
}
