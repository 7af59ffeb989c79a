// The dsp kernels' entries in the kernel harness (tests/kernel_harness.h):
// each runs its cases at the level under test and at the plain level and
// expects the same bits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "core/aligned_memory.h"
#include "dsp/atrac_common_tables.h"
#include "dsp/fft.h"
#include "dsp/gain_compensation.h"
#include "dsp/kernels.h"
#include "dsp/mdct.h"
#include "dsp/pcm16.h"
#include "dsp/qmf_synthesis.h"
#include "dsp/vector_ops.h"
#include "tests/dsp/simd_paths.h"
#include "tests/kernel_harness.h"

using namespace at3dec;

namespace {

// ---------------------------------------------------------------- element-wise

// Lengths around the vector widths, unaligned starts and a destination that is also the source.
KERNEL_CHECK(multiply_in_place) {
    std::vector<int> counts;
    for (int count = -1; count <= 40; ++count) counts.push_back(count);
    for (int count : {128, 255, 512}) counts.push_back(count);
    for (int count : counts) {
        for (unsigned seed : {1u, 2u, 3u}) {
            const int size = count > 0 ? count + 2 : 2;
            const auto destination = awkward_floats(size, seed, 1e20f, seed != 1);
            const auto source = awkward_floats(size, seed + 100, 1e20f, seed != 1);
            for (bool same_array : {false, true}) {
                std::vector<float> expected = destination, actual = destination;
                multiply_in_place(kernels_for(SimdLevel::plain), expected.data() + 1,
                                     same_array ? expected.data() + 1 : source.data() + 1, count);
                multiply_in_place(kernels_for(level), actual.data() + 1, same_array ? actual.data() + 1 : source.data() + 1,
                                     count);
                EXPECT_EQ(first_difference(actual.data(), expected.data(), size), -1)
                    << level_name(level) << " count " << count << " seed " << seed << (same_array ? " squared" : "");
            }
        }
    }
}

// One integer-to-float scaling routine, its test values and the steps to try.
template <typename Integer>
struct ScaleCase {
    void (*scale)(const DspKernels&, float*, const Integer*, float, int);
    Integer (*value)(unsigned seed, uint32_t state);
    float steps[4];
    unsigned float_seed;
};

template <typename Integer>
void expect_scaling_matches_plain(SimdLevel level, const ScaleCase<Integer>& c) {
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
                c.scale(kernels_for(SimdLevel::plain), expected.data() + 1, source.data() + 1, step, count);
                c.scale(kernels_for(level), actual.data() + 1, source.data() + 1, step, count);
                EXPECT_EQ(first_difference(actual.data(), expected.data(), size), -1)
                    << level_name(level) << " count " << count << " seed " << seed << " step " << step;
            }
        }
    }
}

// Integers across the whole 32-bit range, small ones and those that round when
// converted to float, scaled by steps of every size, around the vector widths.
KERNEL_CHECK(scale_integers) {
    expect_scaling_matches_plain(level, ScaleCase<int32_t>{
        scale_integers,
        [](unsigned seed, uint32_t state) {
            return seed == 1 ? static_cast<int32_t>(state) : static_cast<int32_t>(state >> 24) - 128;
        },
        {1.0f, 0.6666667f, 3.0e-5f, 1.5e35f}, 7});
}

// Every 16-bit value's sign and size, scaled by steps of every size, around the vector widths.
KERNEL_CHECK(scale_integers16) {
    expect_scaling_matches_plain(level, ScaleCase<int16_t>{
        scale_integers16,
        [](unsigned seed, uint32_t state) {
            return static_cast<int16_t>(seed == 1 ? (state >> 16) : (state >> 28) - 8);
        },
        {1.0f, 0.748016357f, 3.0e-5f, 1.5e35f}, 9});
}

// Every mix, around the vector widths, from unaligned starts, with extreme and special values.
KERNEL_CHECK(mix_pair) {
    for (MixPair mode : {MixPair::sum_and_difference, MixPair::double_second_and_difference,
                         MixPair::double_sum_and_negated_second}) {
        for (int count = 0; count <= 40; ++count) {
            for (unsigned seed : {1u, 2u, 3u}) {
                const auto x = awkward_floats(count + 2, seed * 31 + count, 3e38f, seed == 3);
                const auto y = awkward_floats(count + 2, seed * 37 + count, 3e38f, seed != 1);
                std::vector<float> expected_x = x, expected_y = y, actual_x = x, actual_y = y;
                mix_pair(kernels_for(SimdLevel::plain), expected_x.data() + 1, expected_y.data() + 1, count, mode);
                mix_pair(kernels_for(level), actual_x.data() + 1, actual_y.data() + 1, count, mode);
                const auto where = testing::Message() << level_name(level) << " mode " << static_cast<int>(mode)
                                                      << " count " << count << " seed " << seed;
                EXPECT_EQ(first_difference(actual_x.data(), expected_x.data(), x.size()), -1) << where;
                EXPECT_EQ(first_difference(actual_y.data(), expected_y.data(), y.size()), -1) << where;
            }
        }
    }
}

// ---------------------------------------------------------------- gain compensation

struct GainSetting {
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

// Random gain curves for both codecs' settings, and short glides and band
// lengths that leave remainders after every vector block.
KERNEL_CHECK(gain_compensate) {
    const GainSetting settings[] = {{4, 3, 256}, {6, 2, 128}, {2, 0, 37}, {3, 1, 70}};
    for (const GainSetting& setting : settings) {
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
            gain_compensate(kernels_for(SimdLevel::plain), compensator, input.data(), expected_overlap.data(), previous,
                               current, setting.count, expected.data());
            gain_compensate(kernels_for(level), compensator, input.data(), actual_overlap.data(), previous, current,
                               setting.count, actual.data());
            const auto where = testing::Message() << level_name(level) << " shift " << setting.location_shift
                                                  << " seed " << seed << " points " << previous.point_count;
            EXPECT_EQ(first_difference(actual.data(), expected.data(), actual.size()), -1) << where;
            EXPECT_EQ(first_difference(actual_overlap.data(), expected_overlap.data(), setting.count), -1) << where;
        }
    }
}

// ---------------------------------------------------------------- two-band QMF stage

constexpr int QMF_DELAY = 46;

struct QmfRun {
    std::vector<float> output, delay;
};

// Three calls in a row on one stage, each with new input; returns the
// concatenated output and the final delay line.
QmfRun run_qmf_stage(SimdLevel level, int count, unsigned seed, bool specials, bool in_place) {
    build_atrac_common_tables();
    QmfRun run{{}, std::vector<float>(QMF_DELAY, 0.0f)};
    std::vector<float> scratch(QMF_DELAY + 2 * count, 12345.0f);
    for (int call = 0; call < 3; ++call) {
        const auto low = awkward_floats(count, seed * 10 + 2 * call, 1.5f, specials);
        const auto high = awkward_floats(count, seed * 10 + 2 * call + 1, 1.5f, specials);
        std::vector<float> output(2 * count);
        if (in_place) {
            std::copy(low.begin(), low.end(), output.begin());
            atrac_qmf_synthesis(kernels_for(level), output.data(), high.data(), count, output.data(), run.delay.data(),
                                   scratch.data());
        } else {
            atrac_qmf_synthesis(kernels_for(level), low.data(), high.data(), count, output.data(), run.delay.data(),
                                   scratch.data());
        }
        run.output.insert(run.output.end(), output.begin(), output.end());
    }
    return run;
}

// Block lengths that leave every kind of remainder after the vector blocks, a
// history carried over several calls, awkward values and output written over the input.
KERNEL_CHECK(qmf_synthesis) {
    // Even counts only (the stage's contract); 2 and 6 are shorter than one
    // wide block, 34 and 66 leave two pairs after the widest blocks.
    const int counts[] = {2, 4, 6, 8, 10, 14, 18, 30, 32, 34, 62, 64, 66, 94, 256, 512};
    for (int count : counts) {
        for (unsigned seed : {1u, 2u, 3u}) {
            for (bool specials : {false, true}) {
                for (bool in_place : {false, true}) {
                    const QmfRun expected = run_qmf_stage(SimdLevel::plain, count, seed, specials, in_place);
                    const QmfRun actual = run_qmf_stage(level, count, seed, specials, in_place);
                    const auto where = testing::Message() << level_name(level) << " count " << count << " seed "
                                                          << seed << (specials ? " with special values" : "")
                                                          << (in_place ? " in place" : "");
                    EXPECT_EQ(first_difference(actual.output.data(), expected.output.data(), expected.output.size()),
                              -1)
                        << where;
                    EXPECT_EQ(first_difference(actual.delay.data(), expected.delay.data(), QMF_DELAY), -1) << where;
                }
            }
        }
    }
}

// ---------------------------------------------------------------- transforms

struct FftGuard {
    FftPlan plan{};
    ~FftGuard() { free_and_clear(plan.permutation); }
};

// Every size, both directions, several seeds.
KERNEL_CHECK(fft) {
    for (int log2_size = 2; log2_size <= 10; ++log2_size) {
        const int n = 1 << log2_size;
        for (int inverse_flag : {0, 1}) {
            FftGuard guard;
            ASSERT_EQ(fft_plan_init(guard.plan, log2_size, inverse_flag), 0);
            for (unsigned seed : {1u, 2u, 3u}) {
                // Seed 3 adds infinities, NaN and signed zeros, which tell a
                // multiplication by 1 from the unrotated value.
                std::vector<float> input = awkward_floats(2 * n, seed + 10 * log2_size, 1.0f, seed == 3);
                input[0] = -0.0f;  // signed zeros take part in the unrotated steps
                input[3] = 0.0f;
                std::vector<float> expected = input, actual = input;
                fft_run(kernels_for(SimdLevel::plain), guard.plan, reinterpret_cast<ComplexFloat*>(expected.data()));
                fft_run(kernels_for(level), guard.plan, reinterpret_cast<ComplexFloat*>(actual.data()));
                EXPECT_EQ(first_difference(actual.data(), expected.data(), actual.size()), -1)
                    << "n " << n << " inverse " << inverse_flag << " seed " << seed << " level " << level_name(level);
            }
        }
    }
}

// Every size and gain, the middle half and the whole output.
KERNEL_CHECK(inverse_mdct) {
    for (int log2_size = 4; log2_size <= 12; ++log2_size) {
        const int n = 1 << log2_size;
        for (double scale : {1.0 / 32768.0, -1.0, 1.0 / 1024.0}) {
            MdctPlanGuard guard;
            ASSERT_EQ(mdct_plan_init(guard.plan, log2_size, 1, scale), 0);
            for (unsigned seed : {4u, 5u, 6u}) {
                // Seed 6 adds infinities, NaN and signed zeros.
                std::vector<float> input = awkward_floats(n / 2, seed + 10 * log2_size, 1.0f, seed == 6);
                for (int k = 0; k < n / 2; k += 7) input[k] *= 1.0e5f;  // mixed magnitudes
                input[1] = -0.0f;
                std::vector<float> half_expected(n / 2), full_expected(n), half(n / 2), full(n);
                inverse_mdct_half(kernels_for(SimdLevel::plain), guard.plan, half_expected.data(), input.data());
                inverse_mdct(kernels_for(SimdLevel::plain), guard.plan, full_expected.data(), input.data());
                inverse_mdct_half(kernels_for(level), guard.plan, half.data(), input.data());
                inverse_mdct(kernels_for(level), guard.plan, full.data(), input.data());
                EXPECT_EQ(first_difference(half.data(), half_expected.data(), half.size()), -1)
                    << "half, n " << n << " scale " << scale << " seed " << seed << " level " << level_name(level);
                EXPECT_EQ(first_difference(full.data(), full_expected.data(), full.size()), -1)
                    << "full, n " << n << " scale " << scale << " seed " << seed << " level " << level_name(level);
            }
        }
    }
}

// Batches that leave partial groups of every width, with padded strides.
KERNEL_CHECK(inverse_mdct_batch) {
    for (int log2_size = 4; log2_size <= 10; ++log2_size) {
        const int n = 1 << log2_size;
        MdctPlanGuard guard;
        ASSERT_EQ(mdct_plan_init(guard.plan, log2_size, 1, log2_size % 2 ? -1.0 : 1.0 / 1024.0), 0);
        for (int count : {1, 3, 4, 5, 8, 9, 15, 16, 17, 23}) {
            const int input_stride = n / 2 + 3;
            const int output_stride = n + 5;
            const auto input = awkward_floats(static_cast<std::size_t>(count) * input_stride, 60u + count, 2.0f,
                                              count % 3 == 0);
            std::vector<float> half_expected(static_cast<std::size_t>(count) * output_stride, 12345.0f);
            std::vector<float> full_expected = half_expected, half = half_expected, full = half_expected;
            inverse_mdct_half_batch(kernels_for(SimdLevel::plain), guard.plan, half_expected.data(), output_stride,
                                       input.data(), input_stride, count);
            inverse_mdct_batch(kernels_for(SimdLevel::plain), guard.plan, full_expected.data(), output_stride, input.data(),
                                  input_stride, count);
            inverse_mdct_half_batch(kernels_for(level), guard.plan, half.data(), output_stride, input.data(), input_stride,
                                       count);
            inverse_mdct_batch(kernels_for(level), guard.plan, full.data(), output_stride, input.data(), input_stride, count);
            EXPECT_EQ(first_difference(half.data(), half_expected.data(), half.size()), -1)
                << "half, n " << n << " count " << count << " level " << level_name(level);
            EXPECT_EQ(first_difference(full.data(), full_expected.data(), full.size()), -1)
                << "full, n " << n << " count " << count << " level " << level_name(level);
        }
    }
}

// ---------------------------------------------------------------- 16-bit conversion

// One, two and three channels, lengths around the vector widths, channels and
// output unaligned, values beyond full scale and special values.
KERNEL_CHECK(interleave_pcm16) {
    std::vector<int> counts;
    for (int count = 0; count <= 40; ++count) counts.push_back(count);
    for (int count : {255, 1023, 1024, 2048}) counts.push_back(count);
    for (int channel_count : {1, 2, 3}) {
        for (int count : counts) {
            for (unsigned seed : {1u, 2u, 3u}) {
                // Channels start one float past an aligned allocation.
                std::vector<std::vector<float>> channels;
                std::vector<const float*> pointers;
                for (int c = 0; c < channel_count; ++c) {
                    channels.push_back(awkward_floats(count + 1, seed * 7 + c, 1.3f, seed != 1));
                    pointers.push_back(channels.back().data() + 1);
                }
                const std::size_t bytes = static_cast<std::size_t>(count) * channel_count * 2;
                std::vector<uint8_t> expected(bytes + 3, 0x5A), actual(bytes + 3, 0x5A);
                interleave_pcm16(kernels_for(SimdLevel::plain), pointers.data(), channel_count, count, expected.data());
                interleave_pcm16(kernels_for(level), pointers.data(), channel_count, count, actual.data() + 1);
                EXPECT_EQ(actual[0], 0x5A);
                EXPECT_TRUE(std::equal(expected.begin(), expected.begin() + bytes, actual.begin() + 1))
                    << level_name(level) << " channels " << channel_count << " count " << count << " seed " << seed;
                EXPECT_EQ(actual[bytes + 1], 0x5A) << "wrote past the end";
            }
        }
    }
}

}  // namespace

// Each level this machine runs has its own table, which says its level; the
// others have none; the default table is the one of simd_level().
TEST(DspKernels, OneTablePerLevelThisMachineRuns) {
    for (SimdLevel level : {SimdLevel::plain, SimdLevel::sse2, SimdLevel::avx2, SimdLevel::neon, SimdLevel::simd128}) {
        const DspKernels* table = dsp_kernel_table(level);
        if (!simd_level_available(level)) {
            EXPECT_EQ(table, nullptr) << level_name(level);
            continue;
        }
        ASSERT_NE(table, nullptr) << level_name(level);
        EXPECT_EQ(table->level, level);
        for (SimdLevel other : all_levels()) {
            if (other != level) {
                EXPECT_NE(table, dsp_kernel_table(other)) << level_name(level);
            }
        }
    }
    EXPECT_EQ(&default_dsp_kernels(), dsp_kernel_table(simd_level()));
}
