// Eight floats per vector; the lane interface is described in dsp/lanes.h.
// Include only from a translation unit that has switched its target to AVX2
// (dsp/x86/target_avx2_begin.h), after all other includes, and call its code
// only when the processor has AVX2.
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "dsp/x86/sse2_lanes.h"

namespace at3dec {
namespace {

struct Avx2Lanes {
    using V = __m256;
    using Quad = Sse2Lanes;
    static constexpr int width = 8;
    // Clean upper halves: later SSE code would otherwise run slowly.
    static void leave() { _mm256_zeroupper(); }
    static V load(const float* p) { return _mm256_loadu_ps(p); }
    static void store(float* p, V v) { _mm256_storeu_ps(p, v); }
    static V splat(float x) { return _mm256_set1_ps(x); }
    static V zero() { return _mm256_setzero_ps(); }
    static V add(V a, V b) { return _mm256_add_ps(a, b); }
    static V sub(V a, V b) { return _mm256_sub_ps(a, b); }
    static V mul(V a, V b) { return _mm256_mul_ps(a, b); }
    static void transpose_store(const V* rows, float* out, std::ptrdiff_t stride) {
        const V t0 = _mm256_unpacklo_ps(rows[0], rows[1]);
        const V t1 = _mm256_unpackhi_ps(rows[0], rows[1]);
        const V t2 = _mm256_unpacklo_ps(rows[2], rows[3]);
        const V t3 = _mm256_unpackhi_ps(rows[2], rows[3]);
        const V t4 = _mm256_unpacklo_ps(rows[4], rows[5]);
        const V t5 = _mm256_unpackhi_ps(rows[4], rows[5]);
        const V t6 = _mm256_unpacklo_ps(rows[6], rows[7]);
        const V t7 = _mm256_unpackhi_ps(rows[6], rows[7]);
        const V s0 = _mm256_shuffle_ps(t0, t2, 0x44);
        const V s1 = _mm256_shuffle_ps(t0, t2, 0xEE);
        const V s2 = _mm256_shuffle_ps(t1, t3, 0x44);
        const V s3 = _mm256_shuffle_ps(t1, t3, 0xEE);
        const V s4 = _mm256_shuffle_ps(t4, t6, 0x44);
        const V s5 = _mm256_shuffle_ps(t4, t6, 0xEE);
        const V s6 = _mm256_shuffle_ps(t5, t7, 0x44);
        const V s7 = _mm256_shuffle_ps(t5, t7, 0xEE);
        _mm256_storeu_ps(out, _mm256_permute2f128_ps(s0, s4, 0x20));
        _mm256_storeu_ps(out + stride, _mm256_permute2f128_ps(s1, s5, 0x20));
        _mm256_storeu_ps(out + 2 * stride, _mm256_permute2f128_ps(s2, s6, 0x20));
        _mm256_storeu_ps(out + 3 * stride, _mm256_permute2f128_ps(s3, s7, 0x20));
        _mm256_storeu_ps(out + 4 * stride, _mm256_permute2f128_ps(s0, s4, 0x31));
        _mm256_storeu_ps(out + 5 * stride, _mm256_permute2f128_ps(s1, s5, 0x31));
        _mm256_storeu_ps(out + 6 * stride, _mm256_permute2f128_ps(s2, s6, 0x31));
        _mm256_storeu_ps(out + 7 * stride, _mm256_permute2f128_ps(s3, s7, 0x31));
    }
    // width consecutive complex values (re, im pairs) split into their parts, and back.
    static void load_complex(const float* p, V& re, V& im) {
        const V a = _mm256_loadu_ps(p);
        const V b = _mm256_loadu_ps(p + 8);
        // Within each 128-bit half: re 0 1 4 5 | 2 3 6 7, then the middle pairs swapped.
        const V re_pairs = _mm256_shuffle_ps(a, b, 0x88);
        const V im_pairs = _mm256_shuffle_ps(a, b, 0xDD);
        re = _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(re_pairs), 0xD8));
        im = _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(im_pairs), 0xD8));
    }
    static void store_complex(float* p, V re, V im) {
        const V low = _mm256_unpacklo_ps(re, im);   // values 0 1 | 4 5
        const V high = _mm256_unpackhi_ps(re, im);  // values 2 3 | 6 7
        _mm256_storeu_ps(p, _mm256_permute2f128_ps(low, high, 0x20));
        _mm256_storeu_ps(p + 8, _mm256_permute2f128_ps(low, high, 0x31));
    }
    static V reverse(V v) { return _mm256_permutevar8x32_ps(v, _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0)); }
    // Lane 0 of `first`, the other lanes of v.
    static V first_from(V v, V first) { return _mm256_blend_ps(v, first, 0x01); }
    // Flips the sign bit, exactly as the scalar unary minus.
    static V negate(V v) { return _mm256_xor_ps(v, _mm256_set1_ps(-0.0f)); }
    // Lanes (1, 0, 3, 2, 5, 4, 7, 6): each adjacent pair swapped.
    static V swap_pairs(V v) { return _mm256_permute_ps(v, _MM_SHUFFLE(2, 3, 0, 1)); }
    static V load_int32(const int32_t* p) {
        return _mm256_cvtepi32_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
    }
    static V load_int16(const int16_t* p) {
        return _mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
    }
    // As Sse2Lanes::pcm16_int32, eight at a time.
    static __m256i pcm16_int32(V x) {
        const V clamped = _mm256_min_ps(_mm256_max_ps(x, _mm256_set1_ps(-1.0f)), _mm256_set1_ps(1.0f));
        const __m256i value = _mm256_cvttps_epi32(_mm256_mul_ps(clamped, _mm256_set1_ps(32767.0f)));
        return _mm256_and_si256(value, _mm256_castps_si256(_mm256_cmp_ps(x, x, _CMP_ORD_Q)));
    }
    static void store_pcm16(uint8_t* out, V x) {
        const __m256i value = pcm16_int32(x);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                         _mm_packs_epi32(_mm256_castsi256_si128(value), _mm256_extracti128_si256(value, 1)));
    }
    static void store_pcm16_pair(uint8_t* out, V left, V right) {
        // Per 128-bit half the pack gives four left then four right values;
        // the byte shuffle alternates them.
        const __m256i alternate = _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15,
                                                   0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15);
        const __m256i packed = _mm256_packs_epi32(pcm16_int32(left), pcm16_int32(right));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_shuffle_epi8(packed, alternate));
    }
};

}  // namespace
}  // namespace at3dec
