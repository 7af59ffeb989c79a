// The QMF stage's vector kernels for any lane type of dsp/transform_lanes.h
// that has store_complex and swap_pairs.
//
// Scratch layout: the 46 carried values, then count (sum, difference) pairs.
// Output pair n reads the 48 values from scratch + 2n; the even taps weigh the
// sums and give the later sample, the odd taps weigh the differences and give
// the earlier one.
//
// The kernels keep scratch interleaved: a vector loaded at scratch + 2n + 2m
// holds (sum, difference) for pairs n, n + 1, ... at tap pair m, and a vector of
// (w[2m], w[2m + 1]) repeated weighs all of them. Each lane then accumulates
// exactly the scalar sum of one output, from 0 in increasing m, with a separate
// multiply and add; only independent outputs share a vector.
//
// In an unnamed namespace for the same reason as transform_lanes.h.
#pragma once

#include "dsp/atrac_common_tables.h"
#include "dsp/transform_lanes.h"

namespace at3dec {
namespace {

constexpr int QMF_DELAY_LENGTH = 46;
constexpr int QMF_TAP_COUNT = 48;
constexpr int QMF_PHASE_TAPS = QMF_TAP_COUNT / 2;

// (sum, difference) pairs L::width input samples at a time; returns how many were done.
template <class L>
int qmf_make_pairs_lanes(const float* low, const float* high, int count, float* pairs) {
    int n = 0;
    for (; n + L::width <= count; n += L::width) {
        const typename L::V l = L::load(low + n);
        const typename L::V h = L::load(high + n);
        L::store_complex(pairs + 2 * n, L::add(l, h), L::sub(l, h));
    }
    return n;
}

// L::width / 2 * VECTORS output pairs from pair n on.
template <class L, int VECTORS>
inline void qmf_filter_block_lanes(const float* scratch, const typename L::V* weights, int n, float* output) {
    const float* p = scratch + 2 * n;
    typename L::V acc[VECTORS];
#pragma GCC unroll 16
    for (int k = 0; k < VECTORS; ++k) acc[k] = L::zero();
    for (int m = 0; m < QMF_PHASE_TAPS; ++m) {
        const typename L::V w = weights[m];
#pragma GCC unroll 16
        for (int k = 0; k < VECTORS; ++k) {
            acc[k] = L::add(acc[k], L::mul(w, L::load(p + 2 * m + L::width * k)));
        }
    }
    // Lanes hold (even, odd) per pair; the odd sum is the earlier sample.
#pragma GCC unroll 16
    for (int k = 0; k < VECTORS; ++k) L::store(output + 2 * n + L::width * k, L::swap_pairs(acc[k]));
}

// Output pairs first .. count - 1 in whole vectors, first even; returns where it stopped.
template <class L>
int qmf_filter_pairs_lanes(const float* scratch, int first, int count, float* output) {
    constexpr int PAIRS = L::width / 2;
    typename L::V weights[QMF_PHASE_TAPS];
    for (int m = 0; m < QMF_PHASE_TAPS; ++m) {
        float repeated[L::width];
        for (int k = 0; k < L::width; ++k) repeated[k] = qmf48_taps[2 * m + k % 2];
        weights[m] = L::load(repeated);
    }
    int n = first;
    for (; n + 8 * PAIRS <= count; n += 8 * PAIRS) qmf_filter_block_lanes<L, 8>(scratch, weights, n, output);
    for (; n + PAIRS <= count; n += PAIRS) qmf_filter_block_lanes<L, 1>(scratch, weights, n, output);
    return n;
}

}  // namespace
}  // namespace at3dec
