/*
 * Sends random MIDI messages to simulated inputs from its own thread until it is destroyed. The
 * thread copies the two target lists under the lock, then delivers a freshly drawn message to each
 * input with the lock released. aimAt may therefore be called from another thread at any time, and
 * the devices must outlive this object.
 */
#include "NoiseSource.h"

namespace
{
    using Bytes = SimulatedMidiDevices::Bytes;

    juce::MidiMessage toMessage (const Bytes& bytes)
    {
        return juce::MidiMessage (bytes.data(), (int) bytes.size());
    }

    /** F0, the given bytes, as many zeros as it takes to make length bytes with the F7. */
    Bytes sysEx (const Bytes& start, size_t length)
    {
        // The length includes F0 and F7, so it must be at least start.size() + 2. Three start
        // bytes and a length of 19 give F0, the three bytes, 14 zeros and F7.
        Bytes bytes (length, 0x00);
        bytes.front() = 0xf0;
        std::copy (start.begin(), start.end(), bytes.begin() + 1);
        bytes.back() = 0xf7;
        return bytes;
    }
}

NoiseSource::NoiseSource (SimulatedMidiDevices& devicesToUse, juce::int64 seed)
    : juce::Thread ("NoiseSource"),
      devices (devicesToUse),
      random (seed)
{
    // By now all members are built, which the thread relies on. Both lists are still empty, so it
    // stays quiet until aimAt is called.
    startThread();
}

NoiseSource::~NoiseSource()
{
    stopThread (2000);
}

void NoiseSource::aimAt (const juce::StringArray& inputs, const juce::StringArray& wholeOnlyInputs)
{
    // Both lists change together. A round that has already copied the old ones may still deliver
    // to them after this returns.
    const juce::ScopedLock sl (lock);
    targets = inputs;
    wholeOnlyTargets = wholeOnlyInputs;
}

int NoiseSource::getNumDelivered() const
{
    return numDelivered;
}

void NoiseSource::run()
{
    while (! threadShouldExit())
    {
        juce::StringArray inputs, wholeOnlyInputs;

        {
            const juce::ScopedLock sl (lock);
            inputs = targets;
            wholeOnlyInputs = wholeOnlyTargets;
        }

        // Only messages that deliver reports as accepted are counted.
        for (auto& input : inputs)
            if (devices.deliver (input, nextMessage (false)))
                ++numDelivered;

        for (auto& input : wholeOnlyInputs)
            if (devices.deliver (input, nextMessage (true)))
                ++numDelivered;

        sleep (1);
    }
}

juce::MidiMessage NoiseSource::nextMessage (bool wholeOnly)
{
    // nextInt (n) gives 0 to n - 1, so 9 leaves out kinds 9 to 11, the pieces. A new complete kind
    // has to go before them, with both numbers raised.
    const int kinds = wholeOnly ? 9 : 12;

    switch (random.nextInt (kinds))
    {
        case 0:  return juce::MidiMessage::noteOn (1 + random.nextInt (16), random.nextInt (128), (juce::uint8) random.nextInt (128));
        case 1:  return juce::MidiMessage::controllerEvent (1 + random.nextInt (16), random.nextInt (128), random.nextInt (128));
        case 2:  return juce::MidiMessage::programChange (1 + random.nextInt (16), random.nextInt (128));
        case 3:  return juce::MidiMessage::midiClock();
        case 4:  return toMessage ({ 0xfe });   // active sensing

        // Unrelated SysEx: an identity request, and a non-commercial one of random length.
        case 5:  return toMessage ({ 0xf0, 0x7e, 0x7f, 0x06, 0x01, 0xf7 });
        case 6:
        {
            Bytes bytes { 0xf0, 0x7d };

            // Adds 0 to 39 data bytes, which makes messages of 3 to 42 bytes with the start and
            // end.
            for (int i = random.nextInt (40); --i >= 0;)
                bytes.push_back ((juce::uint8) random.nextInt (128));

            bytes.push_back (0xf7);
            return toMessage (bytes);
        }

        // The footswitch's answers, one byte shorter than the shortest it may send.
        case 7:  return toMessage (sysEx ({ 0x00, 0x32, 0x45 }, 19));
        case 8:  return toMessage (random.nextBool() ? sysEx ({ 0x00, 0x32, 0x0d, 0x49 }, 19)
                                                     : sysEx ({ 0x00, 0x32, 0x01, 0x08 }, 7));

        // Pieces: a start that never ends, a stray continuation, a stray end.
        case 9:  return toMessage ({ 0xf0, 0x7d, (juce::uint8) random.nextInt (128) });
        case 10: return toMessage ({ (juce::uint8) random.nextInt (128), (juce::uint8) random.nextInt (128) });
        default: return toMessage ({ 0xf7 });
    }
}
