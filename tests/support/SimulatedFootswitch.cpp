/*
 * Puts a SimulatedFootswitchCore behind simulated MIDI devices. A message sent to the output
 * reaches receive, which hands its bytes to the core and posts the answers that come back to the
 * driver, each with its own delay. The core and answerInput are used only under the lock, while
 * cancelAll and the calls to the devices are made without it. Plugging and unplugging switch the
 * core first; the ports follow.
 */
#include "SimulatedFootswitch.h"

namespace
{
    // Takes the bytes as they are, without parsing them, so a later piece of a split answer, which
    // does not begin with F0, goes through unchanged.
    juce::MidiMessage toMessage (const SimulatedFootswitch::Bytes& bytes)
    {
        return juce::MidiMessage (bytes.data(), (int) bytes.size());
    }
}

//==============================================================================
SimulatedFootswitch::SimulatedFootswitch (SimulatedMidiDevices& devicesToUse, const juce::String& name, int numInputs)
    : devices (devicesToUse)
{
    jassert (numInputs > 0);

    // The output comes last, once everything that answers it is in place.
    for (int i = 0; i < numInputs; ++i)
        inputIds.add (devices.addInput (name));

    outputId = devices.addOutput (name, [this] (const juce::MidiMessage& message) { receive (message); });
}

SimulatedFootswitch::~SimulatedFootswitch()
{
    // Drops what is still posted before the members go. The driver is declared last and so
    // destroyed first, while the lock, the core and the ids still exist.
    unplug();
}

//==============================================================================
void SimulatedFootswitch::setMemory (int address, const Bytes& values)
{
    const juce::ScopedLock sl (lock);
    core.setMemory (address, values);
}

SimulatedFootswitch::Bytes SimulatedFootswitch::getMemory() const
{
    const juce::ScopedLock sl (lock);
    return core.getMemory();
}

std::vector<SimulatedFootswitch::Bytes> SimulatedFootswitch::getReceivedMessages() const
{
    const juce::ScopedLock sl (lock);
    return core.getReceivedMessages();
}

std::vector<SimulatedFootswitch::Bytes> SimulatedFootswitch::getReceivedWrites() const
{
    const juce::ScopedLock sl (lock);
    return core.getReceivedWrites();
}

std::vector<SimulatedFootswitch::Bytes> SimulatedFootswitch::getRejectedMessages() const
{
    const juce::ScopedLock sl (lock);
    return core.getRejectedMessages();
}

//==============================================================================
void SimulatedFootswitch::setAnswerDelayMs (double delayMs)
{
    const juce::ScopedLock sl (lock);
    core.setAnswerDelayMs (delayMs);
}

void SimulatedFootswitch::setAnswerInput (int inputIndex)
{
    jassert (juce::isPositiveAndBelow (inputIndex, inputIds.size()));

    // The input is looked up when a message arrives, so answers already posted stay on the input
    // they were given.
    const juce::ScopedLock sl (lock);
    answerInput = inputIndex;
}

void SimulatedFootswitch::setSilentToProbe (bool silent)
{
    const juce::ScopedLock sl (lock);
    core.setSilentToProbe (silent);
}

void SimulatedFootswitch::answerProbesLate (double delayMs, int count)
{
    const juce::ScopedLock sl (lock);
    core.answerProbesLate (delayMs, count);
}

void SimulatedFootswitch::leaveReadUnanswered (int readNumber)
{
    const juce::ScopedLock sl (lock);
    core.leaveReadUnanswered (readNumber);
}

void SimulatedFootswitch::leaveReadUnansweredAt (int address)
{
    const juce::ScopedLock sl (lock);
    core.leaveReadUnansweredAt (address);
}

void SimulatedFootswitch::withholdAcknowledgement (int step, int attempts)
{
    const juce::ScopedLock sl (lock);
    core.withholdAcknowledgement (step, attempts);
}

void SimulatedFootswitch::truncateAnswers (int length, int which)
{
    const juce::ScopedLock sl (lock);
    core.truncateAnswers (length, which);
}

void SimulatedFootswitch::splitAnswers (int pieces, int which, const std::optional<juce::MidiMessage>& between)
{
    std::optional<Bytes> betweenBytes;

    // Copied out here because the core deals in plain bytes, not in MidiMessages.
    if (between.has_value())
        betweenBytes = Bytes (between->getRawData(), between->getRawData() + between->getRawDataSize());

    const juce::ScopedLock sl (lock);
    core.splitAnswers (pieces, which, betweenBytes);
}

void SimulatedFootswitch::setEchoRequests (bool echo)
{
    const juce::ScopedLock sl (lock);
    core.setEchoRequests (echo);
}

void SimulatedFootswitch::unplugOnWrite (int writeNumber)
{
    const juce::ScopedLock sl (lock);
    core.unplugOnWrite (writeNumber);
}

void SimulatedFootswitch::overrideReadBack (int address, juce::uint8 value)
{
    const juce::ScopedLock sl (lock);
    core.overrideReadBack (address, value);
}

//==============================================================================
void SimulatedFootswitch::unplug()
{
    {
        // Once this is done the core ignores messages, so no further answers are posted. A message
        // being handled has finished posting by then, and cancelAll drops its answers; cancelling
        // first would let it post more afterwards.
        const juce::ScopedLock sl (lock);
        core.unplug();
    }

    driver.cancelAll();
    setPortsPlugged (false);
}

void SimulatedFootswitch::plugIn()
{
    {
        // The core is ready before the ports come back, so that a probe sent the moment they
        // appear is not ignored.
        const juce::ScopedLock sl (lock);
        core.plugIn();
    }

    setPortsPlugged (true);
}

bool SimulatedFootswitch::isPlugged() const
{
    const juce::ScopedLock sl (lock);
    return core.isPlugged();
}

void SimulatedFootswitch::setPortsPlugged (bool shouldBePlugged)
{
    // Needs no lock: it reads only the ids, which stay the same once the constructor has run.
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
        // Posted under the lock, so that an unplug either comes first or drops them all.
        const juce::ScopedLock sl (lock);
        auto response = core.receive (bytes);

        for (auto& answer : response.answers)
            driver.post (inputIds[answerInput], toMessage (answer.bytes), answer.delayMs);

        unplugNow = response.unplug;
    }

    // The core has already marked itself unplugged, but the posted answers and the ports are still
    // there. Called outside the block above so that cancelAll and the devices run without the
    // lock.
    if (unplugNow)
        unplug();
}
