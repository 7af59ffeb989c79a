// The 16-band synthesis filter bank: merges the 16 subband signals of one
// channel (128 samples each) into 2048 output samples, with a 24-step history
// per channel carried from block to block.
#pragma once

#include "atrac3p/channel_unit.h"
#include "core/simd_level.h"
#include "dsp/mdct.h"

namespace at3dec {

// Second half of the prototype window, derived from the first half
// (qmf16_window_w0): W1[t][j] = -W0[11 - t][15 - j] for j < 8, +W0[11 - t][15 - j] for j >= 8.
extern float qmf16_window_w1[12][16];

// Derives qmf16_window_w1 once per process; later calls, from any thread, wait for it.
void build_filter_bank_window();

// plan: the 32-point inverse transform with scale 1/1024. input: subband b's
// sample i at b * 128 + i. output: 2048 samples in time order. Runs the
// variant for simd_level().
void qmf_synthesis(const MdctPlan& plan, QmfHistory& history, const float* input, float* output);

// The same with the variant chosen by the caller (capped at what the processor
// supports); every level gives the same bytes and the same history.
void qmf_synthesis_at(SimdLevel level, const MdctPlan& plan, QmfHistory& history, const float* input,
                      float* output);

// The plain step-by-step form the variants are checked against: one transform
// and one window pass per step, straight on the history ring.
void qmf_synthesis_reference(const MdctPlan& plan, QmfHistory& history, const float* input, float* output);

}  // namespace at3dec
