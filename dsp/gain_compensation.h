// Gain compensation: overlap-adds one band's inverse-MDCT output with the
// carried half of the previous block while applying the previous block's
// gain curve.
#pragma once

#include <cstdint>


namespace at3dec {

struct DspKernels;  // dsp/kernels.h

// Gain-control points of one band for one block.
struct GainPoints {
    int32_t point_count;        // 0..7; 0: no gain change
    int32_t level_codes[7];     // 0..15, index into gain_levels
    int32_t location_codes[7];  // 0..31, strictly increasing; sample = code << location_shift
};

// Per-codec set-up, filled once and read-only afterwards.
struct GainCompensator {
    float gain_levels[16];   // 2^(level_offset - i)
    float gain_steps[31];    // 2^((15 - k) / location_span); [15] = 1.0
    int32_t level_offset;    // level code with unit gain
    int32_t location_shift;  // location code to sample position
    int32_t location_span;   // 1 << location_shift: samples of one glide
};

void gain_compensator_init(GainCompensator& compensator, int level_offset, int location_shift);

// input: 2 * count samples of the current block (only read).
// overlap: count carried samples; read, then replaced by input[count .. 2 * count - 1].
// previous shapes the output; only the first level of current is used.
// output: count samples; must not overlap input or overlap.
// The points must be in range (as the parsers guarantee): point_count <= 7,
// level codes 0..15, location codes 0..31 and (code << shift) + span <= count.
// Runs the given table's kernel (dsp/kernels.h); every level gives the same bytes.
void gain_compensate(const DspKernels& kernels, const GainCompensator& compensator, const float* input,
                     float* overlap, const GainPoints& previous, const GainPoints& current, int count,
                     float* output);

}  // namespace at3dec
