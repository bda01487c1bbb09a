#pragma once

#include <juce_core/juce_core.h>

/**
    The names of sequencer clients and ports, which ALSA keeps as UTF-8.

    A name that the kernel cut at its 63-byte limit may end in half a character, and a driver may
    hand over bytes that are not UTF-8 at all: each broken sequence becomes one U+FFFD, so that
    the rest of the name still reads as it should and nothing invalid reaches the log.
*/
namespace AlsaName
{
    juce::String decode (const char* utf8);
}
