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
// level of the calling thread's DSP kernels (dsp_kernels()).
void filter_bank_synthesis(const MdctPlan& plan, QmfHistory& history, const float* input, float* output);

// The same on one given level (the plain one where this machine cannot run
// it); every level gives the same bytes and the same history.
void filter_bank_synthesis_at(SimdLevel level, const MdctPlan& plan, QmfHistory& history, const float* input,
                              float* output);

}  // namespace at3dec
