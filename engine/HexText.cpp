#include "HexText.h"

Bytes hexToBytes (const juce::String& text)
{
    // Only blanks go: any other character, a tab or a line break included, keeps its place in
    // the pairing, and getHexValue32 skips it within its pair.
    const auto digits = text.removeCharacters (" ");
    const auto numChars = digits.length();

    Bytes bytes;
    bytes.reserve ((size_t) (numChars / 2));

    for (int i = 0; i + 1 < numChars; i += 2)
        bytes.push_back ((juce::uint8) (digits.substring (i, i + 2).getHexValue32() & 0xff));

    return bytes;
}
