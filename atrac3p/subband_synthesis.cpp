#include "atrac3p/subband_synthesis.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "atrac3p/atrac3p_decoder.h"
#include "atrac3p/filter_bank.h"
#include "atrac3p/tone_synthesis.h"
#include "dsp/gain_compensation.h"
#include "dsp/vector_ops.h"

namespace at3dec {

float sine_rise_64[64];
float sine_rise_128[128];

namespace {

void fill_window_tables() {
    // The angle is formed in double precision and rounded; the sine is taken in single precision.
    for (int i = 0; i < 64; ++i)
        sine_rise_64[i] = std::sin(static_cast<float>((i + 0.5) * 0.02454369260617026));
    for (int i = 0; i < 128; ++i)
        sine_rise_128[i] = std::sin(static_cast<float>((i + 0.5) * 0.01227184630308513));
}

}  // namespace

void build_window_tables() {
    static std::once_flag built;
    std::call_once(built, fill_window_tables);
}

namespace {

// The falling slopes are the rising ones read backwards.
void multiply_reversed(float* samples, const float* rise, int count) {
    for (int i = 0; i < count; ++i) samples[i] = samples[i] * rise[count - 1 - i];
}

}  // namespace

void imdct_subband(const MdctPlan& plan, float* coefficients, float* result, int shape, int b) {
    // Odd subbands arrive spectrally inverted from the filter bank's point of view.
    if (b & 1) std::reverse(coefficients, coefficients + 128);

    inverse_mdct(plan, result, coefficients);

    if (shape & 2) {
        std::memset(result, 0, sizeof(float) * 32);
        multiply_in_place(result + 32, sine_rise_64, 64);
    } else {
        multiply_in_place(result, sine_rise_128, 128);
    }

    if (shape & 1) {
        multiply_reversed(result + 160, sine_rise_64, 64);
        std::memset(result + 224, 0, sizeof(float) * 32);
    } else {
        multiply_reversed(result + 128, sine_rise_128, 128);
    }
}

void reconstruct_unit(Atrac3pDecoder& decoder, ChannelUnit& unit, int channels) {
    const int subband_count = std::clamp(unit.subband_count, 0, SUBBAND_COUNT);
    const bool any_tones = unit.waves->has_tones || unit.prev_waves->has_tones;

    for (int c = 0; c < channels; ++c) {
        UnitChannel& channel = unit.coded_channel[c];
        float* spectrum = decoder.spectrum[c];
        float* windowed = decoder.windowed[c];
        float* signal = decoder.subband_signal[c];
        float* overlap = unit.overlap_buf[c];

        for (int b = 0; b < subband_count; ++b) {
            const int shape = (channel.window[b] & 1) + 2 * (channel.prev_window[b] & 1);
            imdct_subband(decoder.imdct_plan, spectrum + b * 128, windowed, shape, b);
            gain_compensate(decoder.gain_comp, windowed, overlap + b * 128, channel.prev_gain[b], channel.gain[b],
                            128, signal + b * 128);
        }

        // Subbands this block does not code are silent now and start from silence next time.
        const int coded_samples = subband_count * 128;
        std::memset(overlap + coded_samples, 0, sizeof(float) * (SPECTRUM_SIZE - coded_samples));
        std::memset(signal + coded_samples, 0, sizeof(float) * (SPECTRUM_SIZE - coded_samples));

        if (any_tones)
            for (int b = 0; b < subband_count; ++b)
                if (channel.tones[b].count || channel.prev_tones[b].count)
                    synthesise_band_tones(unit, c, b, signal + b * 128);

        qmf_synthesis(decoder.qmf_plan, unit.qmf_history[c], signal, decoder.output[c]);
    }

    exchange_unit_histories(unit, channels);
}

}  // namespace at3dec
