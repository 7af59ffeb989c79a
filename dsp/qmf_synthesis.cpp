#include "dsp/qmf_synthesis.h"

#include "dsp/atrac_common_tables.h"

namespace at3dec {

namespace {
constexpr int DELAY_LENGTH = 46;
constexpr int TAP_COUNT = 48;
}  // namespace

void atrac_qmf_synthesis(const float* low, const float* high, int count, float* output,
                         float* delay, float* scratch) {
    for (int k = 0; k < DELAY_LENGTH; ++k) {
        scratch[k] = delay[k];
    }
    // Polyphase input: (sum, difference) pairs after the carried history.
    // All input is read here, so output may share memory with low or high.
    float* pairs = scratch + DELAY_LENGTH;
    for (int n = 0; n < count; ++n) {
        pairs[2 * n] = low[n] + high[n];
        pairs[2 * n + 1] = low[n] - high[n];
    }

    const float* w = qmf48_taps;
    for (int n = 0; n < count; ++n) {
        const float* p = scratch + 2 * n;
        float even = 0.0f;
        float odd = 0.0f;
        for (int m = 0; m < TAP_COUNT / 2; ++m) {
            even = even + w[2 * m] * p[2 * m];
            odd = odd + w[2 * m + 1] * p[2 * m + 1];
        }
        // The odd taps produce the earlier sample of each pair.
        output[2 * n] = odd;
        output[2 * n + 1] = even;
    }

    for (int k = 0; k < DELAY_LENGTH; ++k) {
        delay[k] = scratch[2 * count + k];
    }
}

}  // namespace at3dec
