// One libFuzzer target; FOOTSWITCH_FUZZ_CHECK names the check from FuzzChecks.h that it runs.

#include "FuzzChecks.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto problem = FuzzChecks::FOOTSWITCH_FUZZ_CHECK (data, size);

    if (! problem.empty())
    {
        // Aborting makes libFuzzer keep the input as a crash file.
        std::fprintf (stderr, "%s\n", problem.c_str());
        std::abort();
    }

    return 0;
}
