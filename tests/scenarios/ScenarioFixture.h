#pragma once

#include "ReferenceProgramme.h"
#include "SimulatedFootswitch.h"
#include "SimulatedMidiDevices.h"
#include "StatusRecorder.h"
#include "TemporaryAppDataFolder.h"
#include "WaitUntil.h"

#include "engine/SetupLog.h"

#include <gtest/gtest.h>

/**
    A computer with simulated MIDI ports and a running station, watched as the screen watches it.
    Members are declared so that the station goes before the devices it uses.
*/
class ScenarioFixture : public ::testing::Test
{
protected:
    static constexpr const char* plugInTitle    = "Plug in your footswitch";
    static constexpr const char* connectDetail  = "Connect it to this unit with a USB cable. Setup starts automatically.";
    static constexpr const char* closeAppsDetail = "If it's already plugged in, close Brenvo Suite, Gig Performer and any other music apps, then wait a few seconds.";
    static constexpr const char* replugDetail   = "Unplug the footswitch, plug it back in with the USB cable and wait a few seconds.";
    static constexpr const char* dontUnplug     = "Please don't unplug it.";

    SimulatedFootswitch& plugInFootswitch (const juce::String& name = "Brenvo FS-4 MIDI 1")
    {
        footswitch = std::make_unique<SimulatedFootswitch> (devices, name);
        footswitchName = name;
        return *footswitch;
    }

    /** Another footswitch, of another name, beside the first. */
    SimulatedFootswitch& plugInSecondFootswitch (const juce::String& name = "Brenvo FS-4 MIDI 2")
    {
        secondFootswitch = std::make_unique<SimulatedFootswitch> (devices, name);
        return *secondFootswitch;
    }

    void startStation()
    {
        station = std::make_unique<Station> (devices);
        recorder = std::make_unique<StatusRecorder> (*station);
        startTimeMs = juce::Time::getMillisecondCounterHiRes();
        station->start();
    }

    /** Destroys the station as closing the window does, and returns how long that took. */
    double closeStation()
    {
        recorder.reset();
        const auto start = juce::Time::getMillisecondCounterHiRes();
        station.reset();
        return juce::Time::getMillisecondCounterHiRes() - start;
    }

    StationStatus status() const   { return station->getStatus(); }

    bool waitForState (StationState state, int timeoutMs)
    {
        return waitUntil ([&] { return status().state == state; }, timeoutMs);
    }

    bool waitForStatus (StationState state, const juce::String& title, const juce::String& detail, int timeoutMs)
    {
        return waitUntil ([&]
        {
            const auto s = status();
            return s.state == state && s.title == title && s.detail == detail;
        }, timeoutMs);
    }

    /** The log's messages, without their time stamps. */
    juce::StringArray logMessages() const
    {
        juce::StringArray messages;
        const auto content = SetupLog::getFile().loadFileAsString();

        for (auto& line : juce::StringArray::fromTokens (content, "\r\n", {}))
            if (line.isNotEmpty())
                messages.add (line.substring (21));

        return messages;
    }

    /** How many times the station has opened a port, as the devices recorded it. */
    int timesOpened (const juce::String& identifier) const
    {
        int count = 0;

        for (auto& event : devices.getPortEvents())
            if (event == "open " + identifier)
                ++count;

        return count;
    }

    TemporaryAppDataFolder appData;
    SimulatedMidiDevices devices;
    std::unique_ptr<SimulatedFootswitch> footswitch, secondFootswitch;
    juce::String footswitchName;
    std::unique_ptr<Station> station;
    std::unique_ptr<StatusRecorder> recorder;
    double startTimeMs = 0;
};
