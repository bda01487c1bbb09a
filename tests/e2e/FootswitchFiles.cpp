/*
 * Turns bytes into text and back for the memory file and the record. The memory text has a decimal
 * address and up to 16 hex bytes on each line, and parsing accepts it only if the addresses run on
 * without a gap and the total is the size asked for. The record builds on the same hex form and
 * writes one line per event.
 */
#include "FootswitchFiles.h"

#include <fstream>
#include <sstream>

namespace FootswitchFiles
{
    namespace
    {
        int digitValue (char c)
        {
            if (c >= '0' && c <= '9')   return c - '0';
            if (c >= 'a' && c <= 'f')   return c - 'a' + 10;
            if (c >= 'A' && c <= 'F')   return c - 'A' + 10;
            return -1;
        }

        constexpr size_t bytesPerLine = 16;
    }

    std::string toHex (const Bytes& bytes)
    {
        static const char digits[] = "0123456789abcdef";
        std::string text;

        for (auto b : bytes)
        {
            text += digits[b >> 4];
            text += digits[b & 0x0f];
        }

        return text;
    }

    // Returns false on an odd length, leaving bytes as they were, or on a bad digit, when bytes
    // holds the pairs before it.
    bool fromHex (const std::string& text, Bytes& bytes)
    {
        if (text.size() % 2 != 0)
            return false;

        bytes.clear();

        for (size_t i = 0; i < text.size(); i += 2)
        {
            const auto high = digitValue (text[i]);
            const auto low = digitValue (text[i + 1]);

            if (high < 0 || low < 0)
                return false;

            bytes.push_back ((juce::uint8) (high * 16 + low));
        }

        return true;
    }

    std::string formatMemory (const Bytes& memory)
    {
        std::string text;
        char field[32];

        for (size_t start = 0; start < memory.size(); start += bytesPerLine)
        {
            std::snprintf (field, sizeof (field), "%04zu:", start);
            text += field;

            for (size_t i = start; i < std::min (start + bytesPerLine, memory.size()); ++i)
            {
                std::snprintf (field, sizeof (field), " %02x", memory[i]);
                text += field;
            }

            text += '\n';
        }

        return text;
    }

    bool parseMemory (const std::string& text, size_t numBytes, Bytes& memory)
    {
        std::istringstream lines (text);
        std::string line;
        Bytes parsed;

        while (std::getline (lines, line))
        {
            std::istringstream fields (line);
            size_t address = 0;
            char colon = 0;

            // The address must equal the number of bytes read so far, so a missing, repeated or
            // misplaced line is refused, and so is a blank one.
            if (! (fields >> address >> colon) || colon != ':' || address != parsed.size())
                return false;

            std::string pair;
            Bytes value;

            while (fields >> pair)
            {
                // Exactly one byte per field: "0911" is valid hex but gives two, so it is refused.
                if (! fromHex (pair, value) || value.size() != 1)
                    return false;

                parsed.push_back (value[0]);
            }
        }

        if (parsed.size() != numBytes)
            return false;

        // Set only after all checks have passed, so a refused text leaves the caller's memory
        // untouched.
        memory = parsed;
        return true;
    }

    bool readFile (const std::string& path, std::string& text)
    {
        std::ifstream in (path);

        if (! in)
            return false;

        std::ostringstream content;
        content << in.rdbuf();
        text = content.str();
        return true;
    }

    bool writeFile (const std::string& path, const std::string& text)
    {
        std::ofstream out (path, std::ios::trunc);
        out << text;
        // Flushing first brings out errors that buffering would hide until the file is closed.
        return static_cast<bool> (out.flush());
    }
}

//==============================================================================
FootswitchRecord::FootswitchRecord (const std::string& path)
{
    // Without a path no file is opened, and write then does nothing.
    if (! path.empty())
        file = std::fopen (path.c_str(), "w");
}

FootswitchRecord::~FootswitchRecord()
{
    if (file != nullptr)
        std::fclose (file);
}

void FootswitchRecord::write (double ms, const char* event, const FootswitchFiles::Bytes& bytes)
{
    if (file == nullptr)
        return;

    if (bytes.empty())
        std::fprintf (file, "%.1f %s\n", ms, event);
    else
        std::fprintf (file, "%.1f %s %s\n", ms, event, FootswitchFiles::toHex (bytes).c_str());

    // Each line leaves the buffer at once, so others can follow the record while it is open.
    std::fflush (file);
}
