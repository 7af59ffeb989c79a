// From a parsed sound unit to time samples: tonal components onto the
// spectrum, windowed inverse MDCT and gain-controlled overlap-add per band,
// and the three-stage QMF tree that merges the bands.
#include "atrac3/atrac3_decoder.h"
#include "atrac3/atrac3_tables.h"
#include "dsp/gain_compensation.h"
#include "dsp/mdct.h"
#include "dsp/qmf_synthesis.h"
#include "dsp/vector_ops.h"

namespace at3dec {

void atrac3_band_imdct(const DspKernels& kernels, const MdctPlan& mdct, float* coefficients, int odd_band,
                       float* output) {
    if (odd_band) {
        // Odd bands are stored with their spectrum mirrored.
        for (int k = 0; k < 128; ++k) {
            const float t = coefficients[k];
            coefficients[k] = coefficients[255 - k];
            coefficients[255 - k] = t;
        }
    }
    inverse_mdct(kernels, mdct, output, coefficients);
    multiply_in_place(kernels, output, atrac3_band_window, 512);
}

void atrac3_synthesise_sound_unit(const DspKernels& kernels, const MdctPlan& mdct,
                                  const GainCompensator& gain_compensator, SoundUnit& unit, float* output) {
    // Tonal components accumulate onto the spectrum; they may reach above the
    // last coded subband, which raises the highest band to transform.
    int tonal_end = -1;
    for (int i = 0; i < unit.tonal_entry_count; ++i) {
        const TonalEntry& entry = unit.tonal_entries[i];
        for (int k = 0; k < entry.coef_count; ++k) unit.spectrum[entry.position + k] += entry.coefs[k];
        const int end = entry.position + entry.coef_count;
        if (end > tonal_end) tonal_end = end;
    }
    int highest_band = (atrac3_subband_start[unit.last_subband + 1] - 1) >> 8;
    if (tonal_end >= 0) {
        const int tonal_band = (tonal_end + 256) >> 8;
        if (tonal_band > highest_band) highest_band = tonal_band;
    }

    const GainPoints* current_gain = unit.gain_sets[1 - unit.gain_switch];
    const GainPoints* previous_gain = unit.gain_sets[unit.gain_switch];
    for (int b = 0; b < 4; ++b) {
        if (b <= highest_band) {
            atrac3_band_imdct(kernels, mdct, unit.spectrum + ATRAC3_BAND_SAMPLES * b, b & 1, unit.imdct_out);
        } else {
            for (float& sample : unit.imdct_out) sample = 0.0f;
        }
        gain_compensate(kernels, gain_compensator, unit.imdct_out, unit.overlap[b], previous_gain[b], current_gain[b],
                        ATRAC3_BAND_SAMPLES, output + ATRAC3_BAND_SAMPLES * b);
    }

    unit.gain_switch = 1 - unit.gain_switch;
}

void atrac3_qmf_tree(Atrac3Decoder& decoder, SoundUnit& unit, float* buffer) {
    const DspKernels& kernels = *decoder.kernels;
    float* scratch = decoder.qmf_scratch;
    atrac_qmf_synthesis(kernels, buffer, buffer + 256, 256, buffer, unit.qmf_delay[0], scratch);
    // Band 3 is the low input of the upper stage.
    atrac_qmf_synthesis(kernels, buffer + 768, buffer + 512, 256, buffer + 512, unit.qmf_delay[1], scratch);
    atrac_qmf_synthesis(kernels, buffer, buffer + 512, 512, buffer, unit.qmf_delay[2], scratch);
}

}  // namespace at3dec
