#include "tests/kernel_harness.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <tuple>

#include "tests/dsp/simd_paths.h"

namespace at3dec {

std::vector<KernelCheck>& kernel_checks() {
    static std::vector<KernelCheck> checks;  // filled by the registrations before main
    return checks;
}

namespace {

class KernelHarness : public testing::TestWithParam<std::tuple<std::size_t, SimdLevel>> {};

TEST_P(KernelHarness, MatchesThePlainLevelBitForBit) {
    const KernelCheck& check = kernel_checks()[std::get<0>(GetParam())];
    check.check(std::get<1>(GetParam()));
}

std::vector<std::size_t> check_indexes() {
    std::vector<std::size_t> indexes;
    for (std::size_t i = 0; i < kernel_checks().size(); ++i) indexes.push_back(i);
    return indexes;
}

// A machine with no vector level (or a program without checks) has nothing to compare.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(KernelHarness);

// Says what the harness compares on this machine, and says so when it is nothing.
TEST(KernelHarnessLevels, ComparesEveryVectorLevelThisMachineRuns) {
    if (vector_levels().empty()) {
        GTEST_SKIP() << "this machine runs only the plain kernels: no vector level to compare with them "
                        "(the plain table is held to the independent references by the other tests)";
    }
    std::string names;
    for (SimdLevel level : vector_levels()) names += std::string(names.empty() ? "" : " ") + level_name(level);
    RecordProperty("levels", names);
    std::printf("kernel harness: %zu checks at %s against plain\n", kernel_checks().size(), names.c_str());
    EXPECT_FALSE(kernel_checks().empty());
}

INSTANTIATE_TEST_SUITE_P(Kernels, KernelHarness,
                         testing::Combine(testing::ValuesIn(check_indexes()), testing::ValuesIn(vector_levels())),
                         [](const testing::TestParamInfo<KernelHarness::ParamType>& info) {
                             return kernel_checks()[std::get<0>(info.param)].name + "_" +
                                    level_name(std::get<1>(info.param));
                         });

}  // namespace
}  // namespace at3dec
