#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

/**
    What the fuzz targets check for any input they are given. Each returns an empty text when
    every check held, and otherwise says what went wrong. The fuzzers stop on such a text; the
    replay tests of the normal suite run the same checks over the seeds and over every input
    that once failed.
*/
namespace FuzzChecks
{
    /** The input is a script of MIDI pieces from three inputs (see SysExScript.h), fed to a
        station's receiveMidi. Its queue must hold exactly the complete F0 ... F7 messages that
        the pieces form, each assembled from the pieces of one input alone.
    */
    std::string checkSysExAssembly (const std::uint8_t* data, std::size_t size);

    /** The input is text (UTF-8 where it is valid UTF-8, one character per byte otherwise);
        hexToBytes must read it pair by pair as an independent reading does.
    */
    std::string checkHexToBytes (const std::uint8_t* data, std::size_t size);

    /** The input is one data message of any length; decodeSettingData must give exactly the
        entries that a bit-by-bit reading of its payload gives, all within address to
        address + count - 1, without reading past the message.
    */
    std::string checkSettingData (const std::uint8_t* data, std::size_t size);
}
