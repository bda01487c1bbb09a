// Writes what the end-to-end tests compare the ALSA footswitch's files with, from the reference
// programme: programme.txt, its 34 write messages in hexadecimal, one a line, and
// final-memory.txt, a factory-fresh footswitch's memory after the whole programme, in the
// footswitch's memory format.

#include "FootswitchFiles.h"
#include "ReferenceProgramme.h"

#include <iostream>

int main (int argc, char* argv[])
{
    if (argc != 2)
    {
        std::cerr << "Usage: WriteReferenceFiles FOLDER\n";
        return 2;
    }

    const std::string folder = argv[1];
    std::string programme;

    for (auto& message : ReferenceProgramme::buildAllMessages())
        programme += FootswitchFiles::toHex (message) + "\n";

    if (! FootswitchFiles::writeFile (folder + "/programme.txt", programme)
         || ! FootswitchFiles::writeFile (folder + "/final-memory.txt",
                                          FootswitchFiles::formatMemory (ReferenceProgramme::finalMemory())))
    {
        std::cerr << "cannot write into " << folder << "\n";
        return 1;
    }

    return 0;
}
