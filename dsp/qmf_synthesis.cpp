#include "dsp/qmf_synthesis.h"

#include "dsp/atrac_common_tables.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace at3dec {

namespace {

constexpr int DELAY_LENGTH = 46;
constexpr int TAP_COUNT = 48;
constexpr int PHASE_TAPS = TAP_COUNT / 2;

// Scratch layout: the 46 carried values, then count (sum, difference) pairs.
// Output pair n reads the 48 values from scratch + 2n; the even taps weigh the
// sums and give the later sample, the odd taps weigh the differences and give
// the earlier one.
//
// The vector paths keep scratch interleaved: a vector loaded at scratch + 2n + 2m
// holds (sum, difference) for pairs n, n + 1, ... at tap pair m, and a vector of
// (w[2m], w[2m + 1]) repeated weighs all of them. Each lane then accumulates
// exactly the scalar sum of one output, from 0 in increasing m, with a separate
// multiply and add; only independent outputs share a vector.

void load_history(const float* delay, float* scratch) {
    for (int k = 0; k < DELAY_LENGTH; ++k) scratch[k] = delay[k];
}

void save_history(const float* scratch, int count, float* delay) {
    for (int k = 0; k < DELAY_LENGTH; ++k) delay[k] = scratch[2 * count + k];
}

void make_pairs_plain(const float* low, const float* high, int first, int count, float* pairs) {
    for (int n = first; n < count; ++n) {
        pairs[2 * n] = low[n] + high[n];
        pairs[2 * n + 1] = low[n] - high[n];
    }
}

// Output pairs first .. count - 1.
void filter_pairs_plain(const float* scratch, int first, int count, float* output) {
    const float* w = qmf48_taps;
    for (int n = first; n < count; ++n) {
        const float* p = scratch + 2 * n;
        float even = 0.0f;
        float odd = 0.0f;
        for (int m = 0; m < PHASE_TAPS; ++m) {
            even = even + w[2 * m] * p[2 * m];
            odd = odd + w[2 * m + 1] * p[2 * m + 1];
        }
        // The odd taps produce the earlier sample of each pair.
        output[2 * n] = odd;
        output[2 * n + 1] = even;
    }
}

void synthesis_plain(const float* low, const float* high, int count, float* output, float* delay,
                     float* scratch) {
    load_history(delay, scratch);
    // All input is read here, so output may share memory with low or high.
    make_pairs_plain(low, high, 0, count, scratch + DELAY_LENGTH);
    filter_pairs_plain(scratch, 0, count, output);
    save_history(scratch, count, delay);
}

#if defined(__x86_64__)

// (sum, difference) pairs four input samples at a time; returns how many were done.
int make_pairs_sse2(const float* low, const float* high, int count, float* pairs) {
    int n = 0;
    for (; n + 4 <= count; n += 4) {
        const __m128 l = _mm_loadu_ps(low + n);
        const __m128 h = _mm_loadu_ps(high + n);
        const __m128 sum = _mm_add_ps(l, h);
        const __m128 difference = _mm_sub_ps(l, h);
        _mm_storeu_ps(pairs + 2 * n, _mm_unpacklo_ps(sum, difference));
        _mm_storeu_ps(pairs + 2 * n + 4, _mm_unpackhi_ps(sum, difference));
    }
    return n;
}

// (w[2m], w[2m + 1], w[2m], w[2m + 1]) for every m.
void pair_weights_sse2(__m128* weights) {
    for (int m = 0; m < PHASE_TAPS; ++m) {
        const __m128i pair = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(qmf48_taps + 2 * m));
        weights[m] = _mm_castsi128_ps(_mm_shuffle_epi32(pair, _MM_SHUFFLE(1, 0, 1, 0)));
    }
}

// 2 * VECTORS output pairs from pair n on.
template <int VECTORS>
inline void filter_block_sse2(const float* scratch, const __m128* weights, int n, float* output) {
    const float* p = scratch + 2 * n;
    __m128 acc[VECTORS];
#pragma GCC unroll 16
    for (int k = 0; k < VECTORS; ++k) acc[k] = _mm_setzero_ps();
    for (int m = 0; m < PHASE_TAPS; ++m) {
        const __m128 w = weights[m];
#pragma GCC unroll 16
        for (int k = 0; k < VECTORS; ++k) {
            acc[k] = _mm_add_ps(acc[k], _mm_mul_ps(w, _mm_loadu_ps(p + 2 * m + 4 * k)));
        }
    }
    // Lanes hold (even, odd) per pair; the odd sum is the earlier sample.
#pragma GCC unroll 16
    for (int k = 0; k < VECTORS; ++k) {
        _mm_storeu_ps(output + 2 * n + 4 * k, _mm_shuffle_ps(acc[k], acc[k], _MM_SHUFFLE(2, 3, 0, 1)));
    }
}

// Output pairs first .. count - 1, first and count even.
void filter_pairs_sse2(const float* scratch, int first, int count, float* output) {
    __m128 weights[PHASE_TAPS];
    pair_weights_sse2(weights);
    int n = first;
    for (; n + 16 <= count; n += 16) filter_block_sse2<8>(scratch, weights, n, output);
    for (; n + 2 <= count; n += 2) filter_block_sse2<1>(scratch, weights, n, output);
    filter_pairs_plain(scratch, n, count, output);
}

void synthesis_sse2(const float* low, const float* high, int count, float* output, float* delay,
                    float* scratch) {
    load_history(delay, scratch);
    float* pairs = scratch + DELAY_LENGTH;
    const int done = make_pairs_sse2(low, high, count, pairs);
    make_pairs_plain(low, high, done, count, pairs);
    filter_pairs_sse2(scratch, 0, count, output);
    save_history(scratch, count, delay);
}

// (sum, difference) pairs eight input samples at a time; returns how many were done.
__attribute__((target("avx2"))) int make_pairs_avx2(const float* low, const float* high, int count, float* pairs) {
    int n = 0;
    for (; n + 8 <= count; n += 8) {
        const __m256 l = _mm256_loadu_ps(low + n);
        const __m256 h = _mm256_loadu_ps(high + n);
        const __m256 sum = _mm256_add_ps(l, h);
        const __m256 difference = _mm256_sub_ps(l, h);
        // The unpacks work per 128-bit half: pairs (0, 1 | 4, 5) and (2, 3 | 6, 7).
        const __m256 first = _mm256_unpacklo_ps(sum, difference);
        const __m256 second = _mm256_unpackhi_ps(sum, difference);
        _mm256_storeu_ps(pairs + 2 * n, _mm256_permute2f128_ps(first, second, 0x20));
        _mm256_storeu_ps(pairs + 2 * n + 8, _mm256_permute2f128_ps(first, second, 0x31));
    }
    return n;
}

template <int VECTORS>
__attribute__((target("avx2"))) inline void filter_block_avx2(const float* scratch, const __m256* weights,
                                                               int n, float* output) {
    const float* p = scratch + 2 * n;
    __m256 acc[VECTORS];
#pragma GCC unroll 16
    for (int k = 0; k < VECTORS; ++k) acc[k] = _mm256_setzero_ps();
    for (int m = 0; m < PHASE_TAPS; ++m) {
        const __m256 w = weights[m];
#pragma GCC unroll 16
        for (int k = 0; k < VECTORS; ++k) {
            acc[k] = _mm256_add_ps(acc[k], _mm256_mul_ps(w, _mm256_loadu_ps(p + 2 * m + 8 * k)));
        }
    }
#pragma GCC unroll 16
    for (int k = 0; k < VECTORS; ++k) {
        _mm256_storeu_ps(output + 2 * n + 8 * k, _mm256_permute_ps(acc[k], _MM_SHUFFLE(2, 3, 0, 1)));
    }
}

__attribute__((target("avx2"))) void synthesis_avx2(const float* low, const float* high, int count,
                                                    float* output, float* delay, float* scratch) {
    load_history(delay, scratch);
    float* pairs = scratch + DELAY_LENGTH;
    const int done = make_pairs_avx2(low, high, count, pairs);
    make_pairs_plain(low, high, done, count, pairs);

    __m128 narrow[PHASE_TAPS];
    pair_weights_sse2(narrow);
    __m256 weights[PHASE_TAPS];
    for (int m = 0; m < PHASE_TAPS; ++m) weights[m] = _mm256_set_m128(narrow[m], narrow[m]);

    int n = 0;
    for (; n + 32 <= count; n += 32) filter_block_avx2<8>(scratch, weights, n, output);
    for (; n + 4 <= count; n += 4) filter_block_avx2<1>(scratch, weights, n, output);
    // Clean upper halves before the SSE2 code: the compiler does not always
    // do it before a call, and SSE2 code after dirty upper halves runs slowly.
    _mm256_zeroupper();
    filter_pairs_sse2(scratch, n, count, output);
    save_history(scratch, count, delay);
}

#endif  // __x86_64__

}  // namespace

void atrac_qmf_synthesis_at(SimdLevel level, const float* low, const float* high, int count,
                            float* output, float* delay, float* scratch) {
#if defined(__x86_64__)
    if (level == SimdLevel::avx2) return synthesis_avx2(low, high, count, output, delay, scratch);
    if (level == SimdLevel::sse2) return synthesis_sse2(low, high, count, output, delay, scratch);
#else
    (void)level;
#endif
    synthesis_plain(low, high, count, output, delay, scratch);
}

void atrac_qmf_synthesis(const float* low, const float* high, int count, float* output,
                         float* delay, float* scratch) {
    atrac_qmf_synthesis_at(simd_level(), low, high, count, output, delay, scratch);
}

}  // namespace at3dec
