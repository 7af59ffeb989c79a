// The 16-band synthesis filter bank: merges the 16 subband signals of one
// channel (128 samples each) into 2048 output samples through a 32-point
// inverse transform per step and a 384-tap prototype window, with a 24-step
// history per channel carried from block to block. It runs as an entry of the
// kernel tables (dsp/kernels.h):
//
//   kernels.filter_bank_synthesis(plan, history, window, input, output);
//
// plan: the 32-point inverse transform with scale 1/1024. input: subband b's
// sample i at b * 128 + i. output: 2048 samples in time order. Every level
// gives the same bytes and leaves the same history.
#pragma once

#include <cstdint>

namespace at3dec {

// The filter-bank state of one channel; all zero at the start of a stream.
struct FilterBankHistory {
    float upper[24][8];  // ring of the upper halves of the last 24 transform outputs
    float lower[24][8];  // ring of the lower halves, each stored reversed
    int32_t position;    // slot written at the next step; moves down by one per step
};

// The prototype window as two halves of 12 rows by 16 taps.
struct FilterBankWindow {
    alignas(32) float w0[12][16];
    alignas(32) float w1[12][16];
};

// Fills `window` from its first half: w1[t][j] = -w0[11 - t][15 - j] for
// j < 8 and +w0[11 - t][15 - j] for j >= 8.
void filter_bank_window_init(FilterBankWindow& window, const float (&w0)[12][16]);

}  // namespace at3dec
