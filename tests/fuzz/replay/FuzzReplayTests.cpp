// The fuzz targets' checks over their seeds, which are the messages the footswitch and the
// program really exchange. An input that a fuzzer once found failing joins them here as a case
// of its own.

#include "FuzzChecks.h"
#include "FuzzSeeds.h"

#include <gtest/gtest.h>

namespace
{
    using Check = std::string (*) (const std::uint8_t*, std::size_t);

    struct Target
    {
        const char* name;
        Check check;
        std::vector<FuzzSeeds::Seed> (*seeds)();
    };

    const Target targets[] =
    {
        { "SysExAssembly", FuzzChecks::checkSysExAssembly, FuzzSeeds::forSysExAssembly },
        { "HexToBytes",    FuzzChecks::checkHexToBytes,    FuzzSeeds::forHexToBytes },
        { "SettingData",   FuzzChecks::checkSettingData,   FuzzSeeds::forSettingData },
    };

    std::string runCheck (const Target& target, const FuzzSeeds::Seed& input)
    {
        return target.check (input.data(), input.size());
    }
}

class FuzzReplay : public ::testing::TestWithParam<Target> {};

TEST_P (FuzzReplay, TheSeedsPassTheChecks)
{
    const auto seeds = GetParam().seeds();
    ASSERT_FALSE (seeds.empty());

    for (size_t i = 0; i < seeds.size(); ++i)
        EXPECT_EQ (runCheck (GetParam(), seeds[i]), "") << "seed " << i;
}

INSTANTIATE_TEST_SUITE_P (Fuzz, FuzzReplay, ::testing::ValuesIn (targets),
                          [] (const auto& testCase) { return std::string (testCase.param.name); });
