#include "Station.h"

#include "DataMessage.h"
#include "FootswitchMessages.h"
#include "SetupLog.h"
#include "midi/SystemMidiDevices.h"

#include <algorithm>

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

    bool listHolds (const juce::Array<juce::MidiDeviceInfo>& list, const juce::String& identifier)
    {
        for (const auto& device : list)
            if (device.identifier == identifier)
                return true;

        return false;
    }

    const Bytes& probeAnswerPrefix()
    {
        static const auto prefix = hexToBytes (FootswitchMessages::probeReplyPrefix);
        return prefix;
    }

    constexpr size_t probeAnswerMinLength = 20;

    bool startsWith (const Bytes& message, const Bytes& prefix, size_t minLength)
    {
        return message.size() >= minLength
                && message.size() >= prefix.size()
                && std::equal (prefix.begin(), prefix.end(), message.begin());
    }

    bool isProbeAnswer (const Bytes& message)
    {
        return startsWith (message, probeAnswerPrefix(), probeAnswerMinLength);
    }

    /** The earliest of millisecond-counter times taken within seconds of each other, across the
        counter's wrap too.
    */
    juce::uint32 earliestOf (const std::vector<juce::uint32>& times)
    {
        auto earliest = times.front();

        for (const auto t : times)
            if ((int) (t - earliest) < 0)
                earliest = t;

        return earliest;
    }

    /** The system's built-in synthesizer is never a footswitch; it is never disturbed. */
    bool isSystemSynth (const juce::MidiDeviceInfo& device)
    {
        return device.name.containsIgnoreCase ("Microsoft GS");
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
    if (stopThread (stopTimeoutMs))
    {
        closePorts();
        return;
    }

    // A thread that did not end in time was stuck, perhaps inside a device, and may still be:
    // what it had open is left to the process, which is ending anyway, never destroyed under it.
    // Each input is detached first, which takes no driver call, so that nothing its device
    // still delivers reaches this station once it is gone.
    for (auto& input : openInputs)
    {
        input->detachReceiver();
        juce::ignoreUnused (input.release());
    }

    openInputs.clear();
    juce::ignoreUnused (output.release());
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

        if (! scanDue && ! isSecondLookDue (now))
        {
            sleep (pollIntervalMs);
            continue;
        }

        bool found = false;

        if (scanDue)
        {
            lastSignature = signature;
            lastScan = now;

            // Give a newly plugged device time to settle before it is probed.
            if (listChanged)
                sleep (settleDelayMs);

            found = findFootswitch();
        }
        else
        {
            found = lookAgain();
        }

        if (found)
        {
            const auto footswitch = footswitchOutputId;
            runSetup();

            // Most Windows MIDI drivers admit one program per port: once the outcome is shown,
            // the person's own music software may have the footswitch. Noticing the unplug
            // needs only the list of outputs.
            closePorts();

            // A probe answer that came meanwhile from elsewhere, or that the setup's waits threw
            // away, was another footswitch's: where it may have come from is looked at afresh.
            forgetOutputsThatMayHaveAnswered (uncreditedAnswers, footswitch);

            // A footswitch that was pulled out during the setup has gone, even if it is back by
            // now under the same identifier: it is found again as a new one.
            if (! footswitchLeft)
                waitForUnplug (footswitch);

            // Every output that discovery did not look at is new to the next pass, and so is
            // the footswitch if it is back: a footswitch plugged in beside this one, or while its
            // outcome was on screen, is found next.
            lastSignature = signatureOfLookedAtOutputsExcept (footswitch);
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

juce::String Station::signatureOfLookedAtOutputsExcept (const juce::String& outputId) const
{
    juce::String signature;

    for (const auto& identifier : lookedAtOutputs)
        if (identifier != outputId)
            signature << identifier << "|";

    return signature;
}

bool Station::isListed (const juce::String& outputId) const
{
    return listHolds (devices.getAvailableOutputs(), outputId);
}

void Station::waitForUnplug (const juce::String& outputId)
{
    while (! threadShouldExit() && isListed (outputId))
        sleep (unplugPollIntervalMs);
}

//==============================================================================
bool Station::readSettings (juce::StringArray& replyTexts)
{
    replyTexts.clear();
    const auto prefix = hexToBytes (FootswitchMessages::readReplyPrefix);

    for (auto* request : FootswitchMessages::readRequests)
    {
        clearReplies();
        const auto askedAt = juce::Time::getMillisecondCounter();
        sendMessage (request);

        Bytes reply;

        if (! waitForFootswitchReply (prefix, 20, &reply, askedAt))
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
            const auto askedAt = juce::Time::getMillisecondCounter();
            sendMessage (programme[i]);
            acknowledged = waitForFootswitchReply (ackPrefix, 8, nullptr, askedAt);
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

    // Real-time bytes (clock, active sensing and the like) may come between any two bytes of a
    // SysEx and belong to none.
    Bytes piece;
    piece.reserve ((size_t) size);
    std::copy_if (data, data + size, std::back_inserter (piece), [] (juce::uint8 b) { return b < 0xf8; });

    if (piece.empty())
        return;

    const bool startsMessage = piece.front() == 0xf0;

    // Apart from its opening F0, a SysEx holds only data bytes up to its closing F7. Any other
    // status byte ends it unfinished, as on the MIDI cable, so pieces of different messages are
    // never glued together.
    const auto bodyEnd = piece.back() == 0xf7 ? piece.end() - 1 : piece.end();
    const bool onlyData = std::all_of (piece.begin() + (startsMessage ? 1 : 0), bodyEnd,
                                       [] (juce::uint8 b) { return b < 0x80; });

    const auto receivedAt = juce::Time::getMillisecondCounter();

    const juce::ScopedLock sl (replyLock);
    auto& buffer = partialMessages[sourceId];

    if (! onlyData)
    {
        Bytes().swap (buffer);
        return;
    }

    if (startsMessage)
        buffer = std::move (piece);
    else if (buffer.empty())
        return;
    else
        buffer.insert (buffer.end(), piece.begin(), piece.end());

    if (buffer.size() > maxMessageSize)
    {
        // Far too long to be an answer: dropped, and what follows is ignored up to the next F0.
        Bytes().swap (buffer);
        return;
    }

    if (buffer.back() == 0xf7)
    {
        // The input's own oldest goes.
        const auto fromThisInput = [&] (const ReceivedMessage& m) { return m.sourceId == sourceId; };

        if ((size_t) std::count_if (replies.begin(), replies.end(), fromThisInput) >= maxQueuedMessagesPerInput)
            replies.erase (std::find_if (replies.begin(), replies.end(), fromThisInput));

        replies.push_back ({ sourceId, buffer, receivedAt });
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

bool Station::waitForReply (const Bytes& prefix, size_t minLength, int timeoutMs, Bytes* reply,
                            juce::uint32* receivedAt)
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

                const bool fromHeldInput = footswitchInputId.isEmpty() || message.sourceId == footswitchInputId;

                if (fromHeldInput && startsWith (message.bytes, prefix, minLength))
                {
                    if (footswitchInputId.isEmpty())
                        footswitchInputId = message.sourceId;

                    if (reply != nullptr)
                        *reply = std::move (message.bytes);

                    if (receivedAt != nullptr)
                        *receivedAt = message.receivedAt;

                    return true;
                }

                noteIfUncreditedAnswer (message);
            }
        }

        const auto elapsed = juce::Time::getMillisecondCounter() - startTime;

        if (elapsed >= (juce::uint32) juce::jmax (0, timeoutMs))
            return false;

        replyArrived.wait ((int) juce::jmin ((juce::uint32) timeoutMs - elapsed, (juce::uint32) 50));

        if (threadShouldExit())
            return false;
    }
}

bool Station::waitForFootswitchReply (const Bytes& prefix, size_t minLength, Bytes* reply, juce::uint32 askedAt)
{
    // The footswitch may be pulled out during the wait and be back before it ends, under the
    // same identifier: only a look at the list meanwhile tells that it was gone. The reply time
    // runs from the moment the request was sent off: a driver that holds the send, as Windows'
    // in-box stack does for 5 s on a pulled-out device, takes its time from the wait.
    const auto startTime = askedAt;

    for (;;)
    {
        const auto elapsed = (int) (juce::Time::getMillisecondCounter() - startTime);
        const auto slice = juce::jmin (replyTimeoutMs - elapsed, unplugPollIntervalMs);

        if (waitForReply (prefix, minLength, juce::jmax (0, slice), reply))
            return true;

        if (threadShouldExit() || slice < unplugPollIntervalMs)
            return false;

        noticeIfFootswitchLeft();
    }
}

void Station::noticeIfFootswitchLeft()
{
    // Pulled out and put back between two looks, it is listed again, but the input opened on
    // it before hears nothing more.
    if (! footswitchLeft)
        footswitchLeft = ! isListed (footswitchOutputId)
                          || std::any_of (openInputs.begin(), openInputs.end(), [] (auto& input) { return ! input->isConnected(); });
}

void Station::clearReplies()
{
    const juce::ScopedLock sl (replyLock);

    for (const auto& message : replies)
        noteIfUncreditedAnswer (message);

    replies.clear();
    partialMessages.clear();
}

void Station::noteIfUncreditedAnswer (const ReceivedMessage& message)
{
    // Thrown away unread, it may have been a footswitch's only sign of life.
    if (isProbeAnswer (message.bytes))
        uncreditedAnswers.push_back (message.receivedAt);
}

//==============================================================================
bool Station::findFootswitch()
{
    const auto lookedAtBefore = lookedAtOutputs;
    lookedAtOutputs.clear();
    outputsToLookAgainAt.clear();

    if (findFootswitchAmong (devices.getAvailableOutputs()))
        return true;

    // A footswitch still starting up may answer after its wait, once the scan has given every
    // port back, and nothing would be listening. Each output new to this scan is probed once
    // more when any answer to this scan's probes would have come by.
    if (! threadShouldExit())
        for (const auto& probed : probedOutputs)
            if (! lookedAtBefore.contains (probed.device.identifier))
                outputsToLookAgainAt.add (probed.device.identifier);

    return false;
}

bool Station::isSecondLookDue (juce::uint32 now) const
{
    // While a port is held by another program, the retries look at every output anyway.
    return ! portOpenFailed
            && ! outputsToLookAgainAt.isEmpty()
            && now - lastProbeSentAt >= (juce::uint32) replyTimeoutMs;
}

bool Station::lookAgain()
{
    juce::Array<juce::MidiDeviceInfo> outputs;

    for (const auto& device : devices.getAvailableOutputs())
        if (outputsToLookAgainAt.contains (device.identifier))
            outputs.add (device);

    outputsToLookAgainAt.clear();
    return findFootswitchAmong (outputs);
}

bool Station::findFootswitchAmong (const juce::Array<juce::MidiDeviceInfo>& outputs)
{
    closePorts();
    portOpenFailed = false;
    probedOutputs.clear();
    uncreditedAnswers.clear();

    openEveryInput();

    auto found = probeEach (outputs);

    // An answer that no output could be credited with: a footswitch late to answer, or pulled
    // out while it confirmed. It is looked for once more where it can have come from. Whatever
    // is found, the outputs that may have answered count as not looked at, so that one of them
    // that is a footswitch too is probed again once the one found is unplugged.
    if (! found && ! uncreditedAnswers.empty())
    {
        found = probeWhereTheAnswerMayHaveComeFrom (earliestOf (uncreditedAnswers));
    }

    forgetOutputsThatMayHaveAnswered (uncreditedAnswers, footswitchOutputId);

    if (found)
        return true;

    // After a stop request what is open stays open, for the destructor to close.
    if (threadShouldExit())
        return false;

    closePorts();
    return false;
}

void Station::openEveryInput()
{
    for (const auto& device : devices.getAvailableInputs())
    {
        if (auto input = devices.openInput (device.identifier, *this))
        {
            input->start();
            openInputs.push_back (std::move (input));
        }
        else if (listHolds (devices.getAvailableInputs(), device.identifier))
        {
            // Still there, so most likely held by another music program.
            portOpenFailed = true;
        }
    }
}

bool Station::probeEach (const juce::Array<juce::MidiDeviceInfo>& outputs)
{
    for (const auto& device : outputs)
    {
        if (threadShouldExit())
            return false;

        if (isSystemSynth (device))
        {
            lookedAtOutputs.addIfNotAlreadyThere (device.identifier);
            continue;
        }

        if (! openForProbing (device.identifier))
            continue;

        lookedAtOutputs.addIfNotAlreadyThere (device.identifier);
        probedOutputs.push_back ({ device, juce::Time::getMillisecondCounter() });

        // The queue is not emptied first: an answer that arrived since the last output's wait
        // ended is a late one to some earlier probe, and the confirmation below tells so.
        sendProbe();
        juce::uint32 receivedAt = 0;

        if (waitForReply (probeAnswerPrefix(), probeAnswerMinLength, probeTimeoutMs, nullptr, &receivedAt))
        {
            if (answerIsConfirmed())
            {
                holdFootswitch (device);
                return true;
            }

            uncreditedAnswers.push_back (receivedAt);
        }

        footswitchInputId.clear();
        output.reset();
    }

    return false;
}

bool Station::answerIsConfirmed()
{
    // The answer may be a late one to an earlier probe. The output being probed is the
    // footswitch only if the same input answers again, to a probe sent to this output alone.
    clearReplies();
    sendProbe();
    return waitForReply (probeAnswerPrefix(), probeAnswerMinLength, replyTimeoutMs, nullptr);
}

std::vector<Station::ProbedOutput> Station::mayHaveGivenAnswer (juce::uint32 answerReceivedAt) const
{
    // The output whose probe went out last before the answer, and any probed up to a reply
    // time earlier, latest first.
    std::vector<ProbedOutput> candidates;

    for (auto it = probedOutputs.rbegin(); it != probedOutputs.rend(); ++it)
        if (answerReceivedAt - it->probedAt <= (juce::uint32) replyTimeoutMs)
            candidates.push_back (*it);

    return candidates;
}

void Station::forgetOutputsThatMayHaveAnswered (const std::vector<juce::uint32>& answerTimes,
                                                 const juce::String& creditedOutputId)
{
    // Those an answer can have come from, and those probed after it, whose own answers may
    // have come too late to be told apart: each may be a footswitch of its own.
    for (const auto answerReceivedAt : answerTimes)
        for (const auto& probed : probedOutputs)
            if ((int) (answerReceivedAt - probed.probedAt) <= replyTimeoutMs
                 && probed.device.identifier != creditedOutputId)
                lookedAtOutputs.removeString (probed.device.identifier);
}

bool Station::probeWhereTheAnswerMayHaveComeFrom (juce::uint32 answerReceivedAt)
{
    // Each output the answer can have come from is probed alone and given the whole reply
    // time. The round begins once every earlier probe is a reply time old, so whatever answers
    // is the output just probed. Inputs whose device went and came back meanwhile hear nothing
    // until opened afresh, so every input is.
    const auto sinceLastProbe = [this] { return (int) (juce::Time::getMillisecondCounter() - lastProbeSentAt); };

    while (! threadShouldExit() && sinceLastProbe() < replyTimeoutMs)
        sleep (juce::jlimit (1, 50, replyTimeoutMs - sinceLastProbe()));

    if (threadShouldExit())
        return false;

    closePorts();
    openEveryInput();

    for (const auto& candidate : mayHaveGivenAnswer (answerReceivedAt))
    {
        if (threadShouldExit())
            return false;

        if (! openForProbing (candidate.device.identifier))
            continue;

        clearReplies();
        footswitchInputId.clear();
        sendProbe();

        if (waitForReply (probeAnswerPrefix(), probeAnswerMinLength, replyTimeoutMs, nullptr))
        {
            holdFootswitch (candidate.device);
            return true;
        }

        footswitchInputId.clear();
        output.reset();
    }

    return false;
}

bool Station::openForProbing (const juce::String& outputId)
{
    output = devices.openOutput (outputId);

    if (output != nullptr)
        return true;

    // An output that is still listed is held by another program, like an input that cannot
    // be opened, and it may be the footswitch's. One that has just gone is simply gone.
    if (isListed (outputId))
        portOpenFailed = true;

    return false;
}

void Station::sendProbe()
{
    sendMessage (FootswitchMessages::probeMessage);
    lastProbeSentAt = juce::Time::getMillisecondCounter();
}

void Station::holdFootswitch (const juce::MidiDeviceInfo& device)
{
    footswitchOutputId = device.identifier;
    footswitchLeft = false;
    closeInputsOtherThan (footswitchInputId);
    appendLog ("Found footswitch on output '" + SetupLog::escapeOutsideText (device.name) + "'");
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
