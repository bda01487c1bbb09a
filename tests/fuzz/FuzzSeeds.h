#pragma once

#include <cstdint>
#include <vector>

/** Starting inputs for the fuzz targets, made from the message catalogue: what a footswitch and
    the program really exchange, so that the fuzzers begin from well-formed messages.
*/
namespace FuzzSeeds
{
    using Seed = std::vector<std::uint8_t>;

    /** Scripts (SysExScript.h): answers whole, in pieces, interleaved across inputs, with noise
        inside and between them.
    */
    std::vector<Seed> forSysExAssembly();

    /** The catalogue's texts, and a few with blanks, capitals and a tab. */
    std::vector<Seed> forHexToBytes();

    /** The catalogue's data messages as bytes, and replies cut short. */
    std::vector<Seed> forSettingData();
}
