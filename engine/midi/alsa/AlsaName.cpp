#include "AlsaName.h"

namespace
{
    constexpr juce::juce_wchar replacementCharacter = 0xfffd;

    bool isContinuation (unsigned char byte)
    {
        return (byte & 0xc0) == 0x80;
    }

    /** Decodes one character at text, which is not 0, and moves text past it: past the whole
        character, or past the lead byte and the continuation bytes that followed it if they
        do not make a character.
    */
    juce::juce_wchar next (const unsigned char*& text)
    {
        const auto lead = *text++;

        if (lead < 0x80)
            return lead;

        int numContinuations = 0;
        juce::juce_wchar smallest = 0;
        juce::juce_wchar character = 0;

        if (lead >= 0xc2 && lead <= 0xdf)
        {
            numContinuations = 1;
            smallest = 0x80;
            character = lead & 0x1f;
        }
        else if (lead >= 0xe0 && lead <= 0xef)
        {
            numContinuations = 2;
            smallest = 0x800;
            character = lead & 0x0f;
        }
        else if (lead >= 0xf0 && lead <= 0xf4)
        {
            numContinuations = 3;
            smallest = 0x10000;
            character = lead & 0x07;
        }
        else
        {
            return replacementCharacter;
        }

        // The terminating zero is no continuation byte, so this never reads past it.
        for (int i = 0; i < numContinuations; ++i)
        {
            if (! isContinuation (*text))
                return replacementCharacter;

            character = (character << 6) | (*text++ & 0x3f);
        }

        // Overlong forms, surrogates and anything past U+10FFFF are not characters.
        if (character < smallest || character > 0x10ffff || (character >= 0xd800 && character <= 0xdfff))
            return replacementCharacter;

        return character;
    }
}

juce::String AlsaName::decode (const char* utf8)
{
    juce::String name;
    const auto* text = reinterpret_cast<const unsigned char*> (utf8);

    while (*text != 0)
        name += next (text);

    return name;
}
