/*
 * Moves raw bytes between the device and the footswitch through two separate handles. Incoming
 * bytes pass through one splitter that lives as long as the port, so a message cut between two
 * reads is still put together. Both reading and writing can find that the device has gone, and
 * gone then stays set.
 */
#include "RawMidiPort.h"

#include <cerrno>

RawMidiPort::~RawMidiPort()
{
    // Either handle may still be null when open failed or was not called.
    if (input != nullptr)
        snd_rawmidi_close (input);

    if (output != nullptr)
        snd_rawmidi_close (output);
}

std::string RawMidiPort::open (int cardIndex)
{
    const auto name = "hw:" + std::to_string (cardIndex) + ",0,0";

    // Reading never waits (poll says when there is something); writing waits for room. Each
    // way is opened on its own: opened together, they share one file and its blocking mode.
    if (const auto error = snd_rawmidi_open (&input, nullptr, name.c_str(), SND_RAWMIDI_NONBLOCK); error < 0)
        return "cannot open the raw MIDI device " + name + " for reading: " + snd_strerror (error);

    if (const auto error = snd_rawmidi_open (nullptr, &output, name.c_str(), 0); error < 0)
        return "cannot open the raw MIDI device " + name + " for writing: " + snd_strerror (error);

    return {};
}

std::vector<pollfd> RawMidiPort::getPollDescriptors() const
{
    std::vector<pollfd> descriptors ((size_t) snd_rawmidi_poll_descriptors_count (input));
    snd_rawmidi_poll_descriptors (input, descriptors.data(), (unsigned int) descriptors.size());
    return descriptors;
}

std::vector<RawMidiPort::Bytes> RawMidiPort::readEvents()
{
    std::vector<Bytes> events;
    juce::uint8 buffer[1024];

    for (;;)
    {
        const auto count = snd_rawmidi_read (input, buffer, sizeof (buffer));

        // EAGAIN means that all waiting bytes are read. After an interrupted read, the rest is
        // left for the next call.
        if (count == -EAGAIN || count == -EINTR)
            break;

        // Any other error, or an end of the data, counts as the device having gone.
        if (count <= 0)
        {
            gone = true;
            break;
        }

        for (auto& piece : splitter.add (buffer, (size_t) count))
            events.push_back (std::move (piece));
    }

    return events;
}

bool RawMidiPort::send (const Bytes& bytes)
{
    size_t written = 0;

    while (written < bytes.size())
    {
        const auto count = snd_rawmidi_write (output, bytes.data() + written, bytes.size() - written);

        if (count == -EINTR)
            continue;

        if (count <= 0)
        {
            // Only ENODEV marks the port as gone here; other errors just refuse the message.
            gone = gone || count == -ENODEV;
            return false;
        }

        // A write may take part of the bytes, so the loop goes on from there.
        written += (size_t) count;
    }

    return true;
}
