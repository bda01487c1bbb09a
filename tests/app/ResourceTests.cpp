/*
 * Compares the logo built into the program with the PNG in the source tree, and checks how the
 * generated lookup answers names it does not hold. The data is found by a hash of the name, the
 * original file name by comparing text, so a name with the same hash gets different answers from
 * the two.
 */
#include <BinaryData.h>

#include <gtest/gtest.h>

#include <juce_graphics/juce_graphics.h>

namespace
{
    // A read that fails leaves the block empty, which the caller's size check catches.
    juce::MemoryBlock logoFileContent()
    {
        juce::MemoryBlock block;
        juce::File (FOOTSWITCH_SOURCE_DIR).getChildFile ("resources/brenvo_logo.png").loadFileAsData (block);
        return block;
    }

    // The lookup's hash: h = h * 31 + c over the name's bytes taken as signed chars, wrapping.
    juce::uint32 nameHash (const char* name)
    {
        juce::uint32 h = 0;

        while (*name != 0)
            h = 31 * h + (juce::uint32) (signed char) *name++;

        return h;
    }
}

TEST (Resources, TheLogoIsEmbeddedUnderItsName)
{
    const auto file = logoFileContent();
    ASSERT_GT (file.getSize(), 8u);

    int size = -1;
    const auto* data = BinaryData::getNamedResource ("brenvo_logo_png", size);

    ASSERT_NE (data, nullptr);
    EXPECT_EQ ((size_t) size, file.getSize());
    EXPECT_EQ (juce::MemoryBlock (data, (size_t) size), file);

    const juce::uint8 pngSignature[] = { 0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a };
    EXPECT_EQ (std::memcmp (data, pngSignature, sizeof (pngSignature)), 0);

    const auto image = juce::ImageFileFormat::loadFrom (data, (size_t) size);
    EXPECT_EQ (image.getWidth(), 500);
    EXPECT_EQ (image.getHeight(), 114);
    EXPECT_TRUE (image.hasAlphaChannel());

    ASSERT_EQ (BinaryData::namedResourceListSize, 1);
    EXPECT_STREQ (BinaryData::namedResourceList[0], "brenvo_logo_png");
    EXPECT_STREQ (BinaryData::getNamedResourceOriginalFilename ("brenvo_logo_png"), "brenvo_logo.png");
}

TEST (Resources, OtherNamesFindNothing)
{
    for (const char* name : { (const char*) nullptr, "", "brenvo_logo", "brenvo_logo.png", "BRENVO_LOGO_PNG" })
    {
        // Starts at a value other than zero, so that the zero expected below must have been
        // written by the failed lookup.
        int size = -1;
        EXPECT_EQ (BinaryData::getNamedResource (name, size), nullptr) << (name != nullptr ? name : "(null)");
        EXPECT_EQ (size, 0);

        if (name != nullptr)
        {
            EXPECT_EQ (BinaryData::getNamedResourceOriginalFilename (name), nullptr) << name;
        }
    }
}

TEST (Resources, TheLookupComparesOnlyTheNameHash)
{
    // Raising the last-but-one character by one and lowering the last by 31 keeps h * 31 + c.
    const char* twin = "brenvo_logo_poH";
    // 'n' becomes 'o' and 'g' becomes 'H': 110 * 31 + 103 and 111 * 31 + 72 are both 3513, and the
    // characters before them are the same.
    ASSERT_EQ (nameHash (twin), nameHash ("brenvo_logo_png"));

    int size = 0;
    EXPECT_NE (BinaryData::getNamedResource (twin, size), nullptr);
    EXPECT_GT (size, 0);
    EXPECT_EQ (BinaryData::getNamedResourceOriginalFilename (twin), nullptr);
}
