// The Windows MIDI back end, run on Linux against a fake WinMM driver behind its table of
// functions: how drivers hand input buffers back, sends that complete, fail or never finish, and
// what a pulled-out device refuses. Every case runs against both stacks the driver can behave as,
// the classic one and Windows 11's in-box one, and the cases after the table each guard one way
// in which the in-box stack differs. The table's cases check the same things: nothing is lost that the
// queued buffers had room for, no wait goes beyond its deadline, no WinMM call is made inside a
// driver callback, no callback is held up by a lock taken across a stop or a reset, no header
// is freed or re-added while the driver holds it, and every handle ends as the case expects:
// closed, or left after refused closes, or left alone under a driver call that never returns.

#include "FakeWinMmDriver.h"
#include "FootswitchOnFakeWinMm.h"
#include "ReferenceProgramme.h"
#include "StationTestAccess.h"
#include "TemporaryAppDataFolder.h"
#include "WaitUntil.h"

#include "engine/FootswitchMessages.h"
#include "engine/HexText.h"
#include "engine/midi/winmm/WinMmAbandonedMemory.h"
#include "engine/midi/winmm/WinMmCaller.h"
#include "engine/midi/winmm/WinMmDeviceClose.h"
#include "engine/midi/winmm/WinMmInput.h"
#include "engine/midi/winmm/WinMmMidiDevices.h"
#include "engine/midi/winmm/WinMmOutput.h"
#include "engine/midi/winmm/WinMmText.h"
#include "engine/SetupLog.h"
#include "engine/Station.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <thread>

namespace juce
{
    // A failed check shows names and identifiers as text.
    void PrintTo (const String& text, std::ostream* stream)
    {
        *stream << '"' << text.toStdString() << '"';
    }

    void PrintTo (const StringArray& texts, std::ostream* stream)
    {
        *stream << "{ ";

        for (const auto& text : texts)
        {
            PrintTo (text, stream);
            *stream << " ";
        }

        *stream << "}";
    }
}

namespace
{
    using Bytes = FakeWinMmDriver::Bytes;
    using Handback = FakeWinMmDriver::Handback;
    using Completion = FakeWinMmDriver::Completion;
    using Closing = FakeWinMmDriver::Closing;
    using Stack = FakeWinMmDriver::Stack;

    const auto bothStacks = ::testing::Values (Stack::classic, Stack::inBox);

    std::string stackName (const ::testing::TestParamInfo<Stack>& param)
    {
        return FakeWinMmDriver::nameOf (param.param);
    }

    const juce::String portName = "Brenvo FS-4 MIDI 1";

    /** A SysEx message of that many bytes, F0 to F7, with data bytes of a pattern of its own. */
    Bytes sysEx (int size)
    {
        Bytes message { 0xf0 };

        for (int i = 1; i < size - 1; ++i)
            message.push_back ((juce::uint8) ((i * 7 + size) & 0x7f));

        message.push_back (0xf7);
        return message;
    }

    Bytes joined (const std::vector<Bytes>& messages)
    {
        Bytes all;

        for (const auto& message : messages)
            all.insert (all.end(), message.begin(), message.end());

        return all;
    }

    /** Each device as "name = identifier". */
    juce::StringArray listed (const juce::Array<juce::MidiDeviceInfo>& devices)
    {
        juce::StringArray lines;

        for (const auto& device : devices)
            lines.add (device.name + " = " + device.identifier);

        return lines;
    }

    double now()
    {
        return juce::Time::getMillisecondCounterHiRes();
    }

    /** What the input passes on, in order, and whether anything came after it was closed. */
    class RecordingReceiver final : public MidiDevices::Receiver
    {
    public:
        explicit RecordingReceiver (const juce::String& source = portName) : expectedSource (source) {}

        void receiveMidi (const juce::String& sourceId, const juce::MidiMessage& message) override
        {
            const std::lock_guard<std::mutex> sl (lock);
            EXPECT_EQ (sourceId, expectedSource);

            if (closed)
                ++afterClose;

            bytes.insert (bytes.end(), message.getRawData(), message.getRawData() + message.getRawDataSize());
        }

        void inputClosed()
        {
            const std::lock_guard<std::mutex> sl (lock);
            closed = true;
        }

        Bytes getBytes() const
        {
            const std::lock_guard<std::mutex> sl (lock);
            return bytes;
        }

        int getAfterClose() const
        {
            const std::lock_guard<std::mutex> sl (lock);
            return afterClose;
        }

    private:
        const juce::String expectedSource;
        mutable std::mutex lock;
        Bytes bytes;
        bool closed = false;
        int afterClose = 0;
    };

    /** The input and the output of portName, opened as the station opens a footswitch's, the
        input started.
    */
    struct FootswitchPorts
    {
        explicit FootswitchPorts (WinMmMidiDevices& devices)
            : input (devices.openInput (portName, receiver)),
              output (devices.openOutput (portName))
        {
            if (input != nullptr)
                input->start();
        }

        bool areOpen() const   { return input != nullptr && output != nullptr; }

        RecordingReceiver receiver;
        std::unique_ptr<MidiDevices::Input> input;
        std::unique_ptr<MidiDevices::Output> output;
    };

    /** What arrives on the input while it runs. */
    enum class Arrival
    {
        eachHandedBackAtOnce,   // Windows MIDI Services
        allFilledFirst,         // Wine
        callbacksLongAfterDone,
        moreThanTheBuffersHold,
        brokenOff,
        unfinishedWhenStopped,        // a SysEx still arriving when the input stops
        filledTheMomentEachIsAdded    // back from the driver's thread before midiInAddBuffer returns
    };

    /** What the device does when it is closed. */
    enum class Removal
    {
        none,
        pulledOut,            // before the sends: every later call refused, nothing given back
        resetKeepsBuffers,    // its reset gives nothing back, so its close is refused
        closeRefusedForAMoment,   // each device's closes refused for a while from the first try
        refillStuck           // the first buffer given back never returns from midiInAddBuffer
    };

    struct Case
    {
        const char* name;
        Arrival arrival;
        Completion completion;
        Removal removal;
        bool callbacksAfterClose;
        std::array<bool, 3> taken;   // what each of the three sends returns
        int sendsReachingDriver;   // a long message that cannot be prepared never gets there
        Closing inputClosing, outputClosing;
    };

    void PrintTo (const Case& c, std::ostream* stream)
    {
        *stream << c.name;
    }

    const Case cases[] = {
        { "WindowsMidiServicesHandsEachBufferBackWithItsCallbackInBetween",
          Arrival::eachHandedBackAtOnce, Completion::later, Removal::none, false, { true, true, true }, 3,
          Closing::closes, Closing::closes },
        { "WineMarksEveryBufferDoneBeforeTheFirstCallback",
          Arrival::allFilledFirst, Completion::atOnce, Removal::none, false, { true, true, true }, 3,
          Closing::closes, Closing::closes },
        { "CallbacksComeLongAfterTheBuffersWereDone",
          Arrival::callbacksLongAfterDone, Completion::later, Removal::none, false, { true, true, true }, 3,
          Closing::closes, Closing::closes },
        { "DataWithNoBufferQueuedIsDroppedAndWhatFollowsArrives",
          Arrival::moreThanTheBuffersHold, Completion::atOnce, Removal::none, false, { true, true, true }, 3,
          Closing::closes, Closing::closes },
        { "ABufferFilledAndHandedBackBeforeItsAddReturnsIsPassedOnAndAddedAgain",
          Arrival::filledTheMomentEachIsAdded, Completion::later, Removal::none, false, { true, true, true }, 3,
          Closing::closes, Closing::closes },
        { "ALongDataErrorDropsTheBrokenPieceAndTheBufferGoesBack",
          Arrival::brokenOff, Completion::later, Removal::none, false, { true, true, true }, 3,
          Closing::closes, Closing::closes },
        { "TheBufferAStopHandsBackPartlyFilledIsNotPassedOn",
          Arrival::unfinishedWhenStopped, Completion::atOnce, Removal::none, false, { true, true, true }, 3,
          Closing::closes, Closing::closes },
        { "ASendThatNeverCompletesFailsLaterSendsFailAtOnceAndTheResetBringsItBack",
          Arrival::eachHandedBackAtOnce, Completion::never, Removal::none, false, { false, false, false }, 1,
          Closing::closes, Closing::closes },
        { "AFailedMidiOutLongMsgIsReportedAndTheNextSendWorks",
          Arrival::eachHandedBackAtOnce, Completion::refusedOnce, Removal::none, false, { false, true, true }, 3,
          Closing::closes, Closing::closes },
        { "PulledOutStopResetAndCloseAreRefused",
          Arrival::allFilledFirst, Completion::atOnce, Removal::pulledOut, false, { false, false, false }, 1,
          Closing::refused, Closing::refused },
        { "CloseRefusedWhileTheBuffersArePending",
          Arrival::allFilledFirst, Completion::later, Removal::resetKeepsBuffers, false, { true, true, true }, 3,
          Closing::refused, Closing::closes },
        { "ACloseRefusedForAMomentIsTriedAgainAfterAPause",
          Arrival::allFilledFirst, Completion::later, Removal::closeRefusedForAMoment, false, { true, true, true }, 3,
          Closing::closesAtSecondTry, Closing::closesAtSecondTry },
        { "ARefillStuckInTheDriverKeepsEveryBufferAndLeavesTheDevice",
          Arrival::eachHandedBackAtOnce, Completion::later, Removal::refillStuck, false, { true, true, true }, 3,
          Closing::notTried, Closing::closes },
        { "CallbacksAfterCloseReachNothing",
          Arrival::allFilledFirst, Completion::later, Removal::none, true, { true, true, true }, 3,
          Closing::closes, Closing::closes },
    };

    // Room for scheduling on a busy machine (the sanitizer builds run many tests at once).
    constexpr double slackMs = 750;

    /** Plays the arrival on the driver; returns the messages the receiver must get, in order. */
    std::vector<Bytes> playArrival (Arrival arrival, FakeWinMmDriver& driver)
    {
        // Both of the footswitch's read replies, and a SysEx longer than one buffer: 7163 bytes in
        // all, which the queued buffers hold without one going back.
        const std::vector<Bytes> replies { sysEx (1173), sysEx (990), sysEx (5000) };

        switch (arrival)
        {
            case Arrival::eachHandedBackAtOnce:
                driver.receive (replies, Handback::eachAtOnce);
                return replies;

            case Arrival::allFilledFirst:
                driver.receive (replies, Handback::afterAllFilled);
                return replies;

            case Arrival::callbacksLongAfterDone:
                driver.receive (replies, Handback::longAfterFilled);
                return replies;

            case Arrival::moreThanTheBuffersHold:
            {
                // The replies, then short messages of a buffer each, fill every buffer; one more
                // message finds none and is dropped.
                auto filling = replies;
                int buffersUsed = 0;

                for (const auto& reply : replies)
                    buffersUsed += ((int) reply.size() + WinMmInput::bufferSize - 1) / WinMmInput::bufferSize;

                for (; buffersUsed < WinMmInput::numBuffers; ++buffersUsed)
                    filling.push_back (sysEx (100));

                const auto extra = sysEx (1000);
                auto arriving = filling;
                arriving.push_back (extra);
                driver.receive (arriving, Handback::afterAllFilled);
                EXPECT_EQ (driver.getDroppedBytes(), extra.size());

                EXPECT_TRUE (driver.waitUntilQueued (WinMmInput::numBuffers, 5000)) << "the buffers went back";
                const auto after = sysEx (600);
                driver.receive ({ after }, Handback::eachAtOnce);

                auto expected = filling;
                expected.push_back (after);
                return expected;
            }

            case Arrival::unfinishedWhenStopped:
            {
                // The start of a SysEx whose end never comes stays in the buffer being filled.
                const auto unfinished = sysEx (800);
                driver.receive (replies, Handback::eachAtOnce);
                EXPECT_TRUE (driver.waitUntilQueued (WinMmInput::numBuffers, 5000)) << "the buffers went back";
                driver.receive ({ Bytes (unfinished.begin(), unfinished.begin() + 300) }, Handback::eachAtOnce);
                return replies;
            }

            case Arrival::filledTheMomentEachIsAdded:
            {
                // More than the queued buffers hold waits in the driver: the first refill gets
                // every queued buffer filled, itself included, and each later one its own.
                std::vector<Bytes> waiting;

                for (int i = 0; i < WinMmInput::numBuffers + 16; ++i)
                    waiting.push_back (sysEx (600 + i));

                driver.fillEachBufferAsItIsAdded (waiting);

                // The buffer this hands back is the first refilled.
                const auto first = sysEx (100);
                driver.receive ({ first }, Handback::eachAtOnce);
                EXPECT_TRUE (driver.waitUntilNothingWaits (5000)) << "the refills stopped";

                waiting.insert (waiting.begin(), first);
                return waiting;
            }

            case Arrival::brokenOff:
            {
                const auto broken = sysEx (800);
                driver.receiveBrokenOff (Bytes (broken.begin(), broken.begin() + 500));
                EXPECT_TRUE (driver.waitUntilQueued (WinMmInput::numBuffers, 5000)) << "the broken-off buffer went back";
                driver.receive (replies, Handback::eachAtOnce);
                return replies;
            }
        }

        return {};
    }
}

class WinMmBackEndTest : public ::testing::TestWithParam<std::tuple<Case, Stack>>
{
};

TEST_P (WinMmBackEndTest, LosesNothingWaitsNoLongerThanItsDeadlineAndFreesNothingTheDriverHolds)
{
    const auto& [c, stack] = GetParam();

    FakeWinMmDriver driver (stack);
    driver.setInputs ({ { portName } });
    driver.setOutputs ({ { portName } });
    driver.setCompletion (c.completion);
    driver.expectClosing (c.inputClosing, c.outputClosing);

    WinMmMidiDevices devices (driver.api());
    RecordingReceiver receiver;

    auto input = devices.openInput (portName, receiver);
    auto output = devices.openOutput (portName);
    ASSERT_NE (input, nullptr);
    ASSERT_NE (output, nullptr);
    EXPECT_TRUE (driver.waitUntilQueued (WinMmInput::numBuffers, 0)) << "every buffer is queued before the start";
    input->start();

    if (c.removal == Removal::refillStuck)
        driver.blockNextAddBuffer();

    const auto expected = playArrival (c.arrival, driver);

    if (c.removal == Removal::refillStuck)
        EXPECT_TRUE (driver.waitUntilCallBlocked (5000)) << "the refill went into the driver";
    else if (c.removal == Removal::pulledOut)
        driver.pullOut();
    else if (c.removal == Removal::resetKeepsBuffers)
        driver.keepBuffersOnReset();
    else if (c.removal == Removal::closeRefusedForAMoment)
        driver.refuseClosesFor (WinMmDeviceClose::retryPauseMs / 2);

    // A probe, a SysEx of a read request's length and a note: the short one goes out on its own.
    const std::vector<Bytes> sends { sysEx (10), sysEx (300), { 0x90, 0x3c, 0x64 } };
    std::vector<Bytes> taken;

    for (size_t i = 0; i < sends.size(); ++i)
    {
        const auto start = now();
        EXPECT_EQ (output->sendMessageNow (juce::MidiMessage (sends[i].data(), (int) sends[i].size())), c.taken[i])
            << "send " << i;
        EXPECT_LE (now() - start, WinMmOutput::sendTimeoutMs ((int) sends[i].size()) + slackMs) << "send " << i;

        if (c.taken[i])
            taken.push_back (sends[i]);
    }

    EXPECT_EQ (driver.getSendCalls(), c.sendsReachingDriver);

    input->stop();
    auto start = now();
    input.reset();
    EXPECT_LE (now() - start, WinMmInput::closeTimeoutMs + slackMs) << "closing the input";
    receiver.inputClosed();

    start = now();
    output.reset();
    EXPECT_LE (now() - start, WinMmOutput::closeTimeoutMs + slackMs) << "closing the output";

    if (c.removal == Removal::refillStuck)
        driver.releaseBlockedCall();

    if (c.callbacksAfterClose)
        driver.callBackAfterClose();

    driver.finishThreads();

    EXPECT_EQ (receiver.getBytes(), joined (expected)) << "every byte the queued buffers held, in order";
    EXPECT_EQ (receiver.getAfterClose(), 0);
    EXPECT_EQ (driver.getSent(), taken);
    EXPECT_EQ (driver.getProblems().joinIntoString ("; "), juce::String());

    for (const auto* header : driver.getHeadersNotToFree())
        EXPECT_TRUE (WinMmAbandonedMemory::holds (header)) << "a header the driver may still use was freed";

    // A driver finishing late writes into them: in the sanitizer build a freed one shows.
    driver.touchHeldHeaders();
}

INSTANTIATE_TEST_SUITE_P (Drivers, WinMmBackEndTest, ::testing::Combine (::testing::ValuesIn (cases), bothStacks),
                          [] (const ::testing::TestParamInfo<std::tuple<Case, Stack>>& param)
                          {
                              return std::string (std::get<0> (param.param).name) + "On" + FakeWinMmDriver::nameOf (std::get<1> (param.param));
                          });

//==============================================================================
class WinMmDeviceList : public ::testing::TestWithParam<Stack>
{
};

INSTANTIATE_TEST_SUITE_P (Stacks, WinMmDeviceList, bothStacks, stackName);

TEST_P (WinMmDeviceList, NamesAndIdentifiersAsJuceGivesThemAndEachOpenUsesTheCurrentIndex)
{
    FakeWinMmDriver driver (GetParam());
    const juce::String path = "\\\\?\\usb#vid_1209&pid_4f54&mi_00#6&1d8e1f2&0&0000#{6994ad04-93ef-11d0-a3cc-00a0c9223196}\\global";
    const FakeWinMmDriver::Device broken ("Unplugging", {}, false);

    driver.setOutputs ({ { "Microsoft GS Wavetable Synth" }, { "Brenvo FS-4", path }, { "USB MIDI" }, broken,
                         { "USB MIDI" }, { "USB MIDI" } });
    driver.setInputs ({ { "Brenvo FS-4", path }, { "Brenvo FS-4", path }, { "Long", juce::String::repeatedString ("x", 600) } });

    WinMmMidiDevices devices (driver.api());

    // The device that cannot describe itself is left out; repeated names are numbered from the
    // second on, with "-2", "-3" (JUCE's StringArray::appendNumbersToDuplicates).
    EXPECT_EQ (listed (devices.getAvailableOutputs()),
               juce::StringArray ("Microsoft GS Wavetable Synth = Microsoft GS Wavetable Synth",
                                  "Brenvo FS-4 = " + path,
                                  "USB MIDI = USB MIDI",
                                  "USB MIDI-2 = USB MIDI-2",
                                  "USB MIDI-3 = USB MIDI-3"));

    // Names and interface paths are numbered apart; a path longer than JUCE's 512-unit buffer
    // is not taken, and the name stands in.
    EXPECT_EQ (listed (devices.getAvailableInputs()),
               juce::StringArray ("Brenvo FS-4 = " + path,
                                  "Brenvo FS-4-2 = " + path + "-2",
                                  "Long = Long"));

    // "USB MIDI-3" is device 5: the unlisted one counts among WinMM's indices.
    EXPECT_NE (devices.openOutput ("USB MIDI-3"), nullptr);

    // With the synthesizer gone, the same identifier is device 4.
    driver.setOutputs ({ { "Brenvo FS-4", path }, { "USB MIDI" }, broken, { "USB MIDI" }, { "USB MIDI" } });
    EXPECT_NE (devices.openOutput ("USB MIDI-3"), nullptr);

    RecordingReceiver receiver;
    EXPECT_NE (devices.openInput (path + "-2", receiver), nullptr);

    EXPECT_EQ (devices.openOutput ("USB MIDI-4"), nullptr);
    EXPECT_EQ (devices.openInput ("Brenvo FS-4", receiver), nullptr) << "a name is not the identifier of a device with a path";

    EXPECT_EQ (driver.getOpenedDevices(), (std::vector<std::uint32_t> { 5, 4, 1 }));
    EXPECT_EQ (driver.getProblems().joinIntoString ("; "), juce::String());
}

TEST_P (WinMmDeviceList, ADeviceThatMovedBetweenTheLookupAndTheOpenIsClosedAgain)
{
    for (const bool isInput : { true, false })
    {
        SCOPED_TRACE (isInput ? "input" : "output");

        FakeWinMmDriver driver (GetParam());
        const std::vector<FakeWinMmDriver::Device> ports { { "Synth" }, { portName } };
        driver.setInputs (ports);
        driver.setOutputs (ports);

        WinMmMidiDevices devices (driver.api());
        RecordingReceiver receiver;

        const auto open = [&]
        {
            return isInput ? devices.openInput (portName, receiver) != nullptr
                           : devices.openOutput (portName) != nullptr;
        };

        // Looked up at index 1, where the synthesizer is by the time it opens.
        driver.insertBeforeNextOpen (isInput, { "Arrived meanwhile" });
        EXPECT_FALSE (open()) << "the synthesizer was opened as the footswitch";

        // Looked up afresh, the footswitch is now at index 2.
        EXPECT_TRUE (open());

        EXPECT_EQ (driver.getOpenedDevices(), (std::vector<std::uint32_t> { 1, 2 }));
        EXPECT_EQ (driver.getProblems().joinIntoString ("; "), juce::String()) << "each closed at the first try";
    }
}

TEST_P (WinMmDeviceList, NamesAreReadWithinTheirUnitsAndUnpairedSurrogatesBecomeReplacementCharacters)
{
    // Text and single UTF-16 units, in order; the units may be surrogates.
    struct Piece
    {
        std::u16string text;
        char16_t unit = 0;
    };

    const auto units = [] (std::initializer_list<Piece> pieces)
    {
        std::u16string result;

        for (const auto& piece : pieces)
        {
            result.append (piece.text);

            if (piece.unit != 0)
                result.push_back (piece.unit);
        }

        return result;
    };

    // Text with no surrogates in it, as JUCE reads it.
    const auto plain = [] (const std::u16string& text)
    {
        return juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (text.c_str())));
    };

    const char16_t high = 0xd83c, low = 0xdfb8;   // the pair of U+1F3B8, a guitar
    const juce::juce_wchar guitar = 0x1f3b8, replacement = 0xfffd;
    const std::u16string thirtyOne = u"Brenvo FS-4 MIDI 1 with a long.";
    ASSERT_EQ (thirtyOne.size(), 31u);

    struct NameCase
    {
        const char* what;
        std::u16string units;       // as the driver writes them, with no zero added
        juce::String expected;
    };

    const auto with = [&] (const std::u16string& before, juce::juce_wchar c, const std::u16string& after)
    {
        return plain (before) + juce::String::charToString (c) + plain (after);
    };

    const NameCase nameCases[] = {
        { "all 32 units, the last a high surrogate", units ({ { thirtyOne, high } }), with (thirtyOne, replacement, u"") },
        { "a low surrogate alone",                   units ({ { u"A", low }, { u"B" } }), with (u"A", replacement, u"B") },
        { "a high surrogate before a letter",        units ({ { u"A", high }, { u"B" } }), with (u"A", replacement, u"B") },
        { "a pair",                                  units ({ { u"A", high }, { u"", low }, { u"B" } }), with (u"A", guitar, u"B") },
        { "a pair in the last two units",            units ({ { thirtyOne.substr (0, 30), high }, { u"", low } }), with (thirtyOne.substr (0, 30), guitar, u"") },
    };

    for (const auto& nameCase : nameCases)
    {
        SCOPED_TRACE (nameCase.what);
        ASSERT_LE (nameCase.units.size(), (size_t) WinMm::nameLength);

        FakeWinMmDriver driver (GetParam());
        FakeWinMmDriver::Device device ({});
        device.nameUnits = nameCase.units;
        driver.setOutputs ({ device });

        const auto listedDevices = WinMmMidiDevices (driver.api()).getAvailableOutputs();
        ASSERT_EQ (listedDevices.size(), 1);

        EXPECT_EQ (listedDevices[0].name, nameCase.expected);
        EXPECT_EQ (listedDevices[0].identifier, nameCase.expected);

        const auto utf8 = listedDevices[0].name.toStdString();
        EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (utf8.c_str(), (int) utf8.size())) << "valid UTF-8 for the log";
    }
}

TEST (WinMmDeviceName, IsReadWithinSzPnameWhateverFollowsIt)
{
    const std::u16string thirtyTwo = u"Brenvo FS-4 MIDI 1 with a longer";
    ASSERT_EQ (thirtyTwo.size(), (size_t) WinMm::nameLength);
    const char16_t high = 0xd83c, low = 0xdfb8;   // the pair of U+1F3B8, a guitar

    struct NameCase
    {
        const char* what;
        std::u16string field;        // all of szPname's units
        std::uint16_t after;         // the output's wTechnology, right after szPname
        juce::String expected;
    };

    const auto withJunk = [] (std::u16string text)
    {
        text.resize (WinMm::nameLength, u'?');
        return text;
    };

    const NameCase nameCases[] = {
        { "every unit a letter, no zero", thirtyTwo, u'x', "Brenvo FS-4 MIDI 1 with a longer" },
        { "a zero, then what the field held before", withJunk (std::u16string (u"FS-4") + u'\0'), u'x', "FS-4" },
        { "empty", withJunk (std::u16string (1, u'\0')), u'x', "" },
        { "a high surrogate last, a low one after the field", thirtyTwo.substr (0, 31) + high, low,
          juce::String ("Brenvo FS-4 MIDI 1 with a longe") + juce::String::charToString (0xfffd) },
        { "a pair in the last two units", thirtyTwo.substr (0, 30) + high + low, u'x',
          juce::String ("Brenvo FS-4 MIDI 1 with a long") + juce::String::charToString (0x1f3b8) },
    };

    for (const auto& nameCase : nameCases)
    {
        SCOPED_TRACE (nameCase.what);
        ASSERT_EQ (nameCase.field.size(), (size_t) WinMm::nameLength);

        WinMm::MidiOutCaps out {};
        std::copy (nameCase.field.begin(), nameCase.field.end(), out.szPname);
        out.wTechnology = nameCase.after;
        out.wVoices = out.wNotes = out.wChannelMask = u'x';
        EXPECT_EQ (WinMmText::deviceName (out), nameCase.expected);

        WinMm::MidiInCaps in {};
        std::copy (nameCase.field.begin(), nameCase.field.end(), in.szPname);
        in.dwSupport = nameCase.after | ((std::uint32_t) u'x' << 16);
        EXPECT_EQ (WinMmText::deviceName (in), nameCase.expected);
    }
}

class WinMmClosing : public ::testing::TestWithParam<Stack>
{
};

INSTANTIATE_TEST_SUITE_P (Stacks, WinMmClosing, bothStacks, stackName);

TEST_P (WinMmClosing, SeveralPulledOutInputsCloseWellWithinTheStationsStopDeadline)
{
    constexpr int numInputs = 6;

    FakeWinMmDriver driver (GetParam());
    std::vector<FakeWinMmDriver::Device> ports;

    for (int i = 1; i <= numInputs; ++i)
        ports.push_back ({ "Port " + juce::String (i) });

    driver.setInputs (ports);
    driver.expectClosing (Closing::refused, Closing::closes);

    WinMmMidiDevices devices (driver.api());
    RecordingReceiver receiver;
    std::vector<std::unique_ptr<MidiDevices::Input>> inputs;

    for (const auto& port : ports)
    {
        inputs.push_back (devices.openInput (port.name, receiver));
        ASSERT_NE (inputs.back(), nullptr);
        inputs.back()->start();
    }

    // Its buffers cannot come back from a device that refuses the reset: nothing waits for them.
    driver.pullOut();
    const auto start = now();

    for (auto& input : inputs)
        input->stop();

    inputs.clear();
    EXPECT_LT (now() - start, Station::stopTimeoutMs / 2);

    driver.finishThreads();
    EXPECT_EQ (driver.getProblems().joinIntoString ("; "), juce::String());

    for (const auto* header : driver.getHeadersNotToFree())
        EXPECT_TRUE (WinMmAbandonedMemory::holds (header)) << "a header the driver may still use was freed";
}

TEST_P (WinMmClosing, StartsAndStopsWhileTheDriversThreadCallsBackPassOnNothingAfterTheStop)
{
    const Bytes note { 0x90, 0x3c, 0x64 };

    FakeWinMmDriver driver (GetParam());
    driver.setInputs ({ { portName } });

    WinMmMidiDevices devices (driver.api());
    RecordingReceiver receiver;
    auto input = devices.openInput (portName, receiver);
    ASSERT_NE (input, nullptr);

    // The driver's thread calls back all along; under ThreadSanitizer, whatever of the input's
    // state its callbacks read without the input's lock shows as a race with the start or stop.
    driver.startSendingContinuously (0x643c90);

    for (int i = 0; i < 100; ++i)
    {
        input->start();
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
        input->stop();
        std::this_thread::sleep_for (std::chrono::microseconds (300));
    }

    const auto atLastStop = receiver.getBytes().size();
    std::this_thread::sleep_for (std::chrono::milliseconds (20));
    const auto callbacks = driver.stopSendingContinuously();
    const auto bytes = receiver.getBytes();

    input.reset();
    driver.finishThreads();

    EXPECT_GT (callbacks, 0);
    EXPECT_EQ (bytes.size(), atLastStop) << "passed on after the stop";

    // Notes and SysEx, each whole.
    const auto& sysEx = FakeWinMmDriver::continuousSysEx;
    size_t numSysEx = 0;

    for (size_t i = 0; i < bytes.size();)
    {
        const auto& expected = bytes[i] == 0xf0 ? sysEx : note;
        ASSERT_LE (i + expected.size(), bytes.size()) << i;
        ASSERT_EQ (Bytes (bytes.begin() + (std::ptrdiff_t) i, bytes.begin() + (std::ptrdiff_t) (i + expected.size())), expected) << i;
        numSysEx += bytes[i] == 0xf0 ? 1u : 0u;
        i += expected.size();
    }

    EXPECT_GT (numSysEx, 0u);

    EXPECT_EQ (driver.getProblems().joinIntoString ("; "), juce::String());
}

TEST_P (WinMmClosing, ADetachedInputPassesNothingOnEvenWhenStartedAgain)
{
    FakeWinMmDriver driver (GetParam());
    driver.setInputs ({ { portName } });

    WinMmMidiDevices devices (driver.api());
    RecordingReceiver receiver;
    auto input = devices.openInput (portName, receiver);
    ASSERT_NE (input, nullptr);
    input->start();

    driver.receive ({ sysEx (20) }, Handback::eachAtOnce);
    input->detachReceiver();

    // Short and long, while started, after a stop and a start again, and after the close.
    driver.receive ({ { 0x90, 0x3c, 0x64 }, sysEx (30) }, Handback::eachAtOnce);
    input->stop();
    input->start();
    driver.receive ({ { 0x90, 0x3c, 0x64 }, sysEx (40) }, Handback::eachAtOnce);
    input->stop();
    input.reset();
    driver.callBackAfterClose();
    driver.finishThreads();

    EXPECT_EQ (receiver.getBytes(), sysEx (20));
    EXPECT_EQ (driver.getProblems().joinIntoString ("; "), juce::String());
}

TEST (WinMmOutputTimeout, IsAboutASecondOrTheMessagesTimeAtMidiRate)
{
    EXPECT_EQ (WinMmOutput::sendTimeoutMs (10), 1000);
    EXPECT_EQ (WinMmOutput::sendTimeoutMs (3125), 1000);    // one second at 3125 bytes a second
    EXPECT_EQ (WinMmOutput::sendTimeoutMs (10000), 3200);
}

//==============================================================================
// One case for each way in which Windows 11's in-box stack differs, against both stacks.

class WinMmInBoxStack : public ::testing::TestWithParam<Stack>
{
};

INSTANTIATE_TEST_SUITE_P (Stacks, WinMmInBoxStack, bothStacks, stackName);

TEST_P (WinMmInBoxStack, AListedDeviceIsOpenedOnceTheStackKnowsItAndOneHeldElsewhereIsRefusedAtOnce)
{
    FakeWinMmDriver driver (GetParam());
    FakeWinMmDriver::Device held ("Held by a music program");
    held.heldByAnotherProgram = true;
    driver.setInputs ({ { portName }, held });
    driver.setOutputs ({ { portName }, held });

    WinMmMidiDevices devices (driver.api());
    RecordingReceiver receiver;

    // Nothing was listed before: the in-box stack knows no device until the open's own listing,
    // and then only once its list is built.
    auto start = now();
    EXPECT_NE (devices.openInput (portName, receiver), nullptr);
    EXPECT_NE (devices.openOutput (portName), nullptr);
    EXPECT_LE (now() - start, 2 * WinMmMidiDevices::openRetryTimeoutMs + slackMs);

    // The classic stack refuses a device another program holds, and that is final: no retry
    // keeps the station from telling the person. The in-box stack shares it.
    const auto sharesPorts = GetParam() == Stack::inBox;
    start = now();
    EXPECT_EQ (devices.openInput (held.name, receiver) != nullptr, sharesPorts);
    EXPECT_EQ (devices.openOutput (held.name) != nullptr, sharesPorts);
    EXPECT_LT (now() - start, WinMmMidiDevices::openRetryTimeoutMs / 2) << "waited for a refused device";

    EXPECT_EQ (driver.getProblems().joinIntoString ("; "), juce::String());
}

TEST_P (WinMmInBoxStack, ADeviceThatArrivesWhileTheListIsBuiltIsLookedUpAgainBeforeTheNextTry)
{
    const auto inBox = GetParam() == Stack::inBox;
    FakeWinMmDriver driver (GetParam());
    const std::vector<FakeWinMmDriver::Device> ports { { "Synth" }, { portName } };
    driver.setInputs (ports);
    driver.setOutputs (ports);

    // It comes first in the list while the in-box stack still refuses the open; the classic
    // stack refuses nothing, so there it never comes.
    driver.insertAtTheNextRefusedOpen (true, { "Arrived meanwhile" });
    driver.insertAtTheNextRefusedOpen (false, { "Arrived meanwhile" });

    WinMmMidiDevices devices (driver.api());
    RecordingReceiver receiver;
    EXPECT_NE (devices.openInput (portName, receiver), nullptr);
    EXPECT_NE (devices.openOutput (portName), nullptr);

    EXPECT_EQ (driver.getOpenedDevices(), inBox ? (std::vector<std::uint32_t> { 2, 2 }) : (std::vector<std::uint32_t> { 1, 1 }));
    EXPECT_EQ (driver.getProblems().joinIntoString ("; "), juce::String());
}

TEST_P (WinMmInBoxStack, BothRepliesArrivingAtUsbSpeedRightAfterTheStartFindABufferEveryTime)
{
    FakeWinMmDriver driver (GetParam());
    driver.setInputs ({ { portName } });

    WinMmMidiDevices devices (driver.api());
    RecordingReceiver receiver;
    auto input = devices.openInput (portName, receiver);
    ASSERT_NE (input, nullptr);
    input->start();

    // The two read replies, then the two of the read-back, as the footswitch sends them.
    const std::vector<Bytes> replies { sysEx (1173), sysEx (990), sysEx (1173), sysEx (990) };
    driver.receiveAtUsbSpeed (replies);

    input->stop();
    input.reset();
    driver.finishThreads();

    EXPECT_EQ (driver.getDroppedBytes(), 0u);
    EXPECT_EQ (receiver.getBytes(), joined (replies));
    EXPECT_EQ (driver.getProblems().joinIntoString ("; "), juce::String());
}

// What WinMmInput's numbers of buffers and their size stand for, where no callback can come in
// between to let the back end give buffers back: both read replies the moment the input
// starts, and then 4 ms of a USB-MIDI device's bytes in the in-box preview's 6-byte pieces.
TEST_P (WinMmInBoxStack, BurstsThatNoRefillCanInterruptFindEnoughBuffersQueuedBeforeTheStart)
{
    FakeWinMmDriver driver (GetParam());
    driver.setInputs ({ { portName } });

    WinMmMidiDevices devices (driver.api());
    RecordingReceiver receiver;
    auto input = devices.openInput (portName, receiver);
    ASSERT_NE (input, nullptr);

    const std::vector<Bytes> replies { sysEx (1173), sysEx (990) };
    driver.receiveOnStart (replies);
    input->start();
    ASSERT_TRUE (driver.waitUntilQueued (WinMmInput::numBuffers, 5000)) << "the buffers went back";

    driver.handBackSysExInPiecesOf (6);
    const auto pieces = sysEx (4 * (int) FakeWinMmDriver::bytesPerPacketFrame);
    driver.receive ({ pieces }, Handback::afterAllFilled);

    input->stop();
    input.reset();
    driver.finishThreads();

    EXPECT_EQ (driver.getDroppedBytes(), 0u);
    EXPECT_EQ (receiver.getBytes(), joined ({ replies[0], replies[1], pieces }));
    EXPECT_EQ (driver.getProblems().joinIntoString ("; "), juce::String());
}

TEST_P (WinMmInBoxStack, SixBytePiecesFromTwoDevicesReachTheStationWholeEachUnderItsOwnDevice)
{
    const juce::String first = "Brenvo FS-4", second = "Brenvo FS-4 #2";
    FakeWinMmDriver driver (GetParam());
    driver.setInputs ({ { first }, { second } });
    driver.handBackSysExInPiecesOf (6);

    WinMmMidiDevices devices (driver.api());
    Station station (devices);
    auto firstInput = devices.openInput (first, station);
    auto secondInput = devices.openInput (second, station);
    ASSERT_NE (firstInput, nullptr);
    ASSERT_NE (secondInput, nullptr);
    firstInput->start();
    secondInput->start();

    // Both footswitches answer at once, so that their pieces come in turn. Each frame waits
    // for its buffers: the refill's pace under load is not what this case is about.
    const auto firstReply = sysEx (1173), secondReply = sysEx (990);
    std::thread other ([&] { driver.receiveAsBuffersComeBack ({ secondReply }, second); });
    driver.receiveAsBuffersComeBack ({ firstReply }, first);
    other.join();

    firstInput->stop();
    secondInput->stop();
    firstInput.reset();
    secondInput.reset();
    driver.finishThreads();

    auto queued = StationTestAccess::queuedReplies (station);
    std::sort (queued.begin(), queued.end(), [] (const auto& a, const auto& b) { return a.sourceId < b.sourceId; });

    EXPECT_EQ (driver.getDroppedBytes(), 0u);
    EXPECT_EQ (queued, (std::vector<StationTestAccess::Queued> { { first, firstReply }, { second, secondReply } }));
    EXPECT_EQ (driver.getProblems().joinIntoString ("; "), juce::String());
}

TEST_P (WinMmInBoxStack, EveryHeaderGoesToTheDriverWithMidiHdrsWholeSize)
{
    // MIDIHDR of 64-bit Windows, packed: lpData, dwBufferLength, dwBytesRecorded, dwUser,
    // dwFlags, lpNext, reserved, dwOffset and dwReserved[8].
    constexpr std::uint32_t midiHdrSize = 8 + 4 + 4 + 8 + 4 + 8 + 8 + 4 + 8 * 8;
    EXPECT_EQ (WinMm::headerSize, midiHdrSize);

    FakeWinMmDriver driver (GetParam());
    driver.setInputs ({ { portName } });
    driver.setOutputs ({ { portName } });

    WinMmMidiDevices devices (driver.api());
    FootswitchPorts ports (devices);
    ASSERT_TRUE (ports.areOpen());

    const auto reply = sysEx (1173), request = sysEx (20);
    driver.receive ({ reply }, Handback::eachAtOnce);
    EXPECT_TRUE (ports.output->sendMessageNow (juce::MidiMessage (request.data(), (int) request.size())));

    ports.input->stop();
    ports.input.reset();
    ports.output.reset();
    driver.finishThreads();

    EXPECT_EQ (ports.receiver.getBytes(), reply);
    EXPECT_EQ (driver.getSent(), std::vector<Bytes> { request });
    EXPECT_EQ (driver.getProblems().joinIntoString ("; "), juce::String()) << "a header size other than MIDIHDR's";
}

TEST_P (WinMmInBoxStack, NoMessageLongerThan2048BytesGoesToTheDriverInOnePiece)
{
    // The longest SysEx that a build of the in-box stack still sent (microsoft/MIDI#605).
    EXPECT_EQ (WinMmOutput::largestLongMessage, 2048);

    // Every message of the program's fits, so that none is ever cut in two.
    std::vector<juce::String> catalogue { FootswitchMessages::probeMessage };

    for (auto* request : FootswitchMessages::readRequests)
        catalogue.push_back (request);

    for (const auto& message : FootswitchMessages::programmeMessages())
        catalogue.push_back (message);

    for (const auto& text : catalogue)
        EXPECT_LE (hexToBytes (text).size(), (size_t) WinMmOutput::largestLongMessage) << text;

    FakeWinMmDriver driver (GetParam());
    driver.setOutputs ({ { portName } });
    driver.refuseLongMessagesOverTheLimit();

    WinMmMidiDevices devices (driver.api());
    auto output = devices.openOutput (portName);
    ASSERT_NE (output, nullptr);

    // Longer ones go in pieces, in order: 2048 bytes in one, 2049 in two, 5000 in three.
    for (const auto& [size, pieces] : { std::pair { 2048, 1 }, std::pair { 2049, 2 }, std::pair { 5000, 3 } })
    {
        SCOPED_TRACE (size);
        const auto before = driver.getSent().size();
        const auto message = sysEx (size);
        EXPECT_TRUE (output->sendMessageNow (juce::MidiMessage (message.data(), size)));

        const auto sent = driver.getSent();
        const std::vector<Bytes> these (sent.begin() + (std::ptrdiff_t) before, sent.end());
        EXPECT_EQ ((int) these.size(), pieces);
        EXPECT_EQ (joined (these), message);

        for (const auto& piece : these)
            EXPECT_LE (piece.size(), 2048u);
    }

    output.reset();
    driver.finishThreads();
    EXPECT_EQ (driver.getProblems().joinIntoString ("; "), juce::String());
}

TEST_P (WinMmInBoxStack, TwoIdenticalFootswitchesSharingANameGetIdentifiersOfTheirOwn)
{
    // New-style names: the jack's own name, the same for two units of one model, and a third
    // device whose own name is what a number would make of it.
    const juce::String jack = "Brenvo FS-4 MIDI 1";
    const juce::String firstPath  = "\\\\?\\SWD#MMDEVAPI#MIDIU_KSA_8841_0_0#{6dc23320-ab33-4ce4-80d4-bbb3ebbf2814}";
    const juce::String secondPath = "\\\\?\\SWD#MMDEVAPI#MIDIU_KSA_8842_0_0#{6dc23320-ab33-4ce4-80d4-bbb3ebbf2814}";

    struct Listing
    {
        const char* what;
        std::vector<FakeWinMmDriver::Device> devices;
        juce::StringArray identifiers;
    };

    const Listing listings[] = {
        { "no interface paths", { { jack }, { jack }, { jack + "-2" } },
          { jack, jack + "-3", jack + "-2" } },
        { "interface paths of their own", { { jack, firstPath }, { jack, secondPath }, { jack + "-2" } },
          { firstPath, secondPath, jack + "-2" } },
    };

    for (const auto& listing : listings)
    {
        SCOPED_TRACE (listing.what);

        FakeWinMmDriver driver (GetParam());
        driver.setOutputs (listing.devices);
        WinMmMidiDevices devices (driver.api());

        juce::StringArray identifiers;

        for (const auto& device : devices.getAvailableOutputs())
            identifiers.add (device.identifier);

        EXPECT_EQ (identifiers, listing.identifiers);

        // Each identifier opens its own device.
        for (const auto& identifier : listing.identifiers)
            EXPECT_NE (devices.openOutput (identifier), nullptr) << identifier;

        EXPECT_EQ (driver.getOpenedDevices(), (std::vector<std::uint32_t> { 0, 1, 2 }));
        EXPECT_EQ (driver.getProblems().joinIntoString ("; "), juce::String());
    }
}

TEST_P (WinMmInBoxStack, TheStationSetsUpTheFootswitchThatAnotherProgramSendsToMeanwhile)
{
    const TemporaryAppDataFolder appData;
    const juce::String footswitchName = "Brenvo FS-4";
    const juce::String synth = "Microsoft GS Wavetable Synth";

    // The person's music software has the footswitch's port open, and sends it a note, a clock
    // and a device inquiry after each of the station's messages.
    FakeWinMmDriver::Device footswitchPort (footswitchName);
    footswitchPort.heldByAnotherProgram = true;
    footswitchPort.otherProgramSends = { { 0x90, 0x3c, 0x64 }, { 0xf8 }, { 0xf0, 0x7e, 0x7f, 0x06, 0x01, 0xf7 } };

    FakeWinMmDriver driver (GetParam());
    driver.setInputs ({ { footswitchName } });
    driver.setOutputs ({ { synth, "\\\\?\\SWD#MMDEVAPI#MicrosoftGSWavetableSynth#{6dc23320-ab33-4ce4-80d4-bbb3ebbf2814}" },
                        footswitchPort });

    FootswitchOnFakeWinMm footswitch (driver, footswitchName, footswitchName);

    {
        WinMmMidiDevices devices (driver.api());
        Station station (devices);

        if (GetParam() == Stack::classic)
        {
            // The port is the other program's alone: the person is asked to close it.
            EXPECT_FALSE (StationTestAccess::findFootswitch (station));
            EXPECT_TRUE (StationTestAccess::portOpenFailed (station));
        }
        else
        {
            ASSERT_TRUE (StationTestAccess::findFootswitch (station));
            EXPECT_FALSE (StationTestAccess::portOpenFailed (station));
            StationTestAccess::runSetup (station);
            EXPECT_EQ (station.getStatus().state, StationState::Ready);
        }

        StationTestAccess::closePorts (station);
    }

    driver.finishThreads();

    if (GetParam() == Stack::inBox)
    {
        EXPECT_EQ (footswitch.getMemory(), ReferenceProgramme::finalMemory());
    }

    // The system's synthesizer, listed by the in-box stack under its old name, is never opened.
    EXPECT_FALSE (driver.getOpenedOutputs().contains (synth));

    EXPECT_EQ (driver.getProblems().joinIntoString ("; "), juce::String());
}

//==============================================================================
// Calls that stay in the driver, as Windows 11's in-box stack's do on some machines: one case
// for each, against both stacks. Every call the station makes has a deadline; one that stays
// past it leaves its device as it is, and the station carries on.

class WinMmCallDeadline : public ::testing::TestWithParam<Stack>
{
};

INSTANTIATE_TEST_SUITE_P (Stacks, WinMmCallDeadline, bothStacks, stackName);

// microsoft/MIDI#831
TEST_P (WinMmCallDeadline, ASendToAPulledOutDeviceCostsItsDeadlineAtMostAndLaterOnesNothing)
{
    const auto inBox = GetParam() == Stack::inBox;
    const auto probe = sysEx (10);
    const Bytes note { 0x90, 0x3c, 0x64 };

    FakeWinMmDriver driver (GetParam());
    driver.setOutputs ({ { portName } });

    // The send that stayed in the driver leaves the output as it is, not even closed.
    driver.expectClosing (Closing::closes, inBox ? Closing::notTried : Closing::refused);

    WinMmMidiDevices devices (driver.api());
    auto output = devices.openOutput (portName);
    ASSERT_NE (output, nullptr);

    driver.pullOut();
    driver.blockSendsToRemovedDevices();

    auto start = now();
    EXPECT_FALSE (output->sendMessageNow (juce::MidiMessage (probe.data(), (int) probe.size())));
    EXPECT_LE (now() - start, WinMmOutput::sendTimeoutMs ((int) probe.size()) + slackMs);

    start = now();
    EXPECT_FALSE (output->sendMessageNow (juce::MidiMessage (note.data(), (int) note.size())));
    EXPECT_FALSE (output->sendMessageNow (juce::MidiMessage (probe.data(), (int) probe.size())));
    EXPECT_LE (now() - start, slackMs) << "later sends";

    // One send reached the driver: on the in-box stack the first, which stays there still; on
    // the classic one the note, refused at once, as neither SysEx got past its preparing.
    EXPECT_EQ (driver.getSendCalls() + driver.getCallsStaying(), 1);

    start = now();
    output.reset();
    EXPECT_LE (now() - start, WinMmDeviceClose::retryPauseMs + slackMs) << "closing";

    EXPECT_EQ (driver.getProblems().joinIntoString ("; "), juce::String());

    for (const auto* header : driver.getHeadersNotToFree())
        EXPECT_TRUE (WinMmAbandonedMemory::holds (header)) << "a header the driver may still use was freed";
}

// dosbox-staging#5000
TEST_P (WinMmCallDeadline, AFirstOpenThatTakesTenSecondsStillOpensTheDevice)
{
    FakeWinMmDriver driver (GetParam());
    driver.setInputs ({ { portName } });
    driver.setOutputs ({ { portName } });

    WinMmMidiDevices devices (driver.api());
    RecordingReceiver receiver;

    driver.makeNextOpenSlow();
    auto input = devices.openInput (portName, receiver);
    ASSERT_NE (input, nullptr);

    auto output = devices.openOutput (portName);
    ASSERT_NE (output, nullptr);

    input->start();
    driver.receive ({ sysEx (20) }, Handback::eachAtOnce);
    EXPECT_EQ (receiver.getBytes(), sysEx (20));

    input->stop();
    input.reset();
    output.reset();
    driver.finishThreads();
    EXPECT_EQ (driver.getProblems().joinIntoString ("; "), juce::String());
}

// microsoft/MIDI#1195
TEST_P (WinMmCallDeadline, ACloseThatNeverReturnsCostsItsDeadlineAndAStalledOpenEndsWhenTheThreadIsToldToStop)
{
    const auto inBox = GetParam() == Stack::inBox;

    FakeWinMmDriver driver (GetParam());
    driver.setInputs ({ { portName } });
    driver.setOutputs ({ { portName } });
    driver.expectClosing (inBox ? Closing::notTried : Closing::closes, inBox ? Closing::notTried : Closing::closes);

    WinMmMidiDevices devices (driver.api());
    FootswitchPorts ports (devices);
    ASSERT_TRUE (ports.areOpen());

    driver.stallOpensAndCloses();

    ports.input->stop();
    auto start = now();
    ports.input.reset();
    EXPECT_LE (now() - start, WinMmCaller::callTimeoutMs + slackMs) << "closing the input";

    start = now();
    ports.output.reset();
    EXPECT_LE (now() - start, WinMmCaller::callTimeoutMs + slackMs) << "closing the output";

    // An open of a thread that is asked to stop ends at once, as the station's does when the
    // window closes, and so does every open after it while the first stays in the driver.
    std::atomic<bool> opened { true };
    std::atomic<double> openTookMs { 0.0 };
    juce::WaitableEvent inside;

    struct Opener final : public juce::Thread
    {
        explicit Opener (std::function<void()> f) : juce::Thread ("Opener"), job (std::move (f)) {}
        void run() override   { job(); }
        std::function<void()> job;
    };

    Opener opener ([&]
    {
        inside.signal();
        const auto openStart = now();
        auto stalled = devices.openOutput (portName);
        auto next = devices.openInput (portName, ports.receiver);
        openTookMs = now() - openStart;
        opened = stalled != nullptr || next != nullptr;
    });

    opener.startThread();
    ASSERT_TRUE (inside.wait (5000));
    ASSERT_TRUE (waitUntil ([&] { return ! inBox || driver.getCallsStaying() > 0; }, 5000));

    start = now();
    EXPECT_TRUE (opener.stopThread (WinMmCaller::stoppingGraceMs + (int) slackMs));
    EXPECT_EQ (opened.load(), ! inBox);
    EXPECT_LE (now() - start, WinMmCaller::stoppingGraceMs + slackMs) << "the open after the stop request";

    if (! inBox)
    {
        EXPECT_LE (openTookMs.load(), slackMs);
    }

    EXPECT_EQ (driver.getProblems().joinIntoString ("; "), juce::String());
}

// microsoft/MIDI#1195, with several devices: once one close stays in the driver, where the
// others would wedge behind it, they are not tried, so that closing them all costs one deadline.
TEST_P (WinMmCallDeadline, SeveralDevicesWhoseClosesWouldStayInTheDriverCostOneDeadlineInAll)
{
    constexpr int numInputs = 6;
    const auto inBox = GetParam() == Stack::inBox;

    FakeWinMmDriver driver (GetParam());
    std::vector<FakeWinMmDriver::Device> ports;

    for (int i = 1; i <= numInputs; ++i)
        ports.push_back ({ "Port " + juce::String (i) });

    driver.setInputs (ports);
    driver.setOutputs (ports);
    driver.expectClosing (inBox ? Closing::notTried : Closing::closes, inBox ? Closing::notTried : Closing::closes);

    WinMmMidiDevices devices (driver.api());
    RecordingReceiver receiver;
    std::vector<std::unique_ptr<MidiDevices::Input>> inputs;
    std::vector<std::unique_ptr<MidiDevices::Output>> outputs;

    for (const auto& port : ports)
    {
        inputs.push_back (devices.openInput (port.name, receiver));
        outputs.push_back (devices.openOutput (port.name));
        ASSERT_NE (inputs.back(), nullptr);
        ASSERT_NE (outputs.back(), nullptr);
        inputs.back()->start();
    }

    driver.stallOpensAndCloses();
    const auto start = now();

    for (auto& input : inputs)
        input->stop();

    inputs.clear();
    outputs.clear();
    EXPECT_LE (now() - start, WinMmCaller::callTimeoutMs + slackMs);
    EXPECT_LE (driver.getCallsStaying(), 1);
    EXPECT_EQ (driver.getProblems().joinIntoString ("; "), juce::String());
}

// microsoft/MIDI#1157
TEST_P (WinMmCallDeadline, AfterARemovalThatLetsOnlyTheCloseThroughTheHeldBuffersAreNeverFreed)
{
    const auto inBox = GetParam() == Stack::inBox;

    FakeWinMmDriver driver (GetParam());
    driver.setInputs ({ { portName } });
    driver.setOutputs ({ { portName } });

    // The input's close is refused while the driver holds its buffers, which nothing brings
    // back; the output, holding nothing, closes on the in-box stack.
    driver.expectClosing (Closing::refused, inBox ? Closing::closes : Closing::refused);

    WinMmMidiDevices devices (driver.api());
    FootswitchPorts ports (devices);
    ASSERT_TRUE (ports.areOpen());

    driver.pullOut();
    driver.letOnlyClosesThroughAfterRemoval();

    const auto start = now();
    ports.input->stop();
    ports.input.reset();
    ports.output.reset();
    EXPECT_LT (now() - start, Station::stopTimeoutMs / 2);

    driver.finishThreads();
    EXPECT_EQ (driver.getProblems().joinIntoString ("; "), juce::String());
    EXPECT_EQ ((int) driver.getHeadersNotToFree().size(), WinMmInput::numBuffers);

    for (const auto* header : driver.getHeadersNotToFree())
        EXPECT_TRUE (WinMmAbandonedMemory::holds (header)) << "a header the driver may still use was freed";

    driver.touchHeldHeaders();
}

// microsoft/MIDI#831, through the station: the footswitch pulled out during the writes, every
// send staying 5 s in the driver on the in-box stack. Each attempt's reply time counts from
// the send, so the outcome comes as it would with sends that fail at once.
TEST_P (WinMmCallDeadline, AFootswitchPulledOutDuringTheWritesEndsInterruptedAReplyTimeAfterEachAttempt)
{
    const TemporaryAppDataFolder appData;
    const juce::String footswitchName = "Brenvo FS-4";

    FakeWinMmDriver driver (GetParam());
    driver.setInputs ({ { footswitchName } });
    driver.setOutputs ({ { footswitchName } });
    driver.expectClosing (Closing::refused, GetParam() == Stack::inBox ? Closing::notTried : Closing::refused);
    FootswitchOnFakeWinMm footswitch (driver, footswitchName, footswitchName);

    double pulledAt = 0, endedAt = 0;

    {
        WinMmMidiDevices devices (driver.api());
        Station station (devices);
        ASSERT_TRUE (StationTestAccess::findFootswitch (station));

        std::thread setup ([&] { StationTestAccess::runSetup (station); endedAt = now(); });

        // Pulled out once a few writes are in.
        const auto writing = waitUntil ([&] { return station.getStatus().progress >= 5.0f / 34.0f; }, 20000);
        driver.pullOut();
        driver.blockSendsToRemovedDevices();
        pulledAt = now();
        setup.join();
        ASSERT_TRUE (writing);

        const auto status = station.getStatus();
        EXPECT_EQ (status.state, StationState::Failed);
        EXPECT_EQ (status.title, "Setup was interrupted");
        EXPECT_TRUE (SetupLog::getFile().loadFileAsString().contains ("FAILED: no OK after write "));

        StationTestAccess::closePorts (station);
    }

    const auto allAttempts = Station::attemptsPerStep * Station::replyTimeoutMs
                              + (Station::attemptsPerStep - 1) * Station::retryPauseMs;
    EXPECT_LE (endedAt - pulledAt, allAttempts + slackMs) << "from the pull-out to the outcome";
    RecordProperty ("pullOutToOutcomeMs", juce::roundToInt (endedAt - pulledAt));

    driver.finishThreads();
    EXPECT_EQ (driver.getProblems().joinIntoString ("; "), juce::String());
}

// microsoft/MIDI#1195, as the window closes: the station's thread is inside an open that never
// returns, the input it opened before is started. The station ends well within the 5 s the
// program has, and what the driver still calls back with reaches nothing: in the sanitizer
// build, anything reaching the station that is gone shows as a use after free.
TEST_P (WinMmCallDeadline, TheWindowClosedWhileAnOpenStaysInTheDriverEndsTheStationInTime)
{
    const auto inBox = GetParam() == Stack::inBox;
    const TemporaryAppDataFolder appData;

    FakeWinMmDriver driver (GetParam());
    driver.setInputs ({ { portName } });
    driver.setOutputs ({ { portName } });

    // The input's close stays in the driver too, and leaves it as it is.
    driver.expectClosing (inBox ? Closing::notTried : Closing::closes, Closing::closes);
    driver.stallOpensAndCloses (1);

    WinMmMidiDevices devices (driver.api());
    auto station = std::make_unique<Station> (devices);
    station->start();

    if (inBox)
        ASSERT_TRUE (waitUntil ([&] { return driver.getCallsStaying() > 0; }, 20000));
    else
        ASSERT_TRUE (waitUntil ([&] { return driver.getOpenedOutputs().size() > 0; }, 20000));

    const auto start = now();
    station.reset();
    const auto closing = now() - start;
    EXPECT_LT (closing, Station::stopTimeoutMs) << "the station's thread ended of itself";
    RecordProperty ("closeRequestToEndMs", juce::roundToInt (closing));

    driver.callBackAfterClose();
    driver.receive ({ sysEx (20) }, Handback::eachAtOnce);
    driver.finishThreads();
    EXPECT_EQ (driver.getProblems().joinIntoString ("; "), juce::String());
}
