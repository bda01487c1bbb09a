/*
 * Checks hexToBytes with a table of texts and the bytes they must give, then by turning the 256
 * byte values into text and back. The label of a row is traced, so a failure names its case.
 */
#include <gtest/gtest.h>

#include "engine/HexText.h"

namespace
{
    struct HexCase
    {
        const char* what;
        juce::String text;
        Bytes expected;
    };
}

TEST (MessagesHexText, TurnsTextIntoBytesPairByPair)
{
    // Only blanks are removed before pairing; another character keeps its place and counts as 0.
    // In "0a\t1b2c" the pairs are 0a, tab with 1, and b2; the last c has no partner, which leaves
    // 0a, 01, b2.
    const HexCase cases[] =
    {
        { "lowercase message",             "f0003245000000407ff7",  { 0xf0, 0x00, 0x32, 0x45, 0x00, 0x00, 0x00, 0x40, 0x7f, 0xf7 } },
        { "blanks between pairs",          "f0 00 32 0d",           { 0xf0, 0x00, 0x32, 0x0d } },
        { "blanks removed before pairing", " f 00 3 2 1",           { 0xf0, 0x03, 0x21 } },
        { "upper and mixed case",          "F0 0D aB Cd",           { 0xf0, 0x0d, 0xab, 0xcd } },
        { "unpaired last digit dropped",   "f0a",                   { 0xf0 } },
        { "empty",                         "",                      {} },
        { "one digit",                     "7",                     {} },
        { "only blanks",                   "   ",                   {} },
        { "one digit among blanks",        " 7 ",                   {} },
        { "pair without hex digits",       "zz",                    { 0x00 } },
        { "digit then other character",    "7g",                    { 0x07 } },
        { "other character then digit",   "-c",                    { 0x0c } },
        { "tab shifts the pairing",        "0a\t1b2c",              { 0x0a, 0x01, 0xb2 } },
        { "line break shifts the pairing", "0a\n1b2c",              { 0x0a, 0x01, 0xb2 } },
        { "carriage return and line feed", "0a\r\n1b",              { 0x0a, 0x00, 0x1b } },
        { "characters, not UTF-8 bytes",   juce::String (juce::CharPointer_UTF8 ("\xc3\xa9" "12")), { 0x01 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (hexToBytes (c.text), c.expected);
    }
}

TEST (MessagesHexText, BytesTurnedIntoTextComeBackUnchanged)
{
    Bytes everyValue;

    // An int counts here, since a juce::uint8 would wrap from 255 to 0 and never reach 256.
    for (int value = 0; value < 256; ++value)
        everyValue.push_back ((juce::uint8) value);

    const auto text = juce::String::toHexString (everyValue.data(), (int) everyValue.size(), 0);

    // Two digits for each value: small ones keep their leading zero, and group size 0 adds no
    // blanks.
    EXPECT_EQ (text.length(), 512);
    EXPECT_EQ (hexToBytes (text), everyValue);
}
