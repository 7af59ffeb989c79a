// Every vector path of gain compensation against the plain loop, bit for bit:
// random gain curves for both codecs' settings and for short glides and band
// lengths that leave remainders after every vector block.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "dsp/gain_compensation.h"
#include "tests/dsp/simd_paths.h"

using namespace at3dec;

namespace {

struct Setting {
    int level_offset;
    int location_shift;
    int count;  // at least (31 << location_shift) + span
};

// Random valid points: up to 7, strictly increasing locations, any level.
GainPoints random_points(std::mt19937& generator) {
    GainPoints points{};
    points.point_count = static_cast<int32_t>(generator() % 8);
    std::vector<int> locations(32);
    for (int i = 0; i < 32; ++i) locations[i] = i;
    std::shuffle(locations.begin(), locations.end(), generator);
    std::sort(locations.begin(), locations.begin() + points.point_count);
    for (int j = 0; j < points.point_count; ++j) {
        points.location_codes[j] = locations[j];
        points.level_codes[j] = static_cast<int32_t>(generator() % 16);
    }
    return points;
}

TEST(GainCompensationPaths, VectorPathsMatchThePlainLoopBitForBit) {
    const std::vector<SimdLevel> levels = vector_levels();
    if (levels.empty()) GTEST_SKIP() << "no vector path on this processor";
    // The two codecs, then glides of 1 and 2 samples with odd band lengths.
    const Setting settings[] = {{4, 3, 256}, {6, 2, 128}, {2, 0, 37}, {3, 1, 70}};
    for (SimdLevel level : levels) {
        for (const Setting& setting : settings) {
            GainCompensator compensator;
            gain_compensator_init(compensator, setting.level_offset, setting.location_shift);
            for (unsigned seed = 1; seed <= 40; ++seed) {
                std::mt19937 generator(seed);
                const GainPoints previous = random_points(generator);
                const GainPoints current = random_points(generator);
                const bool specials = seed % 4 == 0;
                const auto input = awkward_floats(2 * setting.count, seed, 2.0f, specials);
                const auto carried = awkward_floats(setting.count, seed + 500, 2.0f, specials);

                std::vector<float> expected(setting.count + 1, 7.0f), actual = expected;
                std::vector<float> expected_overlap = carried, actual_overlap = carried;
                gain_compensate_at(SimdLevel::plain, compensator, input.data(), expected_overlap.data(), previous,
                                   current, setting.count, expected.data());
                gain_compensate_at(level, compensator, input.data(), actual_overlap.data(), previous, current,
                                   setting.count, actual.data());
                const auto where = testing::Message() << level_name(level) << " shift " << setting.location_shift
                                                      << " seed " << seed << " points " << previous.point_count;
                EXPECT_EQ(first_difference(actual.data(), expected.data(), actual.size()), -1) << where;
                EXPECT_EQ(first_difference(actual_overlap.data(), expected_overlap.data(), setting.count), -1)
                    << where;
            }
        }
    }
}

}  // namespace
