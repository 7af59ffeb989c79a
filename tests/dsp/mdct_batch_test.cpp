// The batched inverse transforms against the single-transform routines they
// stand for: every vector width, bit for bit, over sizes, batch counts that
// leave partial groups, padded strides and several seeds.
#include "dsp/mdct.h"
#include "tests/dsp/simd_paths.h"
#include "tools/common/random_signal.h"
#include "dsp/kernels.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace at3dec;

namespace {

// Outputs are pre-filled with this value, and whole buffers are compared, so any element the
// single transforms leave alone, such as stride padding, must also stay untouched by the batch.
constexpr float SENTINEL = 12345.0f;

// Coefficients of very different sizes per transform, with exact and signed zeros.
std::vector<float> batch_input(int count, int stride, int values, unsigned seed) {
    // Only the first values entries of each stride are scaled; the padding entries keep their
    // unscaled random values.
    std::vector<float> input = random_floats(static_cast<std::size_t>(count) * stride, seed);
    // The scale cycles with the transform index modulo 5, so transforms side by side in one batch
    // differ in size by as much as 1e34.
    const float scales[] = {1.0f, 3.0e4f, 1.0e-3f, 7.0f, 1.0e-30f};
    for (int t = 0; t < count; ++t)
        for (int e = 0; e < values; ++e) input[t * stride + e] *= scales[t % 5];
    // When count is above 2, the third transform starts with a +0 and a -0.
    if (count > 2) {
        input[2 * stride] = 0.0f;
        input[2 * stride + 1] = -0.0f;
    }
    return input;
}

TEST(MdctBatch, EveryWidthMatchesSingleTransformsBitForBit) {
    const double scales[] = {1.0 / 1024.0, -1.0, 1.0 / 32768.0};
    // Transform sizes run from 16 to 1024, with the scale chosen by log2_size % 3.
    for (int log2_size = 4; log2_size <= 10; ++log2_size) {
        const int n = 1 << log2_size;
        MdctPlanGuard guard;
        ASSERT_EQ(mdct_plan_init(guard.plan, log2_size, 1, scales[log2_size % 3]), 0);
        for (int count : {1, 3, 4, 5, 8, 9, 15, 16, 17, 23}) {
            for (unsigned seed : {1u, 2u, 3u}) {
                // These strides are not multiples of any vector width, so each transform in the
                // batch starts at a different alignment.
                const int input_stride = n / 2 + 3;  // odd padding between transforms
                const int output_stride = n + 5;
                const std::vector<float> input = batch_input(count, input_stride, n / 2, seed * 100 + count);

                std::vector<float> half_expected(static_cast<std::size_t>(count) * output_stride, SENTINEL);
                std::vector<float> full_expected(half_expected);
                // The expected output comes from one single transform per slot with the default
                // kernels, and every level's batch must match it.
                for (int t = 0; t < count; ++t) {
                    inverse_mdct_half(default_dsp_kernels(), guard.plan, &half_expected[t * output_stride], &input[t * input_stride]);
                    inverse_mdct(default_dsp_kernels(), guard.plan, &full_expected[t * output_stride], &input[t * input_stride]);
                }
                for (SimdLevel level : all_levels()) {
                    std::vector<float> half(half_expected.size(), SENTINEL);
                    std::vector<float> full(full_expected.size(), SENTINEL);
                    inverse_mdct_half_batch(kernels_for(level), guard.plan, half.data(), output_stride, input.data(),
                                               input_stride, count);
                    inverse_mdct_batch(kernels_for(level), guard.plan, full.data(), output_stride, input.data(),
                                          input_stride, count);
                    // memcmp compares bits, so NaN payloads and signed zeros must match, which a
                    // comparison with == would not check.
                    EXPECT_EQ(std::memcmp(half.data(), half_expected.data(), half.size() * sizeof(float)), 0)
                        << "half, n " << n << " count " << count << " seed " << seed << " level "
                        << level_name(level);
                    EXPECT_EQ(std::memcmp(full.data(), full_expected.data(), full.size() * sizeof(float)), 0)
                        << "full, n " << n << " count " << count << " seed " << seed << " level "
                        << level_name(level);
                }
            }
        }
    }
}

// Contiguous strides equal to the transform lengths (128 in, 256 out), with 16 transforms.
TEST(MdctBatch, DefaultEntryMatchesSingleTransformsAndZeroCountWritesNothing) {
    MdctPlanGuard guard;
    ASSERT_EQ(mdct_plan_init(guard.plan, 8, 1, -1.0), 0);
    const int count = 16;
    const std::vector<float> input = random_floats(count * 128, 9);
    std::vector<float> expected(count * 256), actual(count * 256, SENTINEL);
    for (int t = 0; t < count; ++t) inverse_mdct(default_dsp_kernels(), guard.plan, &expected[t * 256], &input[t * 128]);
    inverse_mdct_batch(default_dsp_kernels(), guard.plan, actual.data(), 256, input.data(), 128, count);
    EXPECT_EQ(std::memcmp(actual.data(), expected.data(), actual.size() * sizeof(float)), 0);

    // Both batch calls with a count of zero must leave every element at SENTINEL.
    std::vector<float> untouched(256, SENTINEL);
    inverse_mdct_batch(default_dsp_kernels(), guard.plan, untouched.data(), 256, input.data(), 128, 0);
    inverse_mdct_half_batch(default_dsp_kernels(), guard.plan, untouched.data(), 256, input.data(), 128, 0);
    for (float v : untouched) ASSERT_EQ(v, SENTINEL);
}

}  // namespace
