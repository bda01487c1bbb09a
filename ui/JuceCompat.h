#pragma once

#include <juce_graphics/juce_graphics.h>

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
}
