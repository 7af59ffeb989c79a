// The two-band synthesis stage against a direct 48-tap convolution over the
// whole stream, the window read backwards from an impulse, the delay line and
// in-place operation.
#include "dsp/qmf_synthesis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>
#include <vector>

#include "dsp/atrac_common_tables.h"
#include "tools/common/random_signal.h"
#include "dsp/kernels.h"

using namespace at3dec;

namespace {

constexpr int DELAY = 46;

struct Stage {
    std::vector<float> delay = std::vector<float>(DELAY, 0.0f);
    std::vector<float> scratch;
    explicit Stage(int count) : scratch(DELAY + 2 * count) { build_atrac_common_tables(); }
    std::vector<float> run(const std::vector<float>& low, const std::vector<float>& high) {
        std::vector<float> output(2 * low.size());
        atrac_qmf_synthesis(default_dsp_kernels(), low.data(), high.data(), static_cast<int>(low.size()), output.data(),
                            delay.data(), scratch.data());
        return output;
    }
};

// Direct form over the whole stream, silence before it: output pair n is
// (sum over m of w[2m+1] * d[n+m-23], sum over m of w[2m] * s[n+m-23]) with
// s = low + high and d = low - high.
std::vector<double> direct_synthesis(const std::vector<float>& low, const std::vector<float>& high) {
    const int count = static_cast<int>(low.size());
    std::vector<double> output(2 * count);
    for (int n = 0; n < count; ++n) {
        double earlier = 0.0, later = 0.0;
        for (int m = 0; m < 24; ++m) {
            const int j = n + m - 23;
            if (j < 0) continue;
            earlier += static_cast<double>(qmf48_taps[2 * m + 1]) * (static_cast<double>(low[j]) - high[j]);
            later += static_cast<double>(qmf48_taps[2 * m]) * (static_cast<double>(low[j]) + high[j]);
        }
        output[2 * n] = earlier;
        output[2 * n + 1] = later;
    }
    return output;
}

TEST(QmfSynthesis, SilenceStaysSilent) {
    Stage stage(256);
    const auto output = stage.run(std::vector<float>(256, 0.0f), std::vector<float>(256, 0.0f));
    EXPECT_EQ(output, std::vector<float>(512, 0.0f));
    EXPECT_EQ(stage.delay, std::vector<float>(DELAY, 0.0f));
}

TEST(QmfSynthesis, LowImpulseReadsTheWindowBackwards) {
    Stage stage(256);
    std::vector<float> low(256, 0.0f), high(256, 0.0f);
    low[0] = 1.0f;
    const auto output = stage.run(low, high);
    for (int n = 0; n < 24; ++n) {
        EXPECT_EQ(output[2 * n], qmf48_taps[47 - 2 * n]) << n;
        EXPECT_EQ(output[2 * n + 1], qmf48_taps[46 - 2 * n]) << n;
    }
    for (int i = 48; i < 512; ++i) {
        EXPECT_EQ(output[i], 0.0f) << i;
    }
}

// Blocks of both sizes in sequence, so the delay line must carry the history
// exactly. Each output is a 24-term single-precision sum; the values are below
// 2 in magnitude and each tap phase sums to about 1.82 in absolute value, so
// the rounding error stays below 24 * 3.64 * 2^-24 ~ 5.2e-6 (measured worst
// about 7e-7). A wrong tap, delay offset or swapped pair gives errors of 0.01
// and more.
TEST(QmfSynthesis, StreamMatchesDirectConvolution) {
    const int sizes[] = {256, 256, 512, 256, 512};
    std::vector<float> all_low, all_high, all_output;
    Stage stage(512);
    unsigned seed = 3;
    for (int count : sizes) {
        const auto low = random_floats(count, seed++);
        const auto high = random_floats(count, seed++);
        const auto output = stage.run(low, high);
        all_low.insert(all_low.end(), low.begin(), low.end());
        all_high.insert(all_high.end(), high.begin(), high.end());
        all_output.insert(all_output.end(), output.begin(), output.end());
    }
    const auto expected = direct_synthesis(all_low, all_high);
    double worst = 0.0;
    for (size_t i = 0; i < expected.size(); ++i) {
        worst = std::max(worst, std::fabs(all_output[i] - expected[i]));
    }
    EXPECT_LT(worst, 6e-6);
    std::ostringstream text;
    text << worst;
    RecordProperty("worst_absolute_error", text.str());

    // The delay line holds the last 23 (sum, difference) pairs of the input.
    const size_t total = all_low.size();
    for (int m = 0; m < 23; ++m) {
        const size_t j = total - 23 + m;
        EXPECT_EQ(stage.delay[2 * m], all_low[j] + all_high[j]) << m;
        EXPECT_EQ(stage.delay[2 * m + 1], all_low[j] - all_high[j]) << m;
    }
}

TEST(QmfSynthesis, OutputMayOverwriteEitherInput) {
    const int count = 512;
    const auto low = random_floats(count, 90);
    const auto high = random_floats(count, 91);
    Stage separate(count);
    separate.run(random_floats(count, 92), random_floats(count, 93));  // non-zero history
    Stage over_low = separate, over_high = separate;
    const auto expected = separate.run(low, high);

    std::vector<float> buffer(2 * count);
    std::copy(low.begin(), low.end(), buffer.begin());
    atrac_qmf_synthesis(default_dsp_kernels(), buffer.data(), high.data(), count, buffer.data(), over_low.delay.data(),
                        over_low.scratch.data());
    EXPECT_EQ(buffer, expected);

    std::copy(high.begin(), high.end(), buffer.begin());
    atrac_qmf_synthesis(default_dsp_kernels(), low.data(), buffer.data(), count, buffer.data(), over_high.delay.data(),
                        over_high.scratch.data());
    EXPECT_EQ(buffer, expected);
    EXPECT_EQ(over_low.delay, separate.delay);
}

}  // namespace
