/*
 * Fills two process-wide tables on first request: 64 scale factors and the 48-tap QMF window,
 * mirrored from a 24-value half. Concurrent callers of build_atrac_common_tables block until
 * std::call_once finishes, and later calls do nothing.
 */
#include "dsp/atrac_common_tables.h"

#include <cmath>
#include <mutex>

namespace at3dec {

float atrac_scale_factors[64];
float qmf48_taps[48];

namespace {

// First half of the symmetric QMF window; the second half mirrors it.
constexpr float qmf_half_window[24] = {
    -2.923814e-05f,  -0.00018410958f, -0.00011231514f, 0.0006023454f,  0.0004845038f,
    -0.001705878f,   -0.0010411148f,  0.004068034f,    0.0015666778f,  -0.008430772f,
    -0.0015122998f,  0.015680589f,    -0.00012233984f, -0.02688324f,   0.004925364f,
    0.04347218f,     -0.015603342f,   -0.06818044f,    0.03761898f,    0.10865202f,
    -0.08719276f,    -0.19876873f,    0.2641582f,      0.9284832f,
};

void fill_atrac_common_tables() {
    // Computed in double, then rounded: index 15 gives 1.0, index 18 gives 2.0, index 0 gives
    // 2^-5.
    for (int i = 0; i < 64; ++i)
        atrac_scale_factors[i] = static_cast<float>(std::pow(2.0, static_cast<double>(i - 15) / 3.0));
    for (int k = 0; k < 24; ++k) {
        qmf48_taps[k] = qmf_half_window[k];
        qmf48_taps[47 - k] = qmf_half_window[k];
    }
}

}  // namespace

void build_atrac_common_tables() {
    static std::once_flag built;
    std::call_once(built, fill_atrac_common_tables);
}

}  // namespace at3dec
