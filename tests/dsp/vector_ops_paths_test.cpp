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

// Integers across the whole 32-bit range, small ones and those that round when
// converted to float, scaled by steps of every size, around the vector widths.
TEST(ScaleIntegersPaths, VectorPathsMatchThePlainLoopBitForBit) {
    const std::vector<SimdLevel> levels = vector_levels();
    if (levels.empty()) GTEST_SKIP() << "no vector path on this processor";
    for (SimdLevel level : levels) {
        for (int count = -1; count <= 40; ++count) {
            for (unsigned seed : {1u, 2u, 3u}) {
                const int size = count > 0 ? count + 2 : 2;
                std::vector<int32_t> source(static_cast<size_t>(size));
                uint32_t state = seed * 2654435761u;
                for (auto& v : source) {
                    state = state * 1664525u + 1013904223u;
                    v = seed == 1 ? static_cast<int32_t>(state) : static_cast<int32_t>(state >> 24) - 128;
                }
                const float steps[] = {1.0f, 0.6666667f, 3.0e-5f, 1.5e35f};
                for (float step : steps) {
                    const auto initial = awkward_floats(size, seed + 7, 1.0f, false);
                    std::vector<float> expected = initial, actual = initial;
                    scale_integers_at(SimdLevel::plain, expected.data() + 1, source.data() + 1, step, count);
                    scale_integers_at(level, actual.data() + 1, source.data() + 1, step, count);
                    EXPECT_EQ(first_difference(actual.data(), expected.data(), size), -1)
                        << level_name(level) << " count " << count << " seed " << seed << " step " << step;
                }
            }
        }
    }
}

}  // namespace

namespace {

// Every 16-bit value's sign and size, scaled by steps of every size, around the vector widths.
TEST(ScaleIntegers16Paths, VectorPathsMatchThePlainLoopBitForBit) {
    const std::vector<SimdLevel> levels = vector_levels();
    if (levels.empty()) GTEST_SKIP() << "no vector path on this processor";
    for (SimdLevel level : levels) {
        for (int count = -1; count <= 40; ++count) {
            for (unsigned seed : {1u, 2u, 3u}) {
                const int size = count > 0 ? count + 2 : 2;
                std::vector<int16_t> source(static_cast<size_t>(size));
                uint32_t state = seed * 2654435761u;
                for (auto& v : source) {
                    state = state * 1664525u + 1013904223u;
                    v = static_cast<int16_t>(seed == 1 ? (state >> 16) : (state >> 28) - 8);
                }
                const float steps[] = {1.0f, 0.748016357f, 3.0e-5f, 1.5e35f};
                for (float step : steps) {
                    const auto initial = awkward_floats(size, seed + 9, 1.0f, false);
                    std::vector<float> expected = initial, actual = initial;
                    scale_integers16_at(SimdLevel::plain, expected.data() + 1, source.data() + 1, step, count);
                    scale_integers16_at(level, actual.data() + 1, source.data() + 1, step, count);
                    EXPECT_EQ(first_difference(actual.data(), expected.data(), size), -1)
                        << level_name(level) << " count " << count << " seed " << seed << " step " << step;
                }
            }
        }
    }
}

}  // namespace
