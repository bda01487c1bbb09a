#include "UsbGadget.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sys/file.h>
#include <unistd.h>

namespace
{
    // Whether a device on the sequencer's bus gets a client as it comes (a sysfs setting of
    // the whole bus).
    constexpr const char* sequencerAutoprobe = "/sys/bus/snd_seq/drivers_autoprobe";

    bool writeText (const std::string& path, const std::string& text, std::string& problem)
    {
        const auto file = ::open (path.c_str(), O_WRONLY | O_CLOEXEC);

        if (file < 0)
        {
            problem = "cannot open " + path + ": " + std::strerror (errno);
            return false;
        }

        const auto written = ::write (file, text.data(), text.size());
        const auto error = errno;
        ::close (file);

        if (written != (ssize_t) text.size())
        {
            problem = "cannot write '" + text + "' to " + path + ": " + std::strerror (error);
            return false;
        }

        return true;
    }

    /** The folder of the gadget's MIDI function in configfs ("midi.<instance>"). */
    std::string midiFunctionFolder (const std::string& gadgetFolder)
    {
        const auto functions = gadgetFolder + "/functions";
        std::string found;

        if (auto* directory = opendir (functions.c_str()))
        {
            while (auto* entry = readdir (directory))
                if (std::strncmp (entry->d_name, "midi.", 5) == 0)
                    found = functions + "/" + entry->d_name;

            closedir (directory);
        }

        return found;
    }
}

UsbGadget::UsbGadget (std::string gadgetFolder, std::string controllerName)
    : folder (std::move (gadgetFolder)),
      controller (std::move (controllerName))
{
}

UsbGadget::~UsbGadget()
{
    pullOut();
}

std::string UsbGadget::plugIn()
{
    // The gadget's card is made and registered while the controller is written; the computer's
    // side comes a good while later, once the emulated host has seen the device and numbered it.
    // So the bus's automatic probing is switched off for the write only. Gadgets plugged in side
    // by side take turns, through a lock on the setting itself.
    const auto lock = ::open (sequencerAutoprobe, O_RDONLY | O_CLOEXEC);

    if (lock < 0)
        return std::string ("cannot open ") + sequencerAutoprobe + ": " + std::strerror (errno);

    flock (lock, LOCK_EX);

    std::string problem;

    if (writeText (sequencerAutoprobe, "0", problem))
    {
        pluggedIn = writeText (folder + "/UDC", controller, problem);

        std::string notRestored;

        if (! writeText (sequencerAutoprobe, "1", notRestored) && problem.empty())
            problem = notRestored;
    }

    ::close (lock);
    return problem;
}

void UsbGadget::pullOut()
{
    if (! pluggedIn)
        return;

    // Written by someone else, the gadget may be out already.
    std::string ignored;
    writeText (folder + "/UDC", "\n", ignored);
    pluggedIn = false;
}

int UsbGadget::getCardIndex() const
{
    std::ifstream file (midiFunctionFolder (folder) + "/index");
    int index = -1;

    if (! (file >> index))
        return -1;

    return index;
}
