// Every vector path of the QMF stage against the plain loop, bit for bit:
// several seeds, block lengths that leave every kind of remainder after the
// vector blocks, a history carried over several calls, awkward values and
// output written over the input.
#include <gtest/gtest.h>

#include <vector>

#include "dsp/atrac_common_tables.h"
#include "dsp/qmf_synthesis.h"
#include "tests/dsp/simd_paths.h"

using namespace at3dec;

namespace {

constexpr int DELAY = 46;

struct PathRun {
    std::vector<float> output, delay;
};

// Three calls in a row on one stage, each with new input; returns the
// concatenated output and the final delay line.
PathRun run_stage(SimdLevel level, int count, unsigned seed, bool specials, bool in_place) {
    build_atrac_common_tables();
    PathRun run{{}, std::vector<float>(DELAY, 0.0f)};
    std::vector<float> scratch(DELAY + 2 * count, 12345.0f);
    for (int call = 0; call < 3; ++call) {
        const auto low = awkward_floats(count, seed * 10 + 2 * call, 1.5f, specials);
        const auto high = awkward_floats(count, seed * 10 + 2 * call + 1, 1.5f, specials);
        std::vector<float> output(2 * count);
        if (in_place) {
            std::copy(low.begin(), low.end(), output.begin());
            atrac_qmf_synthesis_at(level, output.data(), high.data(), count, output.data(), run.delay.data(),
                                   scratch.data());
        } else {
            atrac_qmf_synthesis_at(level, low.data(), high.data(), count, output.data(), run.delay.data(),
                                   scratch.data());
        }
        run.output.insert(run.output.end(), output.begin(), output.end());
    }
    return run;
}

TEST(QmfSynthesisPaths, VectorPathsMatchThePlainLoopBitForBit) {
    const std::vector<SimdLevel> levels = vector_levels();
    if (levels.empty()) GTEST_SKIP() << "no vector path on this processor";
    // Even counts only (the stage's contract); 2 and 6 are shorter than one
    // wide block, 34 and 66 leave two pairs after the widest blocks.
    const int counts[] = {2, 4, 6, 8, 10, 14, 18, 30, 32, 34, 62, 64, 66, 94, 256, 512};
    for (SimdLevel level : levels) {
        for (int count : counts) {
            for (unsigned seed : {1u, 2u, 3u}) {
                for (bool specials : {false, true}) {
                    for (bool in_place : {false, true}) {
                        const PathRun expected = run_stage(SimdLevel::plain, count, seed, specials, in_place);
                        const PathRun actual = run_stage(level, count, seed, specials, in_place);
                        const auto where = testing::Message()
                                           << level_name(level) << " count " << count << " seed " << seed
                                           << (specials ? " with special values" : "")
                                           << (in_place ? " in place" : "");
                        EXPECT_EQ(first_difference(actual.output.data(), expected.output.data(),
                                                   expected.output.size()),
                                  -1)
                            << where;
                        EXPECT_EQ(first_difference(actual.delay.data(), expected.delay.data(), DELAY), -1)
                            << where;
                    }
                }
            }
        }
    }
}

}  // namespace
