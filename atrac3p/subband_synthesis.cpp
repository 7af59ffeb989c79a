#include "atrac3p/subband_synthesis.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "atrac3p/filter_bank.h"
#include "atrac3p/tone_synthesis.h"
#include "dsp/gain_compensation.h"
#include "dsp/vector_ops.h"

namespace at3dec {

float sine_rise_64[64];
float sine_rise_128[128];

namespace {

// The falling slopes: the rising ones read backwards.
float sine_fall_64[64];
float sine_fall_128[128];

void fill_window_tables() {
    // The angle is formed in double precision and rounded; its sine is wanted to
    // single precision, correctly rounded. The C library's single-precision sine
    // is not that everywhere (glibc's is one unit off for three of these
    // angles, musl's is right), so the sine is taken in double and rounded.
    auto single_sine = [](double angle) {
        return static_cast<float>(std::sin(static_cast<double>(static_cast<float>(angle))));
    };
    for (int i = 0; i < 64; ++i) sine_rise_64[i] = single_sine((i + 0.5) * 0.02454369260617026);
    for (int i = 0; i < 128; ++i) sine_rise_128[i] = single_sine((i + 0.5) * 0.01227184630308513);
    for (int i = 0; i < 64; ++i) sine_fall_64[i] = sine_rise_64[63 - i];
    for (int i = 0; i < 128; ++i) sine_fall_128[i] = sine_rise_128[127 - i];
}

}  // namespace

void build_window_tables() {
    static std::once_flag built;
    std::call_once(built, fill_window_tables);
}

void window_subband(const DspKernels& kernels, float* result, int shape) {
    if (shape & 2) {
        std::memset(result, 0, sizeof(float) * 32);
        multiply_in_place(kernels, result + 32, sine_rise_64, 64);
    } else {
        multiply_in_place(kernels, result, sine_rise_128, 128);
    }

    if (shape & 1) {
        multiply_in_place(kernels, result + 160, sine_fall_64, 64);
        std::memset(result + 224, 0, sizeof(float) * 32);
    } else {
        multiply_in_place(kernels, result + 128, sine_fall_128, 128);
    }
}

void synthesise_unit(const SynthesisPlans& plans, ChannelUnit& unit, float (*spectrum)[SPECTRUM_SIZE],
                     float* const* output, int channels) {
    const DspKernels& kernels = *plans.kernels;
    const int subband_count = std::clamp(unit.subband_count, 0, SUBBAND_COUNT);
    const bool any_tones = unit.waves->has_tones || unit.prev_waves->has_tones;
    alignas(32) float windowed[SUBBAND_COUNT][256];  // every subband's windowed transform
    alignas(32) float signal[SPECTRUM_SIZE];      // 16 subband signals of 128 samples

    for (int c = 0; c < channels; ++c) {
        UnitChannel& channel = unit.coded_channel[c];
        float* coefficients = spectrum[c];
        float* overlap = unit.overlap_buf[c];

        // Odd subbands arrive spectrally inverted from the filter bank's point of view.
        for (int b = 1; b < subband_count; b += 2)
            std::reverse(coefficients + b * 128, coefficients + b * 128 + 128);
        // All subbands share one transform size, so they run side by side.
        inverse_mdct_batch(kernels, plans.imdct_plan, windowed[0], 256, coefficients, 128, subband_count);

        for (int b = 0; b < subband_count; ++b) {
            const int shape = (channel.window[b] & 1) + 2 * (channel.prev_window[b] & 1);
            window_subband(kernels, windowed[b], shape);
            gain_compensate(kernels, plans.gain_comp, windowed[b], overlap + b * 128, channel.prev_gain[b],
                            channel.gain[b], 128, signal + b * 128);
        }

        // Subbands this block does not code are silent now and start from silence next time.
        const int coded_samples = subband_count * 128;
        std::memset(overlap + coded_samples, 0, sizeof(float) * (SPECTRUM_SIZE - coded_samples));
        std::memset(signal + coded_samples, 0, sizeof(float) * (SPECTRUM_SIZE - coded_samples));

        if (any_tones)
            for (int b = 0; b < subband_count; ++b)
                if (channel.tones[b].count || channel.prev_tones[b].count)
                    synthesise_band_tones(kernels, unit, c, b, signal + b * 128);

        kernels.filter_bank_synthesis(plans.filter_bank_plan, unit.filter_bank_history[c], filter_bank_window(),
                                      signal, output[c]);
    }
}

}  // namespace at3dec
