/*
 * Builds the seeds from catalogue texts and a few handwritten byte strings, with one function for
 * each check. The SysEx assembly seeds start as lists of steps, mostly cut up by inPieces, and
 * SysExScript::write turns each list into bytes at the end. The other two functions share
 * catalogueTexts: the hex seeds keep the texts as characters, the setting data seeds decode them
 * with hexToBytes first.
 */
#include "FuzzSeeds.h"
#include "SysExScript.h"

#include "engine/FootswitchMessages.h"
#include "engine/HexText.h"

namespace
{
    using Seed = FuzzSeeds::Seed;

    juce::StringArray catalogueTexts()
    {
        juce::StringArray texts { FootswitchMessages::probeMessage, FootswitchMessages::probeReplyPrefix,
                                  FootswitchMessages::readRequests[0], FootswitchMessages::readRequests[1],
                                  FootswitchMessages::readReplyPrefix, FootswitchMessages::writeAckPrefix };
        texts.addArray (FootswitchMessages::programmeMessages());
        texts.addArray (FootswitchMessages::expectedReplies());
        // The comparison minds case, so texts that differ only in capitals both stay.
        texts.removeDuplicates (false);
        return texts;
    }

    Seed toSeed (const juce::String& text)
    {
        const auto utf8 = text.toUTF8();
        // sizeInBytes counts the terminating zero, which must not become part of the seed.
        return Seed (utf8.getAddress(), utf8.getAddress() + utf8.sizeInBytes() - 1);
    }

    /** A message cut into pieces of about equal size on one input, optionally with another
        message delivered between the pieces.
    */
    std::vector<SysExScript::Step> inPieces (int input, const Bytes& message, size_t numPieces,
                                             const Bytes& between = {})
    {
        std::vector<SysExScript::Step> steps;
        size_t start = 0;

        for (size_t piece = 0; piece < numPieces; ++piece)
        {
            // Computing each end from the whole size spreads the rounding and makes the last piece
            // end exactly at the message's end: 8 bytes in 3 pieces end at 2, 5 and 8.
            const auto end = message.size() * (piece + 1) / numPieces;

            if (piece > 0 && ! between.empty())
                steps.push_back ({ false, input, between });

            steps.push_back ({ false, input, Bytes (message.begin() + (std::ptrdiff_t) start,
                                                    message.begin() + (std::ptrdiff_t) end) });
            start = end;
        }

        return steps;
    }

    /** Enough pieces that none is longer than a script allows. */
    size_t piecesFor (const Bytes& message)
    {
        return (message.size() + SysExScript::maxPieceSize - 1) / SysExScript::maxPieceSize;
    }

    void append (std::vector<SysExScript::Step>& script, const std::vector<SysExScript::Step>& steps)
    {
        script.insert (script.end(), steps.begin(), steps.end());
    }
}

std::vector<Seed> FuzzSeeds::forSysExAssembly()
{
    const Bytes probeAnswer { 0xf0, 0x00, 0x32, 0x45, 0x00, 0x00, 0x00, 0x41, 0x46, 0x53, 0x2d, 0x34,
                              0x00, 0x01, 0x00, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xf7 };
    const Bytes acknowledgement { 0xf0, 0x00, 0x32, 0x01, 0x08, 0x00, 0x00, 0xf7 };
    const Bytes clock { 0xf8 };
    const Bytes noteOn { 0x90, 0x3c, 0x64 };
    const auto reply = hexToBytes (FootswitchMessages::expectedReplies()[1]);
    const auto write = hexToBytes (FootswitchMessages::programmeMessages()[2]);

    std::vector<std::vector<SysExScript::Step>> scripts;

    scripts.push_back ({ { false, 0, probeAnswer } });
    scripts.push_back (inPieces (1, reply, piecesFor (reply)));
    // A clock byte is real-time, so it may fall inside a message without ending it; the
    // acknowledgement still has to come out whole.
    scripts.push_back (inPieces (0, acknowledgement, 3, clock));

    // Pieces of two messages taking turns on two inputs, and noise on a third.
    {
        auto first = inPieces (0, reply, piecesFor (reply));
        auto second = inPieces (1, write, piecesFor (write));
        std::vector<SysExScript::Step> script;

        // The longer message sets the number of rounds. The note stays on input 2, because a
        // status byte such as 0x90 on input 0 or 1 would end the message unfinished there.
        for (size_t i = 0; i < juce::jmax (first.size(), second.size()); ++i)
        {
            if (i < first.size())   script.push_back (first[i]);
            if (i < second.size())  script.push_back (second[i]);
            script.push_back ({ false, 2, noteOn });
        }

        scripts.push_back (script);
    }

    // An unfinished message dropped by a new start; a stray end; the queue emptied midway.
    {
        std::vector<SysExScript::Step> script { { false, 0, { 0xf0, 0x00, 0x32, 0x0d, 0x49, 0x01 } },
                                                { false, 1, { 0x05, 0xf7 } } };
        // The F0 that opens this message replaces the six bytes still waiting on input 0.
        append (script, inPieces (0, acknowledgement, 2));
        script.push_back ({ true, 0, {} });
        // This message stays open on input 2 while input 0 delivers a whole one, so F0 7D 01 F7 is
        // completed second and queues behind the probe answer.
        script.push_back ({ false, 2, { 0xf0, 0x7d } });
        append (script, inPieces (0, probeAnswer, 4));
        script.push_back ({ false, 2, { 0x01, 0xf7 } });
        scripts.push_back (script);
    }

    std::vector<Seed> seeds;

    for (const auto& script : scripts)
        seeds.push_back (SysExScript::write (script));

    return seeds;
}

std::vector<Seed> FuzzSeeds::forHexToBytes()
{
    std::vector<Seed> seeds;

    for (const auto& text : catalogueTexts())
        seeds.push_back (toSeed (text));

    seeds.push_back (toSeed ("f0 00 32 45 00 00 00 40 7f f7"));
    seeds.push_back (toSeed ("F0003245000000407FF7"));
    // Only blanks are removed before pairing, so the tab takes a place and shifts the pairs after
    // it: tab and 0 give 00, and the final 7 is left unpaired.
    seeds.push_back (toSeed ("f0003245\t000000407ff7"));
    // The literal is split because \xa9 would otherwise take in the digits 32. The accented letter
    // pairs with 3, giving F0 03 with the 2 dropped.
    seeds.push_back (toSeed (juce::String (juce::CharPointer_UTF8 ("f0\xc3\xa9" "32"))));
    return seeds;
}

std::vector<Seed> FuzzSeeds::forSettingData()
{
    std::vector<Seed> seeds;

    for (const auto& text : catalogueTexts())
    {
        const auto bytes = hexToBytes (text);

        // Shorter messages decode to no entries.
        if (bytes.size() >= 20)
            seeds.emplace_back (bytes.begin(), bytes.end());
    }

    // Replies cut short, as truncated answers arrive: the first bytes, then F7.
    for (const auto& text : FootswitchMessages::expectedReplies())
    {
        auto bytes = hexToBytes (text);

        // The decoder reads length - 19 payload bytes of 7 bits: 20 gives 7 bits and no entry, 21
        // gives 14 bits and one entry, 100 gives 567 bits and at most 70 entries.
        for (const size_t length : { (size_t) 20, (size_t) 21, (size_t) 100 })
        {
            // Takes length - 1 bytes to leave room for the F7, so each reply must have at least 99
            // bytes.
            Seed cut (bytes.begin(), bytes.begin() + (std::ptrdiff_t) length - 1);
            cut.push_back (0xf7);
            seeds.push_back (cut);
        }
    }

    return seeds;
}
