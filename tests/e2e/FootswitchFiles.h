#pragma once

#include <juce_core/juce_core.h>

#include <cstdio>
#include <string>
#include <vector>

/**
    The files through which the end-to-end tests look into the ALSA footswitch: its memory,
    kept between runs as a device keeps its settings while unplugged, and the record of what
    happened at its port.
*/
namespace FootswitchFiles
{
    using Bytes = std::vector<juce::uint8>;

    /** Two lowercase hexadecimal digits per byte, no separators. */
    std::string toHex (const Bytes& bytes);

    /** The reverse of toHex; false unless the text is whole pairs of hexadecimal digits. */
    bool fromHex (const std::string& text, Bytes& bytes);

    /** A memory as text that diff can compare: 16 bytes a line, each line the decimal address
        of its first byte, a colon and the bytes in hexadecimal separated by blanks.
    */
    std::string formatMemory (const Bytes& memory);

    /** Reads what formatMemory wrote; false unless it holds exactly numBytes bytes at the right
        addresses.
    */
    bool parseMemory (const std::string& text, size_t numBytes, Bytes& memory);

    bool readFile (const std::string& path, std::string& text);
    bool writeFile (const std::string& path, const std::string& text);
}

/**
    What happened at the footswitch's port, one line per event as it happens:
    "<milliseconds since it was plugged in> <event> [<message in hexadecimal>]". Each line is
    flushed at once, so that a footswitch that is killed leaves its record.
*/
class FootswitchRecord
{
public:
    /** Records into path, replacing what it held; an empty path records nothing. */
    explicit FootswitchRecord (const std::string& path);
    ~FootswitchRecord();

    bool isOpen() const   { return file != nullptr; }

    void write (double ms, const char* event, const FootswitchFiles::Bytes& bytes = {});

private:
    std::FILE* file = nullptr;

    JUCE_DECLARE_NON_COPYABLE (FootswitchRecord)
};
