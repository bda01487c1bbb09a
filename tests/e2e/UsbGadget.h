#pragma once

#include <string>

/**
    A USB gadget made in configfs, plugged into a USB device controller and pulled out again,
    as a person plugs a footswitch into a computer. The gadget's folder holds one MIDI function.

    The computer's side (the kernel's USB audio driver) turns the gadget into a sound card and a
    sequencer client, as it does a real footswitch. The gadget's own side has a sound card too,
    whose raw MIDI device the footswitch speaks through; it is kept from getting a sequencer
    client, which no computer a footswitch is plugged into would show.
*/
class UsbGadget
{
public:
    /** gadgetFolder is the gadget's folder in configfs; controller the name of a controller in
        /sys/class/udc.
    */
    UsbGadget (std::string gadgetFolder, std::string controller);

    /** Pulls the gadget out if it is still plugged in. */
    ~UsbGadget();

    /** Binds the gadget to its controller. Returns what went wrong, or an empty text. */
    std::string plugIn();

    /** Unbinds it, if it is bound. */
    void pullOut();

    /** The index of the sound card of the gadget's MIDI function, or -1 if it cannot be read. */
    int getCardIndex() const;

private:
    const std::string folder;
    const std::string controller;
    bool pluggedIn = false;
};
