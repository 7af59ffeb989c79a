// ATRAC3+'s entry in the kernel harness (tests/kernel_harness.h): the filter
// bank at the level under test against the plain level, bit for bit, outputs
// and the whole history, over several blocks, from every kind of starting
// position and history. The plain level itself is checked against a
// step-by-step form straight on the history ring.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "atrac3p/channel_unit.h"
#include "atrac3p/filter_bank.h"
#include "core/simd_level.h"
#include "dsp/kernels.h"
#include "dsp/mdct.h"
#include "atrac3p/atrac3p_data_tables.h"
#include "tests/dsp/simd_paths.h"
#include "tests/kernel_harness.h"

using namespace at3dec;

namespace {

// One transform and one window pass per step, straight on the history ring.
void step_by_step_synthesis(const MdctPlan& plan, FilterBankHistory& history, const float* input, float* output) {
    std::memset(output, 0, sizeof(float) * 2048);
    int p = history.position;
    if (p < 0 || p >= 24) p = 0;  // a fresh record holds 0; nothing else writes the position

    for (int i = 0; i < 128; ++i) {
        float x[16];
        float y[16];
        for (int b = 0; b < 16; ++b) x[b] = input[b * 128 + i];
        inverse_mdct_half(kernels_for(SimdLevel::plain), plan, y, x);
        for (int k = 0; k < 8; ++k) {
            history.upper[p][k] = y[8 + k];
            history.lower[p][k] = y[7 - k];
        }

        float* out = output + 16 * i;
        for (int t = 0; t < 12; ++t) {
            const float* a = history.upper[(p + 2 * t) % 24];
            const float* b = history.lower[(p + 2 * t + 1) % 24];
            // The second half of the window mirrors the first: negated for j < 8.
            const float* w0 = filter_bank_window_w0[t];
            const float* mirrored = filter_bank_window_w0[11 - t];
            for (int j = 0; j < 8; ++j) out[j] = out[j] + (w0[j] * a[j] + -mirrored[15 - j] * b[j]);
            for (int j = 8; j < 16; ++j) out[j] = out[j] + (w0[j] * a[15 - j] + mirrored[15 - j] * b[15 - j]);
        }
        p = (p + 23) % 24;
    }
    history.position = p;
}

// Subband samples whose size changes by orders of magnitude from band to band,
// with silent stretches and signed zeros.
std::vector<float> block_input(std::mt19937& rng) {
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    const float band_scale[4] = {3.0e4f, 1.0f, 1.0e-6f, 0.0f};
    std::vector<float> input(2048);
    for (int b = 0; b < 16; ++b)
        for (int i = 0; i < 128; ++i) input[b * 128 + i] = value(rng) * band_scale[(b + i / 40) % 4];
    input[5] = -0.0f;
    return input;
}

std::unique_ptr<FilterBankHistory> random_history(std::mt19937& rng, int position) {
    std::uniform_real_distribution<float> value(-50.0f, 50.0f);
    auto history = std::make_unique<FilterBankHistory>();
    std::memset(history.get(), 0, sizeof(FilterBankHistory));
    for (auto& row : history->upper)
        for (float& v : row) v = value(rng);
    for (auto& row : history->lower)
        for (float& v : row) v = value(rng);
    history->position = position;
    return history;
}

// Four blocks from each starting position and history: every level in `levels`
// against the expected form (the step-by-step one, or the plain level).
void expect_levels_match(const std::vector<SimdLevel>& levels, bool against_plain_level) {
    const FilterBankWindow& window = filter_bank_window();
    MdctPlanGuard guard;
    ASSERT_EQ(mdct_plan_init(guard.plan, 5, 1, 1.0 / 1024), 0);
    // Positions a running decoder reaches, others, and out-of-range ones (treated as 0).
    const int positions[] = {0, 16, 8, 1, 23, 13, -1, 24, 1000};
    unsigned seed = 1;
    for (int position : positions) {
        for (int repeat = 0; repeat < 2; ++repeat, ++seed) {
            std::mt19937 rng(seed);
            const auto start = random_history(rng, position);
            std::vector<std::vector<float>> blocks;
            for (int blk = 0; blk < 4; ++blk) blocks.push_back(block_input(rng));

            auto reference = std::make_unique<FilterBankHistory>(*start);
            std::vector<std::vector<float>> expected;
            for (const auto& block : blocks) {
                expected.emplace_back(2048);
                if (against_plain_level)
                    kernels_for(SimdLevel::plain)
                        .filter_bank_synthesis(guard.plan, *reference, window, block.data(), expected.back().data());
                else
                    step_by_step_synthesis(guard.plan, *reference, block.data(), expected.back().data());
            }
            for (SimdLevel level : levels) {
                auto history = std::make_unique<FilterBankHistory>(*start);
                for (std::size_t blk = 0; blk < blocks.size(); ++blk) {
                    std::vector<float> output(2048, 777.0f);
                    kernels_for(level).filter_bank_synthesis(guard.plan, *history, window, blocks[blk].data(),
                                                             output.data());
                    EXPECT_EQ(std::memcmp(output.data(), expected[blk].data(), 2048 * sizeof(float)), 0)
                        << "level " << level_name(level) << " position " << position << " seed " << seed
                        << " block " << blk;
                }
                EXPECT_EQ(std::memcmp(history.get(), reference.get(), sizeof(FilterBankHistory)), 0)
                    << "level " << level_name(level) << " position " << position << " seed " << seed;
            }
        }
    }
}

KERNEL_CHECK(filter_bank_synthesis) { expect_levels_match({level}, true); }

TEST(FilterBank, PlainLevelMatchesTheStepByStepForm) { expect_levels_match({SimdLevel::plain}, false); }

TEST(FilterBank, DefaultTableMatchesTheStepByStepForm) {
    MdctPlanGuard guard;
    ASSERT_EQ(mdct_plan_init(guard.plan, 5, 1, 1.0 / 1024), 0);
    std::mt19937 rng(77);
    const auto start = random_history(rng, 8);
    const std::vector<float> input = block_input(rng);
    auto reference = std::make_unique<FilterBankHistory>(*start);
    auto history = std::make_unique<FilterBankHistory>(*start);
    std::vector<float> expected(2048), output(2048);
    step_by_step_synthesis(guard.plan, *reference, input.data(), expected.data());
    default_dsp_kernels().filter_bank_synthesis(guard.plan, *history, filter_bank_window(), input.data(),
                                                output.data());
    EXPECT_EQ(std::memcmp(output.data(), expected.data(), sizeof(float) * 2048), 0);
    EXPECT_EQ(std::memcmp(history.get(), reference.get(), sizeof(FilterBankHistory)), 0);
}

}  // namespace
