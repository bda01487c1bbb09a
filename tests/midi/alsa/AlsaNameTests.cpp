// Names of sequencer clients and ports, which ALSA keeps as UTF-8, as the program shows and logs
// them; and the identifiers the Linux back end gives their ports.

#include "engine/midi/alsa/AlsaMidiDevices.h"
#include "engine/midi/alsa/AlsaName.h"

#include <gtest/gtest.h>

namespace
{
    /** The text of these code points, built without any UTF-8 decoding. */
    juce::String codePoints (const char32_t* text)
    {
        return juce::String (juce::CharPointer_UTF32 (reinterpret_cast<const juce::juce_wchar*> (text)));
    }
}

TEST (AlsaName, DecodesUtf8WholeAndMarksBrokenSequences)
{
    struct Case
    {
        const char* what;
        const char* utf8;
        const char32_t* expected;
    };

    const Case cases[] = {
        { "ASCII",                         "Brenvo FS-4 MIDI 1",                     U"Brenvo FS-4 MIDI 1" },
        { "two-byte letters",              "Brenvo Fu\xc3\x9fschalter MIDI 1",       U"Brenvo Fu\u00dfschalter MIDI 1" },
        { "three-byte letters",            "\xe3\x83\xa4\xe3\x83\x9e\xe3\x83\x8f",   U"\u30e4\u30de\u30cf" },
        { "a four-byte character",         "Keys \xf0\x9f\x8e\xb9",                  U"Keys \U0001f3b9" },
        { "empty",                         "",                                       U"" },
        { "a two-byte letter cut in half", "Brenvo Fu\xc3",                          U"Brenvo Fu\ufffd" },
        { "a four-byte character cut",     "Keys \xf0\x9f\x8e",                      U"Keys \ufffd" },
        { "Latin-1, not UTF-8",            "Fu\xdfschalter",                         U"Fu\ufffdschalter" },
        { "a continuation byte alone",     "a\x80z",                                 U"a\ufffdz" },
        { "an overlong form",              "a\xe0\x80\xafz",                         U"a\ufffdz" },
        { "a surrogate",                   "a\xed\xa0\x80z",                         U"a\ufffdz" },
        { "past U+10FFFF",                 "a\xf4\x90\x80\x80z",                     U"a\ufffdz" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (AlsaName::decode (c.utf8), codePoints (c.expected)) << c.what;
}

TEST (AlsaName, AValidNameKeepsItsExactBytes)
{
    const char* name = "Brenvo Fu\xc3\x9fschalter MIDI 1";
    EXPECT_EQ (AlsaName::decode (name).toStdString(), std::string (name));
}

TEST (AlsaMidiDevices, IdentifiesAPortAsClientDashPort)
{
    // The form JUCE 7 gives them on Linux, which the log and the station's list checks expect.
    EXPECT_EQ (AlsaMidiDevices::identifierFor ({ 20, 0 }), "20-0");
    EXPECT_EQ (AlsaMidiDevices::identifierFor ({ 128, 1 }), "128-1");
}
