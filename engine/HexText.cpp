#include "HexText.h"

Bytes hexToBytes (const juce::String& text)
{
    Bytes bytes;
    bytes.reserve (text.getNumBytesAsUTF8() / 2);

    int value = 0;
    int charsInPair = 0;

    // One pass along the text, with no copy of it and no substring per pair.
    for (auto next = text.getCharPointer(); ! next.isEmpty();)
    {
        const auto c = next.getAndAdvance();

        // Only blanks go: any other character, a tab or a line break included, keeps its place in
        // the pairing, and is skipped within its pair as String::getHexValue32 skips it.
        if (c == ' ')
            continue;

        const auto digit = juce::CharacterFunctions::getHexDigitValue (c);

        if (digit >= 0)
            value = (value << 4) | digit;

        if (++charsInPair == 2)
        {
            bytes.push_back ((juce::uint8) value);
            value = 0;
            charsInPair = 0;
        }
    }

    return bytes;
}
