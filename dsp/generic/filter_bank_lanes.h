// The 16-band synthesis filter bank for any lane type (dsp/lanes.h): the 128
// transforms of a block run L::width side by side, and the window runs over
// L::width outputs at a time. Every output sample is the sum of the same
// products in the same order as the plain form (PlainLanes).
//
// In an unnamed namespace for the reason given in dsp/lanes.h.
#pragma once

#include "dsp/filter_bank.h"
#include "dsp/generic/transform_lanes.h"
#include "dsp/mdct.h"

namespace at3dec {
namespace {

constexpr int FILTER_BANK_STEPS = 128;
constexpr int FILTER_BANK_RING = 24;
constexpr int FILTER_BANK_ROW = 16;  // a history half laid out as the window reads it

// A ring half R (8 values) as the window reads it: R[0..7] then R[7..0].
inline void expand_history_row(const float* ring_row, float* row) {
    for (int k = 0; k < 8; ++k) {
        row[k] = ring_row[k];
        row[15 - k] = ring_row[k];
    }
}

template <class L>
void filter_bank_synthesis_lanes(const MdctPlan& plan, FilterBankHistory& history, const FilterBankWindow& window,
                                 const float* input, float* output) {
    using V = typename L::V;
    static_assert(FILTER_BANK_STEPS % L::width == 0, "whole groups of steps");
    static_assert(FILTER_BANK_ROW % L::width == 0, "whole groups of outputs");

    // The ring unrolled in time: row e holds the halves of step e - 24, so
    // step i reads rows 24 + i - 2t (upper) and 23 + i - 2t (lower) without
    // wrapping, and all 128 transforms can run before the window.
    alignas(32) float upper[(FILTER_BANK_RING + FILTER_BANK_STEPS) * FILTER_BANK_ROW];
    alignas(32) float lower[(FILTER_BANK_RING + FILTER_BANK_STEPS) * FILTER_BANK_ROW];

    int p = history.position;
    if (p < 0 || p >= FILTER_BANK_RING) p = 0;  // a fresh record holds 0; nothing else writes the position

    // Step -d of the previous blocks sits in slot (p + d) mod 24.
    for (int d = 1; d < FILTER_BANK_RING; ++d) {
        const int slot = (p + d) % FILTER_BANK_RING;
        const int row = FILTER_BANK_RING - d;
        expand_history_row(history.upper[slot], upper + row * FILTER_BANK_ROW);
        expand_history_row(history.lower[slot], lower + row * FILTER_BANK_ROW);
    }

    for (int i = 0; i < FILTER_BANK_STEPS; i += L::width) {
        ComplexLanes<L> z[8];
        inverse_mdct_half_lanes<L, 5>(plan, z, input + i, FILTER_BANK_STEPS);
        V y[16];
        for (int m = 0; m < 8; ++m) {
            y[2 * m] = z[m].re;
            y[2 * m + 1] = z[m].im;
        }
        // upper: y[8..15] then y[15..8]; lower: y[7..0] then y[0..7].
        V upper_rows[16];
        V lower_rows[16];
        for (int k = 0; k < 8; ++k) {
            upper_rows[k] = y[8 + k];
            upper_rows[15 - k] = y[8 + k];
            lower_rows[k] = y[7 - k];
            lower_rows[15 - k] = y[7 - k];
        }
        const int row = FILTER_BANK_RING + i;
        lanes_transpose_rows<L>(upper_rows, 16, upper + row * FILTER_BANK_ROW, FILTER_BANK_ROW);
        lanes_transpose_rows<L>(lower_rows, 16, lower + row * FILTER_BANK_ROW, FILTER_BANK_ROW);
    }

    for (int i = 0; i < FILTER_BANK_STEPS; ++i) {
        const float* upper_now = upper + (FILTER_BANK_RING + i) * FILTER_BANK_ROW;
        const float* lower_now = lower + (FILTER_BANK_RING + i - 1) * FILTER_BANK_ROW;
        float* out = output + FILTER_BANK_ROW * i;
        for (int j = 0; j < FILTER_BANK_ROW; j += L::width) {
            V sum = L::zero();
#pragma GCC unroll 12
            for (int t = 0; t < 12; ++t) {
                const V a = L::load(upper_now - 2 * t * FILTER_BANK_ROW + j);
                const V b = L::load(lower_now - 2 * t * FILTER_BANK_ROW + j);
                const V w0 = L::load(&window.w0[t][j]);
                const V w1 = L::load(&window.w1[t][j]);
                sum = L::add(sum, L::add(L::mul(w0, a), L::mul(w1, b)));
            }
            L::store(out + j, sum);
        }
    }

    // Back into the ring: the last 24 steps, step s in slot (p - s) mod 24.
    for (int s = FILTER_BANK_STEPS - FILTER_BANK_RING; s < FILTER_BANK_STEPS; ++s) {
        const int slot = ((p - s) % FILTER_BANK_RING + FILTER_BANK_RING) % FILTER_BANK_RING;
        const int row = FILTER_BANK_RING + s;
        for (int k = 0; k < 8; ++k) {
            history.upper[slot][k] = upper[row * FILTER_BANK_ROW + k];
            history.lower[slot][k] = lower[row * FILTER_BANK_ROW + k];
        }
    }
    history.position = ((p - FILTER_BANK_STEPS) % FILTER_BANK_RING + FILTER_BANK_RING) % FILTER_BANK_RING;
}

}  // namespace
}  // namespace at3dec
