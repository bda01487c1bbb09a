#include "Station.h"

#include "DataMessage.h"
#include "FootswitchMessages.h"
#include "SetupLog.h"
#include "midi/SystemMidiDevices.h"

namespace
{
    namespace Text
    {
        const char* const plugInTitle          = "Plug in your footswitch";
        const char* const connectDetail        = "Connect it to this unit with a USB cable. Setup starts automatically.";
        const char* const closeOtherAppsDetail = "If it's already plugged in, close Brenvo Suite, Gig Performer and any "
                                                 "other music apps, then wait a few seconds.";

        const char* const checkingTitle        = "Checking your footswitch...";
        const char* const settingUpTitle       = "Setting up your footswitch...";
        const char* const verifyingTitle       = "Checking the new settings...";
        const char* const dontUnplugDetail     = "Please don't unplug it.";
        const char* const replugDetail         = "Unplug the footswitch, plug it back in with the USB cable and wait "
                                                 "a few seconds.";
    }

    /** How a setup can end: what the user sees and what the log keeps. */
    struct Outcome
    {
        StationState state;
        const char* title;
        const char* detail;
        const char* logText;
    };

    const Outcome noAnswer       { StationState::Failed,       "The footswitch didn't answer",
                                   Text::replugDetail,         "FAILED: no answer to read request" };
    const Outcome alreadySetUp   { StationState::AlreadySetUp, "Your footswitch is already set up",
                                   "Nothing needed changing. You can unplug it and close this window.",
                                   "Already set up - nothing written" };
    const Outcome interrupted    { StationState::Failed,       "Setup was interrupted",
                                   Text::replugDetail,         "FAILED: no OK after write " };
    const Outcome programmed     { StationState::Ready,        "Your footswitch is ready",
                                   "All settings are in place. You can unplug it and close this window.",
                                   "OK: programmed and verified" };
    const Outcome verifyFailed   { StationState::Failed,       "The settings didn't check out",
                                   Text::replugDetail,         "FAILED: read-back did not match" };

    /** Every setting address that the programme's write steps cover, in sending order and repeats
        included, with the value that the expected replies hold there, or -1 where they lack it.
        Built once: the catalogue never changes.
    */
    const std::vector<std::pair<int, int>>& programmedSettings()
    {
        static const std::vector<std::pair<int, int>> settings = []
        {
            SettingMap expected;

            for (const auto& text : FootswitchMessages::expectedReplies())
                for (auto& [address, value] : decodeSettingData (hexToBytes (text)))
                    expected.insert_or_assign (expected.end(), address, value);

            std::vector<std::pair<int, int>> written;

            for (const auto& text : FootswitchMessages::programmeMessages())
            {
                const auto step = hexToBytes (text);

                if (step.size() <= DataMessageLayout::commandIndex
                     || step[DataMessageLayout::commandIndex] != DataMessageLayout::writeCommand)
                    continue;

                const auto address = dataMessageAddress (step);

                for (int a = address; a < address + dataMessageCount (step); ++a)
                {
                    const auto e = expected.find (a);
                    written.emplace_back (a, e != expected.end() ? e->second : -1);
                }
            }

            return written;
        }();

        return settings;
    }

    /** A port-list signature without one output: what the list is once that output has gone. */
    juce::String signatureWithout (const juce::String& signature, const juce::String& outputId)
    {
        return ("|" + signature).replace ("|" + outputId + "|", "|").substring (1);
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
    juce::String lastSignature;
    juce::uint32 lastScan = 0;   // 0: no scan yet

    while (! threadShouldExit())
    {
        const auto signature = portListSignature();
        const auto now = juce::Time::getMillisecondCounter();

        const bool listChanged = signature != lastSignature;
        const bool scanDue = listChanged
                              || lastScan == 0
                              || (portOpenFailed && now - lastScan > portRetryIntervalMs);

        if (! scanDue)
        {
            sleep (pollIntervalMs);
            continue;
        }

        lastSignature = signature;
        lastScan = now;

        // Give a newly plugged device time to settle before it is probed.
        if (listChanged)
            sleep (settleDelayMs);

        if (findFootswitch())
        {
            runSetup();

            // A footswitch that was pulled out during the setup has gone, even if it is back by
            // now under the same identifier: it is found again as a new one.
            if (! footswitchLeft)
                waitForUnplug();

            // Outputs that came while the outcome was on screen are new to the next pass, and so
            // is the footswitch if it is back.
            lastSignature = signatureWithout (signature, footswitchOutputId);
            closePorts();
            setStatus (StationState::Idle, Text::plugInTitle, Text::connectDetail, -1.0f);
            continue;
        }

        setStatus (StationState::Idle, Text::plugInTitle,
                   portOpenFailed ? Text::closeOtherAppsDetail : Text::connectDetail, -1.0f);
        sleep (pollIntervalMs);
    }
}

juce::String Station::portListSignature() const
{
    juce::String signature;

    for (const auto& device : devices.getAvailableOutputs())
        signature << device.identifier << "|";

    return signature;
}

bool Station::isListed (const juce::String& outputId) const
{
    // Whole identifiers are compared: on Linux "20-0" is also the tail of "120-0", and another
    // device must not keep the footswitch listed after it has gone.
    return ("|" + portListSignature()).contains ("|" + outputId + "|");
}

void Station::waitForUnplug()
{
    while (! threadShouldExit() && isListed (footswitchOutputId))
    {
        // The kept input goes on receiving while the outcome is on screen; nobody needs it.
        clearReplies();
        sleep (unplugPollIntervalMs);
    }
}

//==============================================================================
bool Station::readSettings (juce::StringArray& replyTexts)
{
    replyTexts.clear();
    const auto prefix = hexToBytes (FootswitchMessages::readReplyPrefix);

    for (auto* request : FootswitchMessages::readRequests)
    {
        clearReplies();
        sendMessage (request);

        Bytes reply;

        if (! waitForReply (prefix, 20, replyTimeoutMs, &reply))
            return false;

        replyTexts.add (juce::String::toHexString (reply.data(), (int) reply.size(), 0));
    }

    return true;
}

bool Station::settingsMatch (const juce::StringArray& replyTexts)
{
    if (replyTexts.size() != FootswitchMessages::expectedReplies().size())
        return false;

    SettingMap actual;

    for (const auto& text : replyTexts)
    {
        auto decoded = decodeSettingData (hexToBytes (text));

        // A later reply's value replaces an earlier one's. Replies come in address order, so
        // each address normally goes in at the end without a search.
        if (actual.empty())
            actual = std::move (decoded);
        else
            for (auto& [address, value] : decoded)
                actual.insert_or_assign (actual.end(), address, value);
    }

    // Only what the programme writes is compared; the footswitch may hold anything elsewhere.
    // A step writes consecutive addresses, so the map is searched once at the start of each
    // step and then walked along it.
    auto r = actual.end();
    int nextAddress = -1;

    for (const auto& [address, expectedValue] : programmedSettings())
    {
        if (address != nextAddress)
            r = actual.lower_bound (address);

        if (r == actual.end() || r->first != address || r->second != expectedValue)
            return false;

        ++r;
        nextAddress = address + 1;
    }

    return true;
}

void Station::runSetup()
{
    const auto finish = [this] (const Outcome& outcome, const juce::String& logSuffix = {})
    {
        setStatus (outcome.state, outcome.title, outcome.detail, -1.0f);
        appendLog (outcome.logText + logSuffix);
    };

    setStatus (StationState::Busy, Text::checkingTitle, Text::dontUnplugDetail, -1.0f);

    juce::StringArray current;

    if (! readSettings (current))
    {
        finish (noAnswer);
        return;
    }

    if (settingsMatch (current))
    {
        finish (alreadySetUp);
        return;
    }

    const auto ackPrefix = hexToBytes (FootswitchMessages::writeAckPrefix);
    const auto& programme = FootswitchMessages::programmeMessages();

    for (int i = 0; i < programme.size(); ++i)
    {
        if (threadShouldExit())
            break;

        setStatus (StationState::Busy, Text::settingUpTitle, Text::dontUnplugDetail,
                   (float) i / (float) programme.size());

        bool acknowledged = false;

        for (int attempt = 0; attempt < attemptsPerStep && ! acknowledged; ++attempt)
        {
            if (attempt > 0)
                sleep (retryPauseMs);

            clearReplies();
            sendMessage (programme[i]);
            acknowledged = waitForReply (ackPrefix, 8, replyTimeoutMs, nullptr);
        }

        if (! acknowledged)
        {
            finish (interrupted, juce::String (i + 1) + "/" + juce::String (programme.size()));
            return;
        }
    }

    setStatus (StationState::Busy, Text::verifyingTitle, Text::dontUnplugDetail, 1.0f);
    sleep (retryPauseMs);

    juce::StringArray readBack;

    if (readSettings (readBack) && settingsMatch (readBack))
        finish (programmed);
    else
        finish (verifyFailed);
}

//==============================================================================
void Station::receiveMidi (const juce::String& sourceId, const juce::MidiMessage& message)
{
    const auto size = message.getRawDataSize();

    if (size <= 0)
        return;

    const auto* data = message.getRawData();

    const juce::ScopedLock sl (replyLock);
    auto& buffer = partialMessages[sourceId];

    if (data[0] == 0xf0)
    {
        // A new SysEx start drops whatever was left unfinished on this input.
        buffer.assign (data, data + size);
    }
    else if (buffer.empty())
    {
        return;
    }
    else
    {
        // A continuation of a SysEx that arrives in pieces; anything arriving in between joins it.
        buffer.insert (buffer.end(), data, data + size);
    }

    if (buffer.size() > maxMessageSize)
    {
        // Far too long to be an answer: dropped, and what follows is ignored up to the next F0.
        Bytes().swap (buffer);
        return;
    }

    if (buffer.back() == 0xf7)
    {
        replies.push_back ({ sourceId, buffer });
        buffer.clear();
        replyArrived.signal();
    }
}

bool Station::sendMessage (const juce::String& text)
{
    if (output == nullptr)
        return false;

    const auto bytes = hexToBytes (text);

    if (bytes.size() < 2)
        return false;

    // The stored text runs from F0 to F7; createSysExMessage puts both back.
    return output->sendMessageNow (juce::MidiMessage::createSysExMessage (bytes.data() + 1, (int) bytes.size() - 2));
}

bool Station::waitForReply (const Bytes& prefix, size_t minLength, int timeoutMs, Bytes* reply)
{
    const auto startTime = juce::Time::getMillisecondCounter();

    if (threadShouldExit())
        return false;

    for (;;)
    {
        {
            const juce::ScopedLock sl (replyLock);

            while (! replies.empty())
            {
                auto message = std::move (replies.front());
                replies.pop_front();

                if (footswitchInputId.isNotEmpty() && message.sourceId != footswitchInputId)
                    continue;

                const auto& bytes = message.bytes;

                if (bytes.size() >= minLength
                     && bytes.size() >= prefix.size()
                     && std::equal (prefix.begin(), prefix.end(), bytes.begin()))
                {
                    if (footswitchInputId.isEmpty())
                        footswitchInputId = message.sourceId;

                    if (reply != nullptr)
                        *reply = std::move (message.bytes);

                    return true;
                }
            }
        }

        noticeIfFootswitchLeft();

        const auto elapsed = juce::Time::getMillisecondCounter() - startTime;

        if (elapsed >= (juce::uint32) juce::jmax (0, timeoutMs))
            return false;

        replyArrived.wait ((int) juce::jmin ((juce::uint32) timeoutMs - elapsed, (juce::uint32) 50));

        if (threadShouldExit())
            return false;
    }
}

void Station::noticeIfFootswitchLeft()
{
    // A footswitch pulled out during a wait may be back before the wait ends, under the same
    // identifier: only a look at the list meanwhile tells that it was gone.
    if (footswitchOutputId.isEmpty() || footswitchLeft)
        return;

    const auto now = juce::Time::getMillisecondCounter();

    if (now - lastListCheck < (juce::uint32) unplugPollIntervalMs)
        return;

    lastListCheck = now;
    footswitchLeft = ! isListed (footswitchOutputId);
}

void Station::clearReplies()
{
    const juce::ScopedLock sl (replyLock);
    replies.clear();
    partialMessages.clear();
}

//==============================================================================
bool Station::findFootswitch()
{
    closePorts();
    portOpenFailed = false;

    for (const auto& device : devices.getAvailableInputs())
    {
        if (auto input = devices.openInput (device.identifier, *this))
        {
            input->start();
            openInputs.push_back (std::move (input));
        }
        else
        {
            // Usually another music program holding the port.
            portOpenFailed = true;
        }
    }

    // A footswitch still busy (just powered up, or behind a slow hub) may answer after its own
    // output's wait. Such an answer, seen during another output's wait or after the last one,
    // calls for a second round in which each output gets the whole reply time.
    bool sawUnconfirmedAnswer = false;

    if (probeOutputs (probeTimeoutMs, sawUnconfirmedAnswer)
         || (sawUnconfirmedAnswer && probeOutputs (replyTimeoutMs, sawUnconfirmedAnswer)))
        return true;

    // After a stop request what is open stays open, for the destructor to close.
    if (threadShouldExit())
        return false;

    closePorts();
    return false;
}

bool Station::probeOutputs (int answerTimeoutMs, bool& sawUnconfirmedAnswer)
{
    juce::uint32 lastProbeTime = 0;
    bool probedAny = false;

    for (const auto& device : devices.getAvailableOutputs())
    {
        if (threadShouldExit())
            return false;

        // The system's built-in synthesizer is never a footswitch; don't disturb it.
        if (device.name.containsIgnoreCase ("Microsoft GS"))
            continue;

        output = devices.openOutput (device.identifier);

        if (output == nullptr)
        {
            // Held by another program, like an input that cannot be opened: it may be the footswitch.
            portOpenFailed = true;
            continue;
        }

        probedAny = true;
        lastProbeTime = juce::Time::getMillisecondCounter();

        // An answer may be a late one to an earlier probe. The output is the footswitch only if
        // it answers again, on the same input, to a probe sent to it alone.
        if (probeAnswered (answerTimeoutMs))
        {
            lastProbeTime = juce::Time::getMillisecondCounter();

            if (probeAnswered (replyTimeoutMs))
            {
                footswitchOutputId = device.identifier;
                footswitchLeft = false;
                lastListCheck = juce::Time::getMillisecondCounter();
                closeInputsOtherThan (footswitchInputId);
                appendLog ("Found footswitch on output '" + SetupLog::escapeOutsideText (device.name) + "'");
                return true;
            }

            sawUnconfirmedAnswer = true;
        }

        footswitchInputId.clear();
        output.reset();
    }

    if (probedAny && ! sawUnconfirmedAnswer)
        sawUnconfirmedAnswer = waitForLateProbeAnswer (lastProbeTime);

    return false;
}

bool Station::probeAnswered (int timeoutMs)
{
    clearReplies();
    sendMessage (FootswitchMessages::probeMessage);
    return waitForReply (hexToBytes (FootswitchMessages::probeReplyPrefix), 20, timeoutMs, nullptr);
}

bool Station::waitForLateProbeAnswer (juce::uint32 lastProbeTime)
{
    // No output is open, so only a late answer to an earlier probe can arrive now.
    const auto waited = (int) (juce::Time::getMillisecondCounter() - lastProbeTime);
    const auto found = waitForReply (hexToBytes (FootswitchMessages::probeReplyPrefix), 20,
                                     juce::jmax (0, replyTimeoutMs - waited), nullptr);
    footswitchInputId.clear();
    return found;
}

void Station::closeInputsOtherThan (const juce::String& keptId)
{
    std::vector<std::unique_ptr<MidiDevices::Input>> kept;

    for (auto& input : openInputs)
    {
        if (input->getIdentifier() == keptId)
        {
            kept.push_back (std::move (input));
        }
        else
        {
            input->stop();
            input.reset();
        }
    }

    openInputs = std::move (kept);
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
