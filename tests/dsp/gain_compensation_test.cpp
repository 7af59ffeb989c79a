// Gain compensation against a per-sample loop written from its definition,
// plus the behaviours that matter to the decoders: plain overlap-add, the
// new-block scale, the glide back to unit gain and the overlap update.
#include "dsp/gain_compensation.h"
#include "dsp/kernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using namespace at3dec;

namespace {

// Per-codec settings for the tests: a level code c gives the factor 2^(level_offset - c), a
// location code l starts at sample l << location_shift, and count is the band length. For ATRAC3,
// code 0 gives 16, code 4 gives 1, and location 31 starts at sample 248.
struct Codec {
    const char* name;
    int level_offset;
    int location_shift;
    int count;
};

constexpr Codec ATRAC3 = {"atrac3", 4, 3, 256};
constexpr Codec ATRAC3P = {"atrac3p", 6, 2, 128};

// Fills the points in the order given and does not check them, so each case must keep locations
// increasing and stay within the array sizes of GainPoints.
GainPoints points(std::initializer_list<std::pair<int, int>> level_and_location) {
    GainPoints result{};
    for (const auto& [level, location] : level_and_location) {
        result.level_codes[result.point_count] = level;
        result.location_codes[result.point_count] = location;
        ++result.point_count;
    }
    return result;
}

// Per sample: the factor of the segment the sample lies in (the point's level
// before its position, a geometric glide towards the next level over one span
// after it, no factor after the last glide), applied to input * scale + overlap.
std::vector<float> reference_output(const Codec& codec, const std::vector<float>& input,
                                    const std::vector<float>& overlap, const GainPoints& previous,
                                    const GainPoints& current) {
    // The number of samples one glide lasts: 8 for ATRAC3, 4 for ATRAC3P.
    const int span = 1 << codec.location_shift;
    // For example, ATRAC3 code 9 gives 2^(4-9) = 2^-5.
    auto level_of = [&](int code) { return std::ldexp(1.0f, codec.level_offset - code); };
    // Only the current block's first level matters here: it scales every input sample, and with no
    // current points the scale is 1.
    const float scale = current.point_count > 0 ? level_of(current.level_codes[0]) : 1.0f;

    std::vector<float> output(codec.count);
    int sample = 0;
    // sample is carried from point to point, so each flat segment starts where the previous glide
    // ended.
    for (int j = 0; j < previous.point_count; ++j) {
        const int position = previous.location_codes[j] << codec.location_shift;
        // The last point glides towards the offset code, whose level is exactly 1.
        const int next_code =
            j + 1 < previous.point_count ? previous.level_codes[j + 1] : codec.level_offset;
        const int code_change = next_code - previous.level_codes[j];
        // The per-sample ratio 2^(-change/span). For ATRAC3 going from code 9 to 4, the change is
        // -5 and the ratio is 2^(5/8), so after 8 samples the level is 2^-5 * 2^5 = 1.
        const float step = std::pow(2.0f, -static_cast<float>(code_change) / static_cast<float>(span));
        float level = level_of(previous.level_codes[j]);
        // This loop does nothing when an earlier glide has already passed this point's position.
        while (sample < position) {
            output[sample] = (input[sample] * scale + overlap[sample]) * level;
            ++sample;
        }
        // The level is multiplied after each sample is written, so the first glide sample still
        // uses the point's own level.
        for (int g = 0; g < span; ++g) {
            output[sample] = (input[sample] * scale + overlap[sample]) * level;
            level *= step;
            ++sample;
        }
    }
    // After the last glide, only the scaled input plus the overlap remains, with no factor.
    for (; sample < codec.count; ++sample) {
        output[sample] = input[sample] * scale + overlap[sample];
    }
    return output;
}

struct Signals {
    std::vector<float> input, overlap;
};

// The input is twice the band long: its first half feeds the output, and its second half is what
// the overlap should become. The fixed seed makes every case repeatable.
Signals random_signals(int count, unsigned seed) {
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    Signals s{std::vector<float>(2 * count), std::vector<float>(count)};
    for (float& v : s.input) v = value(generator);
    for (float& v : s.overlap) v = value(generator);
    return s;
}

// A fresh compensator is built on each call. s is taken by reference because gain_compensate
// updates s.overlap in place.
std::vector<float> run(const Codec& codec, Signals& s, const GainPoints& previous,
                       const GainPoints& current) {
    GainCompensator compensator;
    gain_compensator_init(compensator, codec.level_offset, codec.location_shift);
    std::vector<float> output(codec.count);
    gain_compensate(default_dsp_kernels(), compensator, s.input.data(), s.overlap.data(), previous, current, codec.count,
                    output.data());
    return output;
}

// gain_levels[k] is 2^(offset - k). gain_steps[k] is close to 2^((15 - k)/span), with index 15
// giving exactly 1, so its 31 entries cover level changes from -15 to +15. For ATRAC3P, index 13
// gives 2^(2/4) = sqrt 2.
TEST(GainCompensation, TablesOfBothCodecs) {
    GainCompensator atrac3;
    gain_compensator_init(atrac3, 4, 3);
    EXPECT_EQ(atrac3.location_span, 8);
    EXPECT_EQ(atrac3.gain_levels[0], 16.0f);
    EXPECT_EQ(atrac3.gain_levels[4], 1.0f);
    EXPECT_EQ(atrac3.gain_levels[15], std::ldexp(1.0f, -11));
    EXPECT_EQ(atrac3.gain_steps[15], 1.0f);
    for (int k = 0; k < 31; ++k) {
        EXPECT_NEAR(atrac3.gain_steps[k], std::exp2((15 - k) / 8.0), 2e-7 * 4) << k;
    }

    GainCompensator atrac3p;
    gain_compensator_init(atrac3p, 6, 2);
    EXPECT_EQ(atrac3p.location_span, 4);
    EXPECT_EQ(atrac3p.gain_levels[0], 64.0f);
    EXPECT_EQ(atrac3p.gain_levels[6], 1.0f);
    EXPECT_EQ(atrac3p.gain_levels[15], std::ldexp(1.0f, -9));
    EXPECT_EQ(atrac3p.gain_steps[13], std::sqrt(2.0f));
    EXPECT_EQ(atrac3p.gain_steps[17], 0.5f * std::sqrt(2.0f));
}

// The cases are: no points at all; a point at location 0; a point at the last location; seven
// points, some of them adjacent, with large jumps; adjacent points at 0 and 1; and an ATRAC3P
// current level equal to the offset.
TEST(GainCompensation, MatchesPerSampleDefinition) {
    struct Case {
        Codec codec;
        GainPoints previous;
        GainPoints current;
    };
    const Case cases[] = {
        {ATRAC3, points({}), points({})},
        {ATRAC3, points({{0, 0}}), points({})},
        {ATRAC3, points({{9, 31}}), points({{4, 2}})},
        {ATRAC3, points({{2, 1}, {7, 2}, {15, 10}, {0, 11}, {4, 20}, {5, 30}, {3, 31}}), points({{0, 5}})},
        {ATRAC3, points({{15, 0}, {0, 1}}), points({{15, 0}})},
        {ATRAC3P, points({}), points({{6, 0}})},
        {ATRAC3P, points({{0, 3}, {15, 4}, {6, 31}}), points({{11, 9}})},
        {ATRAC3P, points({{1, 0}, {2, 1}, {3, 2}, {4, 3}, {5, 4}, {7, 5}, {8, 31}}), points({{3, 0}})},
    };
    unsigned seed = 1;
    for (const Case& c : cases) {
        Signals s = random_signals(c.codec.count, seed++);
        // The input is copied before the run, so the overlap check can compare against the
        // original second half.
        const std::vector<float> input = s.input;
        const std::vector<float> expected = reference_output(c.codec, s.input, s.overlap, c.previous, c.current);
        const std::vector<float> actual = run(c.codec, s, c.previous, c.current);
        // Vectors are compared with ==, so each output must round exactly as the reference loop
        // does. seed - 1 identifies the case's seed.
        EXPECT_EQ(actual, expected) << c.codec.name << " case " << seed - 1;
        // Whatever the gain data, the carried half becomes the new block's second half.
        EXPECT_EQ(s.overlap, std::vector<float>(input.begin() + c.codec.count, input.end()));
    }
}

// With no points, the scale and every factor are 1, so each output must equal input + overlap
// exactly.
TEST(GainCompensation, NoPointsIsPlainOverlapAdd) {
    for (const Codec& codec : {ATRAC3, ATRAC3P}) {
        Signals s = random_signals(codec.count, 40);
        const Signals before = s;
        const auto output = run(codec, s, points({}), points({}));
        for (int i = 0; i < codec.count; ++i) {
            EXPECT_EQ(output[i], before.input[i] + before.overlap[i]) << codec.name << " " << i;
        }
        // A current first level equal to the offset means a scale of exactly 1.
        Signals again = before;
        // Level code equal to the offset means 2^0 = 1, and the location of a current point does
        // not affect the output.
        EXPECT_EQ(run(codec, again, points({}), points({{codec.level_offset, 7}})), output);
    }
}

// Current code 0 gives a scale of 16, and its second point is ignored. Previous code 4 is unit
// level, and a glide from 4 to 4 has ratio 1, so the only factor left is the x16.
TEST(GainCompensation, CurrentFirstLevelScalesTheWholeNewHalf) {
    Signals s = random_signals(256, 41);
    const Signals before = s;
    // Previous points at 10 and 20: samples before, between and after them
    // all carry the x16 of the new block.
    const auto output = run(ATRAC3, s, points({{4, 10}, {4, 20}}), points({{0, 3}, {9, 4}}));
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(output[i], before.input[i] * 16.0f + before.overlap[i]) << i;
    }
}

// The input is zero and the overlap is one, so each output sample is the gain factor itself. Code
// 0 at location 0 starts at 16 (or 64) and falls to 1 over one span. For example, ATRAC3 at i = 4
// gives 16 * 16^-0.5 = 4.
TEST(GainCompensation, SinglePointAtStartGlidesToUnitGain) {
    for (const Codec& codec : {ATRAC3, ATRAC3P}) {
        const int span = 1 << codec.location_shift;
        const int code = 0;  // the largest level
        const float start_level = std::ldexp(1.0f, codec.level_offset - code);
        std::vector<float> input(2 * codec.count, 0.0f), overlap(codec.count, 1.0f);
        Signals s{input, overlap};
        const auto output = run(codec, s, points({{code, 0}}), points({}));
        EXPECT_EQ(output[0], start_level) << codec.name;
        for (int i = 1; i < span; ++i) {
            EXPECT_LT(output[i], output[i - 1]) << codec.name << " " << i;
            const float ideal = start_level * std::pow(start_level, -static_cast<float>(i) / span);
            EXPECT_NEAR(output[i], ideal, ideal * 1e-5f) << codec.name << " " << i;
        }
        for (int i = span; i < codec.count; ++i) {
            EXPECT_EQ(output[i], 1.0f) << codec.name << " " << i;
        }
    }
}

// Code 8 gives 2^-4, and location 31 starts at sample 248. Samples 0 to 248 stay at 0.0625,
// because the first glide sample keeps the point's level. Samples 249 to 255 rise by 2^(4/8) each,
// and the band ends before the level reaches 1; at 252 it is 2^-2 = 0.25.
TEST(GainCompensation, PointAtLastLocationGlidesUntilTheEndOfTheBand) {
    std::vector<float> input(512, 0.0f), overlap(256, 1.0f);
    Signals s{input, overlap};
    const int code = 8;  // level 2^-4
    const auto output = run(ATRAC3, s, points({{code, 31}}), points({}));
    for (int i = 0; i <= 248; ++i) {
        EXPECT_EQ(output[i], 0.0625f) << i;
    }
    for (int i = 249; i < 256; ++i) {
        EXPECT_GT(output[i], output[i - 1]) << i;
        const float ideal = std::exp2(-4.0f + 4.0f * (i - 248) / 8.0f);
        EXPECT_NEAR(output[i], ideal, ideal * 1e-5f) << i;
    }
}

}  // namespace
