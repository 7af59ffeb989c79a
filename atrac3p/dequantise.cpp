/*
 * Turns a parsed channel unit into float spectra. dequantise_unit scales each active unit's
 * quantised integers by scale_table times step_table. It then calls compensate_power once per
 * coded subband to add table noise, shaped by the power level and by gain headroom. Last it
 * applies the stereo swap and sign flags. Each subband's noise start comes from a seed built from
 * both channels' scale indexes.
 */
#include "atrac3p/dequantise.h"

#include <algorithm>
#include <cstring>

#include "atrac3p/atrac3p_data_tables.h"
#include "dsp/vector_ops.h"

namespace at3dec {

// Indexed by the word length masked to 0..7; entry 0 would silence a unit, but both users skip
// word length 0 first.
const float step_table[8] = {0.0f,        0.748016357f, 0.448822021f, 0.320587158f,
                             0.20400238f, 0.149604797f, 0.07239151f,  0.0356197357f};

const float power_gain[16] = {127 / 32.0f, 101 / 32.0f, 80 / 32.0f, 64 / 32.0f, 51 / 32.0f, 40 / 32.0f,
                              32 / 32.0f,  25 / 32.0f,  20 / 32.0f, 16 / 32.0f, 13 / 32.0f, 10 / 32.0f,
                              8 / 32.0f,   6 / 32.0f,   5 / 32.0f,  0.0f};

// Maps each of the 16 subbands to one of the five power_index groups, so for example subbands
// 6..10 share one level.
const int subband_power_group[SUBBAND_COUNT] = {0, 1, 1, 2, 2, 2, 3, 3, 3, 3, 3, 4, 4, 4, 4, 4};

// Bounds of each subband's quantisation units, matching unit_to_subband; entry 16 is the end.
const int subband_first_unit[SUBBAND_COUNT + 1] = {0,  8,  12, 16, 18, 20, 22, 23, 24,
                                                   25, 26, 27, 28, 29, 30, 31, 32};

void compensate_power(const ChannelUnit& unit, int c, float* row, int noise_start, int b) {
    // With the subband's channels exchanged, the noise level and gain headroom
    // follow the data that ends up in this row.
    const int s = (unit.unit_kind == 1 && unit.swap_flags[b]) ? 1 - c : c;
    const UnitChannel& own = unit.coded_channel[c];
    const UnitChannel& source = unit.coded_channel[s];

    // Level 15 has gain 0, so nothing would be added.
    const int level = source.power_index[subband_power_group[b]];
    if (level >= 15) return;

    float noise[128];
    for (int j = 0; j < 128; ++j) noise[j] = noise_samples[(noise_start + j) & 1023];

    // Headroom: the largest gain exponent either block's gain points can apply here.
    const GainPoints& g = source.gain[b];
    const GainPoints& p = source.prev_gain[b];
    // h never drops below 0. For example, a current first level code of 4 gives base 2, and a
    // previous point with code 3 then gives h = 5, which divides the power gain by 32.
    const int base = g.point_count > 0 ? 6 - g.level_codes[0] : 0;
    int h = 0;
    for (int i = 0; i < p.point_count; ++i) h = std::max(h, base + 6 - p.level_codes[i]);
    for (int i = 0; i < g.point_count; ++i) h = std::max(h, 6 - g.level_codes[i]);
    const float group = power_gain[level] / static_cast<float>(1 << h);

    // Units 0 and 1 of subband 0 never get noise. Each unit restarts at noise[0], and unit widths
    // of at most 128 keep j inside the buffer.
    for (int q = (b == 0 ? 2 : subband_first_unit[b]); q < subband_first_unit[b + 1]; ++q) {
        const int w = own.word_length[q] & 7;
        if (w <= 0) continue;
        const float unit_level =
            ((scale_table[own.scale_index[q] & 63] * step_table[w]) / static_cast<float>(1 << w)) * group;
        const int start = unit_start[q];
        const int width = unit_start[q + 1] - start;
        for (int j = 0; j < width; ++j) row[start + j] = row[start + j] + noise[j] * unit_level;
    }
}

void dequantise_unit(const DspKernels& kernels, const ChannelUnit& unit, float (*spectrum)[SPECTRUM_SIZE],
                     int channels) {
    // A muted unit yields all-zero rows with no noise.
    if (unit.muted) {
        for (int c = 0; c < channels; ++c) std::memset(spectrum[c], 0, sizeof(spectrum[c]));
        return;
    }

    // The noise seed depends on the scale indexes of both channels; each coded
    // subband starts 128 noise samples further on.
    int seed = 0;
    // Only active units feed the seed. Mask 0x3FC gives a start that is a multiple of 4 in
    // 0..1020; for example, seed 517 gives 516, then 644 for the next subband.
    for (int q = 0; q < unit.active_unit_count; ++q)
        seed += unit.coded_channel[0].scale_index[q] + unit.coded_channel[1].scale_index[q];
    int noise_start[SUBBAND_COUNT];
    for (int b = 0; b < unit.coded_subband_count; ++b) {
        noise_start[b] = seed & 0x3FC;
        seed += 128;
    }

    for (int c = 0; c < channels; ++c) {
        const UnitChannel& channel = unit.coded_channel[c];
        float* row = spectrum[c];
        std::memset(row, 0, sizeof(float) * SPECTRUM_SIZE);
        for (int q = 0; q < unit.active_unit_count; ++q) {
            const int w = channel.word_length[q] & 7;
            if (w <= 0) continue;
            const float factor = scale_table[channel.scale_index[q] & 63] * step_table[w];
            scale_integers16(kernels, row + unit_start[q], channel.quant_coeffs + unit_start[q], factor,
                             unit_start[q + 1] - unit_start[q]);
        }
        for (int b = 0; b < unit.coded_subband_count; ++b) compensate_power(unit, c, row, noise_start[b], b);
    }

    // The exchange runs after power compensation, which already took its level and gain from the
    // channel that ends up in each row; the sign flag then negates whatever lies in row 1.
    if (unit.unit_kind != 1 || channels < 2) return;
    for (int b = 0; b < unit.coded_subband_count; ++b) {
        float* row0 = spectrum[0] + b * 128;
        float* row1 = spectrum[1] + b * 128;
        if (unit.swap_flags[b])
            for (int k = 0; k < 128; ++k) std::swap(row0[k], row1[k]);
        if (unit.sign_flags[b])
            for (int k = 0; k < 128; ++k) row1[k] = -row1[k];
    }
}

}  // namespace at3dec
