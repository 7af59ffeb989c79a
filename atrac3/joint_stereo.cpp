// Joint stereo: the two units carry a mix of the channels per band, and the
// channels a pair of weights; both change gradually over the first samples of
// a band when their setting changes from one block to the next.
#include <cmath>

#include "atrac3/atrac3_decoder.h"
#include "dsp/kernels.h"

namespace at3dec {

namespace {

// (c0, c1) per matrix selector. Selector 2 blends towards (0, 0) although its
// steady mix is the same sum and difference as selector 3.
constexpr float atrac3_matrix_coeffs[4][2] = {{0.0f, 2.0f}, {2.0f, 2.0f}, {0.0f, 0.0f}, {1.0f, 1.0f}};

constexpr int kTransitionSamples = 8;

// The steady mix of a selector: (2 y, 2 (x - y)), (2 (x + y), -2 y), else (x + y, x - y).
constexpr MixPair steady_mix[4] = {MixPair::double_second_and_difference, MixPair::double_sum_and_negated_second,
                                   MixPair::sum_and_difference, MixPair::sum_and_difference};

}  // namespace

void atrac3_unmix_bands(const DspKernels& kernels, float* su1, float* su2, const int32_t* old_selectors,
                        const int32_t* new_selectors) {
    for (int b = 0; b < 4; ++b) {
        const int s = ATRAC3_BAND_SAMPLES * b;
        const int old_sel = old_selectors[b];
        const int new_sel = new_selectors[b];
        int n = s;
        if (old_sel != new_sel) {
            const float a0 = atrac3_matrix_coeffs[old_sel][0];
            const float a1 = atrac3_matrix_coeffs[old_sel][1];
            const float d0 = atrac3_matrix_coeffs[new_sel][0] - a0;
            const float d1 = atrac3_matrix_coeffs[new_sel][1] - a1;
            for (; n < s + kTransitionSamples; ++n) {
                const double t = (n - s) * 0.125;
                const double x = su1[n];
                const double y = su2[n];
                const float mixed = static_cast<float>((a1 + d1 * t) * y + (a0 + d0 * t) * x);
                su1[n] = mixed;
                su2[n] = static_cast<float>(2.0 * x - mixed);
            }
        }
        const int end = s + ATRAC3_BAND_SAMPLES;
        kernels.mix_pair(su1 + n, su2 + n, end - n, steady_mix[new_sel]);
    }
}

Atrac3WeightPair atrac3_weight_pair(int weight_index, int swap_flag) {
    if (weight_index == 7) return {1.0f, 1.0f};
    const float x = static_cast<float>((weight_index & 7) / 7.0);
    const float y = static_cast<float>(std::sqrt(static_cast<double>(2.0f - x * x)));
    return swap_flag ? Atrac3WeightPair{y, x} : Atrac3WeightPair{x, y};
}

void atrac3_weight_bands(float* su1, float* su2, const int32_t* old_pair, const int32_t* new_pair) {
    if (old_pair[1] == 7 && new_pair[1] == 7) return;
    const Atrac3WeightPair p = atrac3_weight_pair(old_pair[1], old_pair[0]);
    const Atrac3WeightPair q = atrac3_weight_pair(new_pair[1], new_pair[0]);
    const float d0 = q.w0 - p.w0;
    const float d1 = q.w1 - p.w1;
    for (int b = 1; b < 4; ++b) {
        const int s = ATRAC3_BAND_SAMPLES * b;
        int n = s;
        for (; n < s + kTransitionSamples; ++n) {
            const double t = (n - s) * 0.125;
            su1[n] = static_cast<float>(su1[n] * (p.w0 + t * d0));
            su2[n] = static_cast<float>(su2[n] * (p.w1 + t * d1));
        }
        for (; n < s + ATRAC3_BAND_SAMPLES; ++n) {
            su1[n] = su1[n] * q.w0;
            su2[n] = su2[n] * q.w1;
        }
    }
}

}  // namespace at3dec
