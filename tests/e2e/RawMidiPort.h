#pragma once

#include "FootswitchPort.h"
#include "MidiStreamSplitter.h"

#include <alsa/asoundlib.h>

#include <string>

/**
    The first port of an ALSA raw MIDI device, both ways: here, the device side of a USB-MIDI
    gadget, whose bytes the computer's side receives in USB-MIDI packets. When the gadget is
    pulled out, the device goes and the port with it.
*/
class RawMidiPort : public FootswitchPort
{
public:
    RawMidiPort() = default;
    ~RawMidiPort() override;

    /** Opens the first raw MIDI device of sound card cardIndex. Returns what went wrong, or an
        empty text.
    */
    std::string open (int cardIndex);

    std::vector<pollfd> getPollDescriptors() const override;
    std::vector<Bytes> readEvents() override;

    /** Writes the bytes, waiting while the device's buffer is full. */
    bool send (const Bytes& bytes) override;

    bool isGone() const override   { return gone; }

private:
    snd_rawmidi_t* input = nullptr;
    snd_rawmidi_t* output = nullptr;
    MidiStreamSplitter splitter;
    bool gone = false;

    JUCE_DECLARE_NON_COPYABLE (RawMidiPort)
};
