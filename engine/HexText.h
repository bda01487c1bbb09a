#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** The bytes of one MIDI message. */
using Bytes = std::vector<juce::uint8>;

/** Turns the catalogue's hexadecimal text into bytes.

    Blanks are removed first; any other character keeps its place in the pairing. Each pair of
    characters is read like String::getHexValue32 (non-digits skipped, no digit gives 0) and its
    low 8 bits are kept. A last unpaired character is dropped.

    Bytes go back to text with String::toHexString (data, size, 0).
*/
Bytes hexToBytes (const juce::String& text);
