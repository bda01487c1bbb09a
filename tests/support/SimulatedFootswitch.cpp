#include "SimulatedFootswitch.h"

#include "SimulatedFootswitchCodec.h"

namespace
{
    namespace Codec = SimulatedFootswitchCodec;

    const SimulatedFootswitch::Bytes probeMessage { 0xf0, 0x00, 0x32, 0x45, 0x00, 0x00, 0x00, 0x40, 0x7f, 0xf7 };

    // Longer than the 20 bytes the station insists on, as a real answer is; the rest is opaque.
    const SimulatedFootswitch::Bytes probeReply { 0xf0, 0x00, 0x32, 0x45, 0x00, 0x00, 0x00, 0x41,
                                                  0x46, 0x53, 0x2d, 0x34, 0x00, 0x01, 0x00, 0x07,
                                                  0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xf7 };

    const SimulatedFootswitch::Bytes acknowledgement { 0xf0, 0x00, 0x32, 0x01, 0x08, 0x00, 0x00, 0xf7 };

    juce::MidiMessage toMessage (const SimulatedFootswitch::Bytes& bytes)
    {
        return juce::MidiMessage (bytes.data(), (int) bytes.size());
    }
}

//==============================================================================
SimulatedFootswitch::SimulatedFootswitch (SimulatedMidiDevices& devicesToUse, const juce::String& name, int numInputs)
    : devices (devicesToUse),
      memory ((size_t) memorySize, 0)
{
    jassert (numInputs > 0);

    // The output comes last, once everything that answers it is in place.
    for (int i = 0; i < numInputs; ++i)
        inputIds.add (devices.addInput (name));

    outputId = devices.addOutput (name, [this] (const juce::MidiMessage& message) { receive (message); });
}

SimulatedFootswitch::~SimulatedFootswitch()
{
    unplug();
}

//==============================================================================
void SimulatedFootswitch::setMemory (int address, const Bytes& values)
{
    jassert (address >= 0 && address + (int) values.size() <= memorySize);

    const juce::ScopedLock sl (lock);
    std::copy (values.begin(), values.end(), memory.begin() + address);
}

SimulatedFootswitch::Bytes SimulatedFootswitch::getMemory() const
{
    const juce::ScopedLock sl (lock);
    return memory;
}

std::vector<SimulatedFootswitch::Bytes> SimulatedFootswitch::getReceivedMessages() const
{
    const juce::ScopedLock sl (lock);
    return received;
}

std::vector<SimulatedFootswitch::Bytes> SimulatedFootswitch::getReceivedWrites() const
{
    const juce::ScopedLock sl (lock);
    std::vector<Bytes> writes;

    for (auto& message : received)
        if (message.size() > 3 && message[3] == Codec::writeCommand)
            writes.push_back (message);

    return writes;
}

std::vector<SimulatedFootswitch::Bytes> SimulatedFootswitch::getRejectedMessages() const
{
    const juce::ScopedLock sl (lock);
    return rejected;
}

//==============================================================================
void SimulatedFootswitch::setAnswerDelayMs (double delayMs)
{
    const juce::ScopedLock sl (lock);
    answerDelayMs = delayMs;
}

void SimulatedFootswitch::setAnswerInput (int inputIndex)
{
    jassert (juce::isPositiveAndBelow (inputIndex, inputIds.size()));

    const juce::ScopedLock sl (lock);
    answerInput = inputIndex;
}

void SimulatedFootswitch::setSilentToProbe (bool silent)
{
    const juce::ScopedLock sl (lock);
    silentToProbe = silent;
}

void SimulatedFootswitch::leaveReadUnanswered (int readNumber)
{
    const juce::ScopedLock sl (lock);
    unansweredReads.insert (readNumber);
}

void SimulatedFootswitch::leaveReadUnansweredAt (int address)
{
    const juce::ScopedLock sl (lock);
    unansweredReadAddresses.insert (address);
}

void SimulatedFootswitch::withholdAcknowledgement (int step, int attempts)
{
    const juce::ScopedLock sl (lock);
    withheldAcknowledgements[step] = attempts;
}

void SimulatedFootswitch::truncateAnswers (int length, int which)
{
    jassert (length >= 2);

    const juce::ScopedLock sl (lock);
    truncateLength = length;
    truncateWhich = which;
}

void SimulatedFootswitch::splitAnswers (int pieces, int which, const std::optional<juce::MidiMessage>& between)
{
    jassert (pieces >= 1);

    const juce::ScopedLock sl (lock);
    splitPieces = pieces;
    splitWhich = which;
    splitBetween = between;
}

void SimulatedFootswitch::setEchoRequests (bool echo)
{
    const juce::ScopedLock sl (lock);
    echoRequests = echo;
}

void SimulatedFootswitch::unplugOnWrite (int writeNumber)
{
    const juce::ScopedLock sl (lock);
    unplugAtWrite = writeNumber;
}

void SimulatedFootswitch::overrideReadBack (int address, juce::uint8 value)
{
    const juce::ScopedLock sl (lock);
    readBackOverrides[address] = value;
}

//==============================================================================
void SimulatedFootswitch::unplug()
{
    {
        const juce::ScopedLock sl (lock);
        plugged = false;
    }

    driver.cancelAll();
    setPortsPlugged (false);
}

void SimulatedFootswitch::plugIn()
{
    {
        const juce::ScopedLock sl (lock);
        plugged = true;
        readsReceived = 0;
        writesReceived = 0;
        stepsAcknowledged = 0;
        attemptsAtStep = 0;
    }

    setPortsPlugged (true);
}

bool SimulatedFootswitch::isPlugged() const
{
    const juce::ScopedLock sl (lock);
    return plugged;
}

void SimulatedFootswitch::setPortsPlugged (bool shouldBePlugged)
{
    for (auto& id : inputIds)
        devices.setPlugged (id, shouldBePlugged);

    devices.setPlugged (outputId, shouldBePlugged);
}

//==============================================================================
void SimulatedFootswitch::receive (const juce::MidiMessage& message)
{
    const Bytes bytes (message.getRawData(), message.getRawData() + message.getRawDataSize());
    bool unplugNow = false;

    {
        const juce::ScopedLock sl (lock);

        if (! plugged)
            return;

        received.push_back (bytes);

        if (echoRequests)
            sendAnswer (bytes, 0);

        Codec::DataMessage request;

        if (bytes == probeMessage)
        {
            if (! silentToProbe)
                sendAnswer (probeReply, probeAnswer);
        }
        else if (! Codec::parse (bytes, request) || request.address + request.count > memorySize)
        {
            rejected.push_back (bytes);
        }
        else if (request.command == Codec::readCommand && request.kind == Codec::requestKind)
        {
            const int readNumber = readsReceived++;

            if (unansweredReads.count (readNumber) == 0 && unansweredReadAddresses.count (request.address) == 0)
                sendAnswer (Codec::build (Codec::readCommand, Codec::replyKind, request.address, request.count,
                                          readMemory (request.address, request.count)),
                            readReplies);
        }
        else if (request.command == Codec::writeCommand
                  && request.kind == (request.count == 1 ? Codec::replyKind : Codec::requestKind))
        {
            if (++writesReceived == unplugAtWrite)
            {
                std::copy (request.data.begin(), request.data.end(), memory.begin() + request.address);
                unplugAtWrite = 0;
                unplugNow = true;
            }
            else if (acceptWrite (request.address, request.data))
            {
                sendAnswer (acknowledgement, writeAcks);
            }
        }
        else
        {
            rejected.push_back (bytes);
        }
    }

    if (unplugNow)
        unplug();
}

bool SimulatedFootswitch::acceptWrite (int address, const Bytes& data)
{
    const auto withheld = withheldAcknowledgements.find (stepsAcknowledged);

    if (withheld != withheldAcknowledgements.end() && ++attemptsAtStep <= withheld->second)
        return false;

    std::copy (data.begin(), data.end(), memory.begin() + address);
    ++stepsAcknowledged;
    attemptsAtStep = 0;
    return true;
}

SimulatedFootswitch::Bytes SimulatedFootswitch::readMemory (int address, int count) const
{
    Bytes values (memory.begin() + address, memory.begin() + address + count);

    for (auto& [overridden, value] : readBackOverrides)
        if (overridden >= address && overridden < address + count)
            values[(size_t) (overridden - address)] = value;

    return values;
}

void SimulatedFootswitch::sendAnswer (Bytes answer, int kind)
{
    if ((truncateWhich & kind) != 0 && (int) answer.size() > truncateLength)
    {
        answer.resize ((size_t) truncateLength - 1);
        answer.push_back (0xf7);
    }

    const auto& input = inputIds[answerInput];

    if ((splitWhich & kind) == 0 || splitPieces < 2)
    {
        driver.post (input, toMessage (answer), answerDelayMs);
        return;
    }

    const auto numPieces = juce::jmin ((size_t) splitPieces, answer.size());
    size_t start = 0;

    for (size_t piece = 0; piece < numPieces; ++piece)
    {
        const auto end = answer.size() * (piece + 1) / numPieces;

        if (piece > 0 && splitBetween.has_value())
            driver.post (input, *splitBetween, answerDelayMs);

        driver.post (input, toMessage (Bytes (answer.begin() + (std::ptrdiff_t) start,
                                              answer.begin() + (std::ptrdiff_t) end)),
                     answerDelayMs);
        start = end;
    }
}
