/*
 * Holds what the command line decides about the footswitch itself, with defaults that stand when
 * an option is absent. The faults are not kept here: parse hands them to the core while it reads,
 * so the core must exist before parse is called. An empty text or a 0 in a field means that its
 * option was not given.
 */
#pragma once

#include "SimulatedFootswitchCore.h"

#include <string>
#include <vector>

/**
    The ALSA footswitch's command line: who it is, where its files are, and the faults of
    SimulatedFootswitchCore, switched on the same way as in the engine's tests.
*/
struct FootswitchOptions
{
    /* The defaults quoted in this text are written out by hand, so a change to name or to an
       option in parse has to be repeated here. */
    static constexpr const char* usage =
        "Usage: AlsaFootswitch [option...]\n"
        "  --name NAME                      the device's name (default \"Brenvo FS-4\"); its port is\n"
        "                                   \"NAME MIDI 1\", as a USB-MIDI device's first port is\n"
        "  --memory FILE                    its setting memory: read at the start if the file exists,\n"
        "                                   written back when it is unplugged\n"
        "  --record FILE                    a line for each message in, answer out and rejection\n"
        "  --bytes-per-ms N                 send N bytes a millisecond, as over a cable (a USB-MIDI\n"
        "                                   device about 48); default: all at once\n"
        "  --usb-gadget FOLDER              be the USB-MIDI gadget made in configfs at FOLDER instead of\n"
        "                                   a sequencer client: plugged in by binding it to --udc's\n"
        "                                   controller, pulled out by unbinding it (by itself or by\n"
        "                                   anyone); its name is the gadget's product\n"
        "  --udc NAME                       the USB device controller to plug the gadget into\n"
        "Faults:\n"
        "  --answer-delay-ms MS             answer MS milliseconds after a message (default 2)\n"
        "  --silent-to-probe\n"
        "  --leave-read-unanswered N        no answer to read request N (0 for the first)\n"
        "  --leave-read-unanswered-at ADDR  no answer to read requests from address ADDR\n"
        "  --withhold-ack STEP[:ATTEMPTS]   no acknowledgement for the first ATTEMPTS attempts at\n"
        "                                   programme step STEP (0-based); no ATTEMPTS: never\n"
        "  --truncate-answers LEN[:KINDS]   cut answers to LEN bytes; KINDS: probe, read, ack or all,\n"
        "                                   joined by commas (default all)\n"
        "  --split-answers N[:KINDS[:HEX]]  send answers in N pieces, with the message HEX between them\n"
        "  --echo                           send every message back before answering\n"
        "  --unplug-on-write N              unplug on the N-th write (1 for the first), storing it\n"
        "  --override-read-back ADDR=HEX    read replies show byte HEX at address ADDR\n";

    /* Never empty after parse, which refuses an empty --name. */
    std::string name = "Brenvo FS-4";
    std::string memoryFile;
    std::string recordFile;
    /* Bytes a millisecond, with 0 for no pacing. parse stores whole numbers from 1 up, and refuses
       a pace together with a USB gadget. */
    double bytesPerMs = 0;
    /* Set together with usbController or not at all: parse returns an error when just one is
       given, so testing either is enough after it succeeds. */
    std::string usbGadgetFolder;
    std::string usbController;

    /** Reads the arguments that follow the program's name and switches the faults they name on
        in core. Returns what is wrong with them, or an empty text.
    */
    std::string parse (const std::vector<std::string>& args, SimulatedFootswitchCore& core);
};
