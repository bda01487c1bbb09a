#include "Station.h"

#include "JuceMidiDevices.h"
#include "SetupLog.h"

namespace
{
    namespace Text
    {
        const char* const plugInTitle   = "Plug in your footswitch";
        const char* const connectDetail = "Connect it to this unit with a USB cable. Setup starts automatically.";
    }

    MidiDevices& systemMidiDevices()
    {
        static JuceMidiDevices devices;
        return devices;
    }
}

//==============================================================================
Station::Station() : Station (systemMidiDevices())
{
}

Station::Station (MidiDevices& devicesToUse)
    : juce::Thread ("FootswitchStation"),
      devices (devicesToUse)
{
    setStatus (StationState::Idle, Text::plugInTitle, Text::connectDetail, -1.0f);
}

Station::~Station()
{
    stopThread (stopTimeoutMs);
    closePorts();
}

//==============================================================================
StationStatus Station::getStatus() const
{
    const juce::ScopedLock sl (statusLock);
    return status;
}

void Station::setStatus (StationState state, const juce::String& title, const juce::String& detail, float progress)
{
    const juce::ScopedLock sl (statusLock);
    status = { state, title, detail, progress };
}

void Station::start()
{
    if (! isThreadRunning())
        startThread();
}

void Station::appendLog (const juce::String& message)
{
    SetupLog::append (message);
}

//==============================================================================
void Station::run()
{
    while (! threadShouldExit())
        wait (-1);
}

//==============================================================================
void Station::clearReplies()
{
    const juce::ScopedLock sl (replyLock);
    replies.clear();
    partialMessages.clear();
}

void Station::closePorts()
{
    // Every input is stopped before any is destroyed, so no callback runs into a closed port.
    for (auto& input : openInputs)
        input->stop();

    openInputs.clear();
    output.reset();
    footswitchOutputId.clear();
    footswitchInputId.clear();
    clearReplies();
}
