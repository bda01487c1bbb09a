/*
 * Waits in poll for sequencer events or a wake-up, then drains the queue, decoding each event and
 * matching it by destination port to an input. Complete messages go to that input's receiver with
 * the lock released, while passingOnTo names the port being served. Callers that stop or remove an
 * input change the map first and then wait on passedOn until that port is no longer named. Where
 * both locks are needed, inputListLock is taken before lock.
 */
#include "AlsaEventReader.h"

#include <sys/eventfd.h>
#include <unistd.h>

namespace
{
    // Room for what one non-SysEx event decodes to: at most four controller messages.
    constexpr long maxShortBytes = 16;

    bool sameAddress (const snd_seq_addr_t& a, const snd_seq_addr_t& b)
    {
        return a.client == b.client && a.port == b.port;
    }
}

AlsaEventReader::AlsaEventReader (AlsaSequencer& sequencerToUse)
    : juce::Thread ("ALSA MIDI input"),
      sequencer (sequencerToUse),
      wakeUp (eventfd (0, EFD_NONBLOCK | EFD_CLOEXEC))
{
    // Every decoded message carries its own status byte.
    if (snd_midi_event_new ((size_t) maxShortBytes, &decoder) == 0)
        snd_midi_event_no_status (decoder, 1);
}

AlsaEventReader::~AlsaEventReader()
{
    jassert (inputs.empty());
    stopReading();

    if (decoder != nullptr)
        snd_midi_event_free (decoder);

    if (wakeUp >= 0)
        close (wakeUp);
}

bool AlsaEventReader::add (int ourPort, const snd_seq_addr_t& device, const juce::String& identifier,
                           MidiDevices::Receiver& receiver)
{
    if (wakeUp < 0 || decoder == nullptr)
        return false;

    // Held until the thread has started, so a remove running at the same time cannot try to stop
    // it between the insertion and the start.
    const juce::ScopedLock sl (inputListLock);
    bool first;

    {
        const std::lock_guard<std::mutex> held (lock);
        first = inputs.empty();
        inputs.insert_or_assign (ourPort, Input { device, identifier, &receiver, {}, false });
    }

    if (first)
        startThread();

    return true;
}

void AlsaEventReader::setStarted (int ourPort, bool shouldPassOn)
{
    std::unique_lock<std::mutex> held (lock);
    const auto found = inputs.find (ourPort);

    if (found == inputs.end())
        return;

    found->second.started = shouldPassOn;
    // Without this, the first half of a SysEx from before a stop could be joined to bytes that
    // arrive after a restart.
    found->second.assembler.reset();

    if (! shouldPassOn)
        waitUntilNotPassingOnTo (held, ourPort);
}

void AlsaEventReader::remove (int ourPort)
{
    const juce::ScopedLock sl (inputListLock);
    bool last;

    {
        std::unique_lock<std::mutex> held (lock);
        inputs.erase (ourPort);
        // Erasing first means no later event can find the input. A call already under way works on
        // handle's copies of the receiver and identifier, so it survives the erasure.
        waitUntilNotPassingOnTo (held, ourPort);
        last = inputs.empty();
    }

    // Joins the thread only after lock is released: the thread takes lock to finish handle, so
    // waiting for it while holding lock would deadlock.
    if (last)
        stopReading();
}

void AlsaEventReader::waitUntilNotPassingOnTo (std::unique_lock<std::mutex>& held, int ourPort)
{
    passedOn.wait (held, [this, ourPort] { return passingOnTo != ourPort; });
}

void AlsaEventReader::stopReading()
{
    signalThreadShouldExit();

    // The poll has no timeout, so the exit flag alone would not end it. The flag is set first, so
    // the woken thread sees it.
    const eventfd_t one = 1;
    eventfd_write (wakeUp, one);

    waitForThreadToExit (-1);

    // Empties the counter, or the next thread's poll would keep returning at once. The descriptor
    // is non-blocking, so this returns even when the counter is zero.
    eventfd_t ignored;
    eventfd_read (wakeUp, &ignored);
}

//==============================================================================
void AlsaEventReader::run()
{
    auto descriptors = sequencer.getInputPollDescriptors();
    descriptors.push_back ({ wakeUp, POLLIN, 0 });

    while (! threadShouldExit())
    {
        if (poll (descriptors.data(), (nfds_t) descriptors.size(), -1) > 0)
            readWaitingEvents();
    }
}

void AlsaEventReader::readWaitingEvents()
{
    while (! threadShouldExit())
    {
        snd_seq_event_t* event = nullptr;
        const auto result = sequencer.readEvent (event);

        if (result == -ENOSPC)
        {
            // The kernel's queue overflowed and it threw away everything in it: pieces of any
            // SysEx being joined may be among what was lost.
            dropUnfinishedMessages();
            continue;
        }

        if (result < 0 || event == nullptr)
            return;

        handle (*event);
    }
}

void AlsaEventReader::handle (const snd_seq_event_t& event)
{
    // The kernel lets no SysEx event through without its data.
    const auto isSysEx = event.type == SND_SEQ_EVENT_SYSEX;

    juce::uint8 shortBytes[maxShortBytes];
    long numShortBytes = 0;

    if (! isSysEx)
    {
        // Events that are no MIDI, such as the sequencer's own notices, decode to nothing.
        numShortBytes = snd_midi_event_decode (decoder, shortBytes, maxShortBytes, &event);

        if (numShortBytes <= 0)
            return;
    }

    MidiDevices::Receiver* receiver = nullptr;
    juce::String identifier;

    {
        const std::lock_guard<std::mutex> held (lock);
        const auto found = inputs.find (event.dest.port);

        if (found == inputs.end())
            return;

        auto& input = found->second;

        // Only the device the port is connected from is heard. The kernel sets the sending
        // client's number itself, so no other client can pass for the device.
        if (! input.started || ! sameAddress (event.source, input.device))
            return;

        messages.clear();

        if (isSysEx)
            input.assembler.addSysExData (static_cast<const juce::uint8*> (event.data.ext.ptr),
                                          event.data.ext.len, messages);
        else
            input.assembler.addMessages (shortBytes, (size_t) numShortBytes, messages);

        if (messages.empty())
            return;

        // Set under the same lock as the started check, so setStarted either sees this port and
        // waits, or has cleared started before the check.
        passingOnTo = found->first;
        receiver = input.receiver;
        identifier = input.identifier;
    }

    for (const auto& message : messages)
        receiver->receiveMidi (identifier, message);

    {
        const std::lock_guard<std::mutex> held (lock);
        passingOnTo = -1;
    }

    // Wakes every waiter, as each may be waiting for a different port.
    passedOn.notify_all();
}

void AlsaEventReader::dropUnfinishedMessages()
{
    const std::lock_guard<std::mutex> held (lock);

    for (auto& entry : inputs)
        entry.second.assembler.reset();
}
