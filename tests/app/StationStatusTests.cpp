/*
 * Checks a station's status and its thread from before the start to the destruction, with devices
 * that offer nothing and count each call. The status is written through a test access class where
 * a test needs particular records, so that reading can be tried against a concurrent writer
 * without any setup running.
 */
#include "StationTestAccess.h"

#include "ui/JuceCompat.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
    /** Devices that count how often the station looks at them, and offer nothing. */
    struct CountingDevices final : public MidiDevices
    {
        juce::Array<juce::MidiDeviceInfo> getAvailableInputs() override   { ++listings; return {}; }
        juce::Array<juce::MidiDeviceInfo> getAvailableOutputs() override  { ++listings; return {}; }

        std::unique_ptr<Input> openInput (const juce::String&, Receiver&) override   { ++opens; return nullptr; }
        std::unique_ptr<Output> openOutput (const juce::String&) override             { ++opens; return nullptr; }

        // Atomic, since a started station may look for devices on its own thread.
        std::atomic<int> listings { 0 }, opens { 0 };
    };

    // Compares all four fields, so a title from one record with a detail from another matches
    // neither.
    bool sameStatus (const StationStatus& a, const StationStatus& b)
    {
        return a.state == b.state && a.title == b.title && a.detail == b.detail && JuceCompat::exactlyEqual (a.progress, b.progress);
    }
}

TEST (StationStatus, BeforeStartTheStationIsIdleAndTouchesNoDevice)
{
    CountingDevices devices;
    Station station (devices);

    const auto status = station.getStatus();
    EXPECT_EQ (status.state, StationState::Idle);
    EXPECT_EQ (status.title, "Plug in your footswitch");
    EXPECT_EQ (status.detail, "Connect it to this unit with a USB cable. Setup starts automatically.");
    EXPECT_EQ (status.progress, -1.0f);

    EXPECT_FALSE (station.isThreadRunning());
    EXPECT_EQ (devices.listings, 0);
    EXPECT_EQ (devices.opens, 0);
}

TEST (StationStatus, AReaderNeverSeesATornRecord)
{
    CountingDevices devices;
    Station station (devices);

    // The two records differ in every field, so any mixture of them equals neither and is counted
    // as torn.
    const StationStatus first  { StationState::Busy,   "Setting up your footswitch...", "Please don't unplug it.", 0.25f };
    const StationStatus second { StationState::Failed, "Setup was interrupted", "Unplug the footswitch and try again.", -1.0f };

    // Reads can come before the writer's first write; they find this record, which must not count
    // as torn.
    const auto initial = station.getStatus();
    std::atomic<bool> writing { true };

    std::thread writer ([&]
    {
        for (int i = 0; writing; ++i)
            StationTestAccess::setStatus (station, (i % 2) == 0 ? first : second);
    });

    int seenFirst = 0, seenSecond = 0, torn = 0;

    // On a busy machine the writer may not run at all during the first reads, so keep reading
    // until both records were seen, within a generous limit.
    const auto start = juce::Time::getMillisecondCounterHiRes();

    for (int reads = 0; reads < 200000 || seenFirst == 0 || seenSecond == 0; ++reads)
    {
        if (juce::Time::getMillisecondCounterHiRes() - start > 10000.0)
            break;

        const auto status = station.getStatus();

        if (sameStatus (status, first))         ++seenFirst;
        else if (sameStatus (status, second))   ++seenSecond;
        else if (! sameStatus (status, initial)) ++torn;
    }

    // The writer uses the station, the flag and both records by reference, so it has to end before
    // they go. A thread still joinable at its destruction would also end the whole program.
    writing = false;
    writer.join();

    EXPECT_EQ (torn, 0);
    EXPECT_GT (seenFirst, 0);
    EXPECT_GT (seenSecond, 0);
}

TEST (StationStatus, StartingTwiceKeepsTheOneThread)
{
    CountingDevices devices;
    Station station (devices);

    station.start();
    ASSERT_TRUE (station.isThreadRunning());
    // A second thread in place of the first would still count as running; the changed id would
    // give it away.
    const auto threadId = station.getThreadId();

    station.start();
    EXPECT_TRUE (station.isThreadRunning());
    EXPECT_EQ (station.getThreadId(), threadId);
}

TEST (StationStatus, DestroyingAStationThatNeverStartedReturnsAtOnce)
{
    CountingDevices devices;
    const auto startTime = juce::Time::getMillisecondCounterHiRes();

    {
        // Built and destroyed within this block, so the clock reading after it covers the
        // destructor.
        Station station (devices);
    }

    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - startTime, 100.0);
    EXPECT_EQ (devices.listings, 0);
    EXPECT_EQ (devices.opens, 0);
}
