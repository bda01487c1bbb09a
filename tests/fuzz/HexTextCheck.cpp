#include "FuzzChecks.h"

#include "engine/HexText.h"

namespace
{
    /** UTF-8 where the bytes are valid UTF-8, otherwise one character per byte, so that any
        character, a blank, a tab or a multi-byte one, can reach the codec. A text ends at a
        zero character, so zero bytes are left out.
    */
    juce::String makeText (const std::uint8_t* data, std::size_t size)
    {
        const auto* chars = reinterpret_cast<const char*> (data);

        if (juce::CharPointer_UTF8::isValidString (chars, (int) size))
            return juce::String::fromUTF8 (chars, (int) size);

        std::vector<juce::juce_wchar> characters;

        for (std::size_t i = 0; i < size; ++i)
            if (data[i] != 0)
                characters.push_back ((juce::juce_wchar) data[i]);

        characters.push_back (0);
        return juce::String (juce::CharPointer_UTF32 (characters.data()));
    }

    int hexDigitValue (juce::juce_wchar c)
    {
        if (c >= '0' && c <= '9')  return (int) (c - '0');
        if (c >= 'a' && c <= 'f')  return (int) (c - 'a') + 10;
        if (c >= 'A' && c <= 'F')  return (int) (c - 'A') + 10;
        return -1;
    }

    /** Blanks go; each pair of the remaining characters gives the low 8 bits of the number its
        hexadecimal digits make, other characters being skipped; a last unpaired one is dropped.
    */
    Bytes readPairs (const juce::String& text)
    {
        std::vector<juce::juce_wchar> characters;

        for (auto p = text.getCharPointer(); ! p.isEmpty();)
        {
            const auto c = p.getAndAdvance();

            if (c != ' ')
                characters.push_back (c);
        }

        Bytes bytes;

        for (std::size_t i = 0; i + 1 < characters.size(); i += 2)
        {
            unsigned int value = 0;

            for (auto c : { characters[i], characters[i + 1] })
                if (const auto digit = hexDigitValue (c); digit >= 0)
                    value = value * 16 + (unsigned int) digit;

            bytes.push_back ((juce::uint8) (value & 0xff));
        }

        return bytes;
    }
}

std::string FuzzChecks::checkHexToBytes (const std::uint8_t* data, std::size_t size)
{
    const auto text = makeText (data, size);
    const auto bytes = hexToBytes (text);
    const auto expected = readPairs (text);

    if (bytes != expected)
        return "hexToBytes of '" + text.toStdString() + "' gives "
               + juce::String::toHexString (bytes.data(), (int) bytes.size()).toStdString()
               + " but the pairs read "
               + juce::String::toHexString (expected.data(), (int) expected.size()).toStdString();

    return {};
}
