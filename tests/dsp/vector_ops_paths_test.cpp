// Every vector path of the element-wise multiply against the plain loop, bit
// for bit, for lengths around the vector widths, unaligned starts and a
// destination that is also the source.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "dsp/vector_ops.h"
#include "tests/dsp/simd_paths.h"

using namespace at3dec;

namespace {

TEST(MultiplyInPlacePaths, VectorPathsMatchThePlainLoopBitForBit) {
    const std::vector<SimdLevel> levels = vector_levels();
    if (levels.empty()) GTEST_SKIP() << "no vector path on this processor";
    std::vector<int> counts;
    for (int count = -1; count <= 40; ++count) counts.push_back(count);
    for (int count : {128, 255, 512}) counts.push_back(count);
    for (SimdLevel level : levels) {
        for (int count : counts) {
            for (unsigned seed : {1u, 2u, 3u}) {
                const int size = count > 0 ? count + 2 : 2;
                const auto destination = awkward_floats(size, seed, 1e20f, seed != 1);
                const auto source = awkward_floats(size, seed + 100, 1e20f, seed != 1);
                for (bool same_array : {false, true}) {
                    std::vector<float> expected = destination, actual = destination;
                    multiply_in_place_at(SimdLevel::plain, expected.data() + 1,
                                         same_array ? expected.data() + 1 : source.data() + 1, count);
                    multiply_in_place_at(level, actual.data() + 1, same_array ? actual.data() + 1 : source.data() + 1,
                                         count);
                    EXPECT_EQ(first_difference(actual.data(), expected.data(), size), -1)
                        << level_name(level) << " count " << count << " seed " << seed
                        << (same_array ? " squared" : "");
                }
            }
        }
    }
}

}  // namespace

namespace {

// One integer-to-float scaling routine, its test values and the steps to try.
template <typename Integer>
struct ScaleCase {
    void (*scale_at)(SimdLevel, float*, const Integer*, float, int);
    Integer (*value)(unsigned seed, uint32_t state);
    float steps[4];
    unsigned float_seed;
};

template <typename Integer>
void expect_vector_paths_match_plain(const ScaleCase<Integer>& c) {
    const std::vector<SimdLevel> levels = vector_levels();
    if (levels.empty()) GTEST_SKIP() << "no vector path on this processor";
    for (SimdLevel level : levels) {
        for (int count = -1; count <= 40; ++count) {
            for (unsigned seed : {1u, 2u, 3u}) {
                const int size = count > 0 ? count + 2 : 2;
                std::vector<Integer> source(static_cast<size_t>(size));
                uint32_t state = seed * 2654435761u;
                for (auto& v : source) {
                    state = state * 1664525u + 1013904223u;
                    v = c.value(seed, state);
                }
                for (float step : c.steps) {
                    const auto initial = awkward_floats(size, seed + c.float_seed, 1.0f, false);
                    std::vector<float> expected = initial, actual = initial;
                    c.scale_at(SimdLevel::plain, expected.data() + 1, source.data() + 1, step, count);
                    c.scale_at(level, actual.data() + 1, source.data() + 1, step, count);
                    EXPECT_EQ(first_difference(actual.data(), expected.data(), size), -1)
                        << level_name(level) << " count " << count << " seed " << seed << " step " << step;
                }
            }
        }
    }
}

// Integers across the whole 32-bit range, small ones and those that round when
// converted to float, scaled by steps of every size, around the vector widths.
TEST(ScaleIntegersPaths, VectorPathsMatchThePlainLoopBitForBit) {
    expect_vector_paths_match_plain(ScaleCase<int32_t>{
        scale_integers_at,
        [](unsigned seed, uint32_t state) {
            return seed == 1 ? static_cast<int32_t>(state) : static_cast<int32_t>(state >> 24) - 128;
        },
        {1.0f, 0.6666667f, 3.0e-5f, 1.5e35f}, 7});
}

// Every 16-bit value's sign and size, scaled by steps of every size, around the vector widths.
TEST(ScaleIntegers16Paths, VectorPathsMatchThePlainLoopBitForBit) {
    expect_vector_paths_match_plain(ScaleCase<int16_t>{
        scale_integers16_at,
        [](unsigned seed, uint32_t state) {
            return static_cast<int16_t>(seed == 1 ? (state >> 16) : (state >> 28) - 8);
        },
        {1.0f, 0.748016357f, 3.0e-5f, 1.5e35f}, 9});
}

}  // namespace
