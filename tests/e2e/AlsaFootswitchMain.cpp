// A simulated footswitch, for running the real program against: a client of the ALSA sequencer,
// or a USB-MIDI gadget that the kernel's USB audio driver makes a device of. It plugs in when it
// starts and unplugs when it ends: on SIGTERM or SIGINT, by itself when a fault says so, and as
// a gadget also when someone else pulls it out. See FootswitchOptions for its command line.

#include "AlsaFootswitch.h"
#include "FootswitchOptions.h"
#include "RawMidiPort.h"
#include "SequencerPort.h"
#include "UsbGadget.h"

#include <iostream>

namespace
{
    volatile std::sig_atomic_t unplugRequested = 0;

    void requestUnplug (int)
    {
        unplugRequested = 1;
    }

    bool loadMemory (const std::string& path, SimulatedFootswitchCore& core)
    {
        std::string text;

        if (! FootswitchFiles::readFile (path, text))
            return true;   // a factory-fresh footswitch

        SimulatedFootswitchCore::Bytes memory;

        if (! FootswitchFiles::parseMemory (text, SimulatedFootswitchCore::memorySize, memory))
            return false;

        core.setMemory (0, memory);
        return true;
    }
}

int main (int argc, char* argv[])
{
    SimulatedFootswitchCore core;
    FootswitchOptions options;

    if (const auto problem = options.parse ({ argv + 1, argv + argc }, core); ! problem.empty())
    {
        std::cerr << problem << "\n\n" << FootswitchOptions::usage;
        return 2;
    }

    if (! options.memoryFile.empty() && ! loadMemory (options.memoryFile, core))
    {
        std::cerr << "not a footswitch memory: " << options.memoryFile << "\n";
        return 2;
    }

    FootswitchRecord record (options.recordFile);

    if (! options.recordFile.empty() && ! record.isOpen())
    {
        std::cerr << "cannot write " << options.recordFile << "\n";
        return 2;
    }

    // Without SA_RESTART, so that a signal also ends the wait for events.
    struct sigaction action {};
    action.sa_handler = requestUnplug;
    sigaction (SIGTERM, &action, nullptr);
    sigaction (SIGINT, &action, nullptr);

    if (options.usbGadgetFolder.empty())
    {
        SequencerPort port;
        const auto portName = options.name + " MIDI 1";

        if (const auto problem = port.open (options.name, portName); ! problem.empty())
        {
            std::cerr << problem << "\n";
            return 1;
        }

        port.setPace (options.bytesPerMs);
        std::cout << "plugged in as " << port.getClientId() << ":" << port.getPortId() << " '" << portName << "'" << std::endl;

        AlsaFootswitch footswitch (core, port, record);
        footswitch.run (unplugRequested);
    }
    else
    {
        UsbGadget gadget (options.usbGadgetFolder, options.usbController);
        RawMidiPort port;

        if (const auto problem = gadget.plugIn(); ! problem.empty())
        {
            std::cerr << problem << "\n";
            return 1;
        }

        // The gadget's card is there once the bind has returned, before the computer's side
        // can send anything.
        if (const auto problem = port.open (gadget.getCardIndex()); ! problem.empty())
        {
            std::cerr << problem << "\n";
            return 1;
        }

        std::cout << "plugged in to " << options.usbController << " as card " << gadget.getCardIndex() << std::endl;

        AlsaFootswitch footswitch (core, port, record);
        footswitch.run (unplugRequested);
        gadget.pullOut();
    }

    if (! options.memoryFile.empty()
         && ! FootswitchFiles::writeFile (options.memoryFile, FootswitchFiles::formatMemory (core.getMemory())))
    {
        std::cerr << "cannot write " << options.memoryFile << "\n";
        return 1;
    }

    std::cout << "unplugged" << std::endl;
    return 0;
}
