// Writes the fuzz targets' starting inputs: MakeFuzzSeeds <folder> makes <folder>/SysExAssembly,
// <folder>/HexToBytes and <folder>/SettingData, one file per seed.

#include "FuzzSeeds.h"

#include <juce_core/juce_core.h>

#include <iostream>

namespace
{
    // Stops at the first failure and leaves the files already written. Files with the same number
    // are overwritten, but higher numbers from an earlier, longer run stay in the folder.
    bool writeSeeds (const juce::File& folder, const std::vector<FuzzSeeds::Seed>& seeds)
    {
        // A folder that already exists counts as success.
        if (! folder.createDirectory())
            return false;

        for (size_t i = 0; i < seeds.size(); ++i)
        {
            const auto file = folder.getChildFile ("seed-" + juce::String (i).paddedLeft ('0', 3));

            if (! file.replaceWithData (seeds[i].data(), seeds[i].size()))
                return false;
        }

        return true;
    }
}

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: MakeFuzzSeeds <folder>\n";
        return 2;
    }

    // An absolute argument is used as it is; a relative one starts from the working directory.
    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));

    // The && chain skips the remaining folders once one fails, and the exit code is then 1,
    // against 2 for wrong usage.
    const bool written = writeSeeds (folder.getChildFile ("SysExAssembly"), FuzzSeeds::forSysExAssembly())
                      && writeSeeds (folder.getChildFile ("HexToBytes"),    FuzzSeeds::forHexToBytes())
                      && writeSeeds (folder.getChildFile ("SettingData"),   FuzzSeeds::forSettingData());

    if (! written)
    {
        std::cerr << "cannot write the seeds to " << folder.getFullPathName() << "\n";
        return 1;
    }

    return 0;
}
