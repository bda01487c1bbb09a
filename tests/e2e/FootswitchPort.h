#pragma once

#include <juce_core/juce_core.h>

#include <poll.h>

#include <vector>

/**
    Where a simulated footswitch's MIDI goes in and out: a port of its own on the sequencer, or
    the device side of a USB-MIDI gadget.
*/
class FootswitchPort
{
public:
    using Bytes = std::vector<juce::uint8>;

    virtual ~FootswitchPort() = default;

    /** What to poll for incoming MIDI. */
    virtual std::vector<pollfd> getPollDescriptors() const = 0;

    /** The MIDI that has arrived, in pieces that MessageJoiner joins: each piece a SysEx or part
        of one, or one other message whole.
    */
    virtual std::vector<Bytes> readEvents() = 0;

    /** Sends a message, or a piece of a SysEx. Returns false if it was refused. */
    virtual bool send (const Bytes& bytes) = 0;

    /** True once the port has gone from under the footswitch, as when its cable is pulled. */
    virtual bool isGone() const   { return false; }
};
