#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

/**
    Turns what one input's sequencer events carry back into whole MIDI messages.

    The sequencer hands a SysEx message over in pieces (the kernel's MIDI ports make them at
    most 256 bytes long); they are joined from the F0 to the F7 and passed on whole. Any other
    message comes in an event of its own and is passed on as it is. As on a MIDI cable, a
    real-time message (F8 to FF) may come between the pieces of a SysEx; any other status byte
    ends an unfinished SysEx, which is then dropped.

    An unfinished SysEx longer than maxMessageSize is dropped too, and everything up to the next
    F0 with it, so that a device that never ends its message cannot fill the memory.
*/
class AlsaSysExAssembler
{
public:
    /** The longest SysEx message passed on, F0 and F7 included: the station's own limit. */
    static constexpr size_t maxMessageSize = 65536;

    using Messages = std::vector<juce::MidiMessage>;

    /** Takes the data of a SysEx event: a whole message, the start of one, or the next piece.
        Appends what it completes to complete.
    */
    void addSysExData (const juce::uint8* data, size_t size, Messages& complete);

    /** Takes the bytes of any other event: one or more whole messages, each with its status
        byte. Appends them to complete.
    */
    void addMessages (const juce::uint8* data, size_t size, Messages& complete);

    /** Forgets an unfinished SysEx, whose pieces may have been lost. */
    void reset();

private:
    void start();
    void append (const juce::uint8* data, size_t size);
    void finish (Messages& complete);
    void drop();

    std::vector<juce::uint8> message;
    bool assembling = false;
};
