// The two-band QMF stage for any lane type (dsp/lanes.h).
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
// In an unnamed namespace for the reason given in dsp/lanes.h.
#pragma once

#include "dsp/atrac_common_tables.h"
#include "dsp/lanes.h"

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

// Output pairs first .. count - 1, one at a time: the plain form of the filter.
inline void qmf_filter_pairs_plain(const float* scratch, int first, int count, float* output) {
    const float* w = qmf48_taps;
    for (int n = first; n < count; ++n) {
        const float* p = scratch + 2 * n;
        float even = 0.0f;
        float odd = 0.0f;
        for (int m = 0; m < QMF_PHASE_TAPS; ++m) {
            even = even + w[2 * m] * p[2 * m];
            odd = odd + w[2 * m + 1] * p[2 * m + 1];
        }
        // The odd taps produce the earlier sample of each pair.
        output[2 * n] = odd;
        output[2 * n + 1] = even;
    }
}

// The whole stage: the widest blocks first, then four-lane ones and single
// pairs for what is left.
template <class L>
void qmf_synthesis_lanes(const float* low, const float* high, int count, float* output, float* delay,
                         float* scratch) {
    for (int k = 0; k < QMF_DELAY_LENGTH; ++k) scratch[k] = delay[k];
    float* pairs = scratch + QMF_DELAY_LENGTH;
    // All input is read here, so output may share memory with low or high.
    const int paired = qmf_make_pairs_lanes<L>(low, high, count, pairs);
    qmf_make_pairs_lanes<PlainLanes>(low + paired, high + paired, count - paired, pairs + 2 * paired);
    int n = 0;
    if constexpr (L::width > 1) {
        n = qmf_filter_pairs_lanes<L>(scratch, n, count, output);
        if constexpr (L::Quad::width != L::width) n = qmf_filter_pairs_lanes<typename L::Quad>(scratch, n, count, output);
    }
    qmf_filter_pairs_plain(scratch, n, count, output);
    for (int k = 0; k < QMF_DELAY_LENGTH; ++k) delay[k] = scratch[2 * count + k];
}

}  // namespace
}  // namespace at3dec
