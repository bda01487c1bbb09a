/*
 * Decides what a footswitch sends back and keeps its memory, records and faults. receive logs a
 * message, takes it as the probe, a read, a write or a rejected message, and passes any reply
 * through addAnswer, which may cut or split it. Nothing is sent or timed here: the owner delivers
 * the answers after their delays. Counters pick the probe, read or write that a fault falls on;
 * plugIn sets them back to zero but leaves the faults set.
 */
#include "SimulatedFootswitchCore.h"

#include "SimulatedFootswitchCodec.h"

namespace
{
    namespace Codec = SimulatedFootswitchCodec;
    using Bytes = SimulatedFootswitchCore::Bytes;

    const Bytes probeMessage { 0xf0, 0x00, 0x32, 0x45, 0x00, 0x00, 0x00, 0x40, 0x7f, 0xf7 };

    // Longer than the 20 bytes the station insists on, as a real answer is; the rest is opaque.
    const Bytes probeReply { 0xf0, 0x00, 0x32, 0x45, 0x00, 0x00, 0x00, 0x41,
                             0x46, 0x53, 0x2d, 0x34, 0x00, 0x01, 0x00, 0x07,
                             0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xf7 };

    // Names no address, so a sender can match it to a write only by order.
    const Bytes acknowledgement { 0xf0, 0x00, 0x32, 0x01, 0x08, 0x00, 0x00, 0xf7 };
}

//==============================================================================
SimulatedFootswitchCore::SimulatedFootswitchCore()
    : memory ((size_t) memorySize, 0)
{
}

SimulatedFootswitchCore::Response SimulatedFootswitchCore::receive (const Bytes& bytes)
{
    Response response;

    if (! plugged)
        return response;

    received.push_back (bytes);

    // Kind 0 shares no bit with truncateWhich or splitWhich, so an echo goes out whole.
    if (echoRequests)
        addAnswer (response, bytes, 0, answerDelayMs);

    Codec::DataMessage request;

    if (bytes == probeMessage)
    {
        // Counted even when silentToProbe holds the answer back. With lateProbes at 2, the first
        // two probes are late and the third is on time.
        const bool late = probesReceived++ < lateProbes;

        if (! silentToProbe)
            addAnswer (response, probeReply, probeAnswer, late ? lateProbeDelayMs : answerDelayMs);
    }
    else if (! Codec::parse (bytes, request) || request.address + request.count > memorySize)
    {
        // readMemory and acceptWrite rely on this range check and make none of their own. parse
        // limits address to 28 bits and count to 24, so their sum cannot overflow an int.
        rejected.push_back (bytes);
    }
    else if (request.command == Codec::readCommand && request.kind == Codec::requestKind)
    {
        // Unanswered reads are counted too, so with read 0 left unanswered, its repeat is read 1
        // and gets a reply.
        const int readNumber = readsReceived++;

        if (unansweredReads.count (readNumber) == 0 && unansweredReadAddresses.count (request.address) == 0)
            addAnswer (response,
                       Codec::build (Codec::readCommand, Codec::replyKind, request.address, request.count,
                                     readMemory (request.address, request.count)),
                       readReplies, answerDelayMs);
    }
    else if (request.command == Codec::writeCommand
              && request.kind == (request.count == 1 ? Codec::replyKind : Codec::requestKind))
    {
        // Counts from 1, so an unplugAtWrite of 0 matches no write. This branch goes round
        // acceptWrite: the data is stored even where the step's acknowledgement is withheld, and
        // the step count stays put.
        if (++writesReceived == unplugAtWrite)
        {
            std::copy (request.data.begin(), request.data.end(), memory.begin() + request.address);
            unplugAtWrite = 0;
            plugged = false;
            response.unplug = true;
        }
        else if (acceptWrite (request.address, request.data))
        {
            addAnswer (response, acknowledgement, writeAcks, answerDelayMs);
        }
    }
    else
    {
        // Well formed, but with another command or a kind that does not fit.
        rejected.push_back (bytes);
    }

    return response;
}

//==============================================================================
void SimulatedFootswitchCore::setMemory (int address, const Bytes& values)
{
    jassert (address >= 0 && address + (int) values.size() <= memorySize);
    std::copy (values.begin(), values.end(), memory.begin() + address);
}

Bytes SimulatedFootswitchCore::getMemory() const
{
    return memory;
}

std::vector<Bytes> SimulatedFootswitchCore::getReceivedMessages() const
{
    return received;
}

std::vector<Bytes> SimulatedFootswitchCore::getReceivedWrites() const
{
    std::vector<Bytes> writes;

    // Goes by the command byte alone, so malformed writes that were rejected are included. The
    // length test keeps message[3] within the message.
    for (auto& message : received)
        if (message.size() > 3 && message[3] == Codec::writeCommand)
            writes.push_back (message);

    return writes;
}

std::vector<Bytes> SimulatedFootswitchCore::getRejectedMessages() const
{
    return rejected;
}

//==============================================================================
void SimulatedFootswitchCore::setAnswerDelayMs (double delayMs)
{
    answerDelayMs = delayMs;
}

void SimulatedFootswitchCore::setSilentToProbe (bool silent)
{
    silentToProbe = silent;
}

void SimulatedFootswitchCore::answerProbesLate (double delayMs, int count)
{
    lateProbeDelayMs = delayMs;
    lateProbes = count;
}

void SimulatedFootswitchCore::leaveReadUnanswered (int readNumber)
{
    unansweredReads.insert (readNumber);
}

void SimulatedFootswitchCore::leaveReadUnansweredAt (int address)
{
    unansweredReadAddresses.insert (address);
}

void SimulatedFootswitchCore::withholdAcknowledgement (int step, int attempts)
{
    // Replaces any earlier number for this step. The entry is kept, so the step is withheld again
    // after plugging in.
    withheldAcknowledgements[step] = attempts;
}

void SimulatedFootswitchCore::setEchoRequests (bool echo)
{
    echoRequests = echo;
}

void SimulatedFootswitchCore::unplugOnWrite (int writeNumber)
{
    unplugAtWrite = writeNumber;
}

void SimulatedFootswitchCore::overrideReadBack (int address, juce::uint8 value)
{
    readBackOverrides[address] = value;
}

void SimulatedFootswitchCore::truncateAnswers (int length, int which)
{
    jassert (length >= 2);
    truncateLength = length;
    truncateWhich = which;
}

void SimulatedFootswitchCore::splitAnswers (int pieces, int which, const std::optional<Bytes>& between)
{
    jassert (pieces >= 1);
    splitPieces = pieces;
    splitWhich = which;
    splitBetween = between;
}

//==============================================================================
void SimulatedFootswitchCore::unplug()
{
    // Only makes receive ignore messages; answers it has already returned are the owner's to
    // cancel.
    plugged = false;
}

void SimulatedFootswitchCore::plugIn()
{
    plugged = true;
    probesReceived = 0;
    readsReceived = 0;
    writesReceived = 0;
    stepsAcknowledged = 0;
    attemptsAtStep = 0;
}

bool SimulatedFootswitchCore::isPlugged() const
{
    return plugged;
}

//==============================================================================
bool SimulatedFootswitchCore::acceptWrite (int address, const Bytes& data)
{
    const auto withheld = withheldAcknowledgements.find (stepsAcknowledged);

    // Attempts are counted only at a step with an entry. With 1 attempt withheld, the first write
    // gives 1 <= 1 and is lost; its repeat gives 2 and is stored.
    if (withheld != withheldAcknowledgements.end() && ++attemptsAtStep <= withheld->second)
        return false;

    std::copy (data.begin(), data.end(), memory.begin() + address);
    ++stepsAcknowledged;
    attemptsAtStep = 0;
    return true;
}

Bytes SimulatedFootswitchCore::readMemory (int address, int count) const
{
    Bytes values (memory.begin() + address, memory.begin() + address + count);

    // Changes only the copy for the reply, so getMemory still shows what was stored. An override
    // at 103, in a read of 16 bytes from 100, lands in values[3].
    for (auto& [overridden, value] : readBackOverrides)
        if (overridden >= address && overridden < address + count)
            values[(size_t) (overridden - address)] = value;

    return values;
}

void SimulatedFootswitchCore::addAnswer (Response& response, Bytes answer, int kind, double delayMs) const
{
    // Cutting comes before splitting, so the pieces are those of the shortened answer. At length
    // 10, the 24-byte probe reply becomes its first 9 bytes and F7, while the 8-byte
    // acknowledgement stays as it is.
    if ((truncateWhich & kind) != 0 && (int) answer.size() > truncateLength)
    {
        answer.resize ((size_t) truncateLength - 1);
        answer.push_back (0xf7);
    }

    if ((splitWhich & kind) == 0 || splitPieces < 2)
    {
        response.answers.push_back ({ std::move (answer), delayMs });
        return;
    }

    // No more pieces than bytes, so that none is empty.
    const auto numPieces = juce::jmin ((size_t) splitPieces, answer.size());
    size_t start = 0;

    for (size_t piece = 0; piece < numPieces; ++piece)
    {
        // 24 bytes in 5 pieces end at 4, 9, 14, 19 and 24. The last piece ends at the full size,
        // so rounding loses no bytes.
        const auto end = answer.size() * (piece + 1) / numPieces;

        if (piece > 0 && splitBetween.has_value())
            response.answers.push_back ({ *splitBetween, delayMs });

        response.answers.push_back ({ Bytes (answer.begin() + (std::ptrdiff_t) start,
                                             answer.begin() + (std::ptrdiff_t) end),
                                      delayMs });
        start = end;
    }
}
