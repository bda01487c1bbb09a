/*
 * Turns the command line into settings in two places: parse stores the name, the file paths, the
 * pace and the USB names in its own fields, and passes each fault straight to the core it is
 * given. The arguments are read in one pass, left to right, and the first bad one ends the pass
 * with a text that names it. Compound values go through splitFields, then toNumber, toKinds or
 * fromHex. Rules that concern two options at once are checked after the pass, so the order of the
 * options does not matter to them.
 */
#include "FootswitchOptions.h"

#include "FootswitchFiles.h"

namespace
{
    // The whole text must be a number from 0 to forever: "12x" fails because strtol stops at the
    // x. On failure number keeps the value it had, so a caller's default survives.
    bool toNumber (const std::string& text, int base, int& number)
    {
        if (text.empty())
            return false;

        char* end = nullptr;
        const auto value = std::strtol (text.c_str(), &end, base);

        if (*end != '\0' || value < 0 || value > SimulatedFootswitchCore::forever)
            return false;

        number = (int) value;
        return true;
    }

    /** Splits "a:b:c" into at most maxParts parts; the last part keeps any further colons. */
    std::vector<std::string> splitFields (const std::string& text, char separator, size_t maxParts)
    {
        std::vector<std::string> parts;
        size_t start = 0;

        // One place is kept for the rest of the text: with maxParts 2, "3:4:5" gives "3" and
        // "4:5". The result has at least one part even for an empty text, so callers may read
        // fields[0] without a check.
        while (parts.size() + 1 < maxParts)
        {
            const auto end = text.find (separator, start);

            if (end == std::string::npos)
                break;

            parts.push_back (text.substr (start, end - start));
            start = end + 1;
        }

        parts.push_back (text.substr (start));
        return parts;
    }

    bool toKinds (const std::string& text, int& kinds)
    {
        // Clearing first makes the names replace the caller's default: "read,ack" gives just those
        // two bits. An empty name, as in "read,,ack", is refused.
        kinds = 0;

        for (auto& name : splitFields (text, ',', std::string::npos))
        {
            if (name == "probe")       kinds |= SimulatedFootswitchCore::probeAnswer;
            else if (name == "read")   kinds |= SimulatedFootswitchCore::readReplies;
            else if (name == "ack")    kinds |= SimulatedFootswitchCore::writeAcks;
            else if (name == "all")    kinds |= SimulatedFootswitchCore::allAnswers;
            else                       return false;
        }

        return true;
    }
}

// Options take effect as they are read, so after an error the ones before it have already changed
// the fields and core.
std::string FootswitchOptions::parse (const std::vector<std::string>& args, SimulatedFootswitchCore& core)
{
    for (size_t i = 0; i < args.size(); ++i)
    {
        const auto& option = args[i];

        if (option == "--silent-to-probe")
        {
            core.setSilentToProbe (true);
            continue;
        }

        if (option == "--echo")
        {
            core.setEchoRequests (true);
            continue;
        }

        // Every option from here on needs a value. An unknown option in last place also ends up
        // here, hence the two-fold message.
        if (i + 1 == args.size())
            return "unknown option or missing value: " + option;

        // Stepping i here keeps the loop from reading the value as an option. A value that starts
        // with dashes is taken as it stands.
        const auto& value = args[++i];
        const auto bad = "bad value for " + option + ": " + value;

        if (option == "--name")
        {
            if (value.empty())
                return bad;

            name = value;
        }
        else if (option == "--memory")
        {
            memoryFile = value;
        }
        else if (option == "--record")
        {
            recordFile = value;
        }
        else if (option == "--usb-gadget" || option == "--udc")
        {
            // An empty value is refused because the checks after the loop read an empty field as
            // an option that was not given.
            if (value.empty())
                return bad;

            (option == "--udc" ? usbController : usbGadgetFolder) = value;
        }
        else if (option == "--bytes-per-ms")
        {
            int rate = 0;

            // A rate of 0 is refused here; not giving the option is what leaves bytesPerMs at 0.
            if (! toNumber (value, 10, rate) || rate < 1)
                return bad;

            bytesPerMs = rate;
        }
        else if (option == "--answer-delay-ms")
        {
            int ms = 0;

            if (! toNumber (value, 10, ms))
                return bad;

            core.setAnswerDelayMs (ms);
        }
        else if (option == "--leave-read-unanswered" || option == "--leave-read-unanswered-at"
                  || option == "--unplug-on-write")
        {
            int number = 0;

            if (! toNumber (value, 10, number))
                return bad;

            if (option == "--leave-read-unanswered")
                core.leaveReadUnanswered (number);
            else if (option == "--leave-read-unanswered-at")
                core.leaveReadUnansweredAt (number);
            else
                core.unplugOnWrite (number);
        }
        else if (option == "--withhold-ack")
        {
            const auto fields = splitFields (value, ':', 2);
            int step = 0, attempts = SimulatedFootswitchCore::forever;

            if (! toNumber (fields[0], 10, step) || (fields.size() == 2 && ! toNumber (fields[1], 10, attempts)))
                return bad;

            core.withholdAcknowledgement (step, attempts);
        }
        else if (option == "--truncate-answers")
        {
            const auto fields = splitFields (value, ':', 2);
            int length = 0, kinds = SimulatedFootswitchCore::allAnswers;

            if (! toNumber (fields[0], 10, length) || length < 2 || (fields.size() == 2 && ! toKinds (fields[1], kinds)))
                return bad;

            core.truncateAnswers (length, kinds);
        }
        else if (option == "--split-answers")
        {
            const auto fields = splitFields (value, ':', 3);
            int pieces = 0, kinds = SimulatedFootswitchCore::allAnswers;
            std::optional<SimulatedFootswitchCore::Bytes> between;

            // "3:read:f8" gives three pieces, read replies only, and the single byte F8 in
            // between. Without a third field, between stays unset, which differs from an empty
            // message.
            if (! toNumber (fields[0], 10, pieces) || pieces < 1 || (fields.size() >= 2 && ! toKinds (fields[1], kinds)))
                return bad;

            if (fields.size() == 3)
            {
                between.emplace();

                if (! FootswitchFiles::fromHex (fields[2], *between) || between->empty())
                    return bad;
            }

            core.splitAnswers (pieces, kinds, between);
        }
        else if (option == "--override-read-back")
        {
            const auto fields = splitFields (value, '=', 2);
            int address = 0, byte = 0;

            // The count is tested first, so that fields[1] exists when it is read. The address is
            // decimal and the byte hexadecimal: "16=7f" puts 127 at address 16.
            if (fields.size() != 2 || ! toNumber (fields[0], 10, address) || address >= SimulatedFootswitchCore::memorySize
                 || ! toNumber (fields[1], 16, byte) || byte > 0xff)
                return bad;

            core.overrideReadBack (address, (juce::uint8) byte);
        }
        else
        {
            return "unknown option: " + option;
        }
    }

    // True when exactly one of the two was given.
    if (usbGadgetFolder.empty() != usbController.empty())
        return "--usb-gadget and --udc go together";

    if (! usbGadgetFolder.empty() && bytesPerMs > 0)
        return "a USB gadget sends at the pace of USB: --bytes-per-ms is for a sequencer client";

    return {};
}
