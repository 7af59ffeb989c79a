// Four floats per vector, present on every x86-64 processor (and on 32-bit
// x86 built with -msse2); the lane interface is described in dsp/lanes.h.
#pragma once

#include <emmintrin.h>
#include <xmmintrin.h>

#include <cstddef>
#include <cstdint>

namespace at3dec {
namespace {

struct Sse2Lanes {
    using V = __m128;
    using Quad = Sse2Lanes;
    static constexpr int width = 4;
    static void leave() {}
    static V load(const float* p) { return _mm_loadu_ps(p); }
    static void store(float* p, V v) { _mm_storeu_ps(p, v); }
    static V splat(float x) { return _mm_set1_ps(x); }
    static V zero() { return _mm_setzero_ps(); }
    static V add(V a, V b) { return _mm_add_ps(a, b); }
    static V sub(V a, V b) { return _mm_sub_ps(a, b); }
    static V mul(V a, V b) { return _mm_mul_ps(a, b); }
    static V negate(V v) { return _mm_xor_ps(v, _mm_set1_ps(-0.0f)); }
    static void transpose_store(const V* rows, float* out, std::ptrdiff_t stride) {
        V r0 = rows[0], r1 = rows[1], r2 = rows[2], r3 = rows[3];
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        _mm_storeu_ps(out, r0);
        _mm_storeu_ps(out + stride, r1);
        _mm_storeu_ps(out + 2 * stride, r2);
        _mm_storeu_ps(out + 3 * stride, r3);
    }
    static void load_complex(const float* p, V& re, V& im) {
        const V a = _mm_loadu_ps(p);
        const V b = _mm_loadu_ps(p + 4);
        re = _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
        im = _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
    }
    static void store_complex(float* p, V re, V im) {
        _mm_storeu_ps(p, _mm_unpacklo_ps(re, im));
        _mm_storeu_ps(p + 4, _mm_unpackhi_ps(re, im));
    }
    static V reverse(V v) { return _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 1, 2, 3)); }
    static V first_from(V v, V first) { return _mm_move_ss(v, first); }
    static V swap_pairs(V v) { return _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 3, 0, 1)); }
    static V load_int32(const int32_t* p) {
        return _mm_cvtepi32_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    }
    // Widened to 32 bits with their signs.
    static V load_int16(const int16_t* p) {
        const __m128i values = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
        return _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(values, values), 16));
    }
    // Clamping to [-1, 1] first gives exactly 32767 or -32767 at and beyond
    // the limits (1 * 32767 is exact) and leaves every value inside unchanged,
    // so the product and its truncation are the scalar ones. NaN lanes are
    // cleared last. No saturation happens in the packs: every value is within +-32767.
    static __m128i pcm16_int32(V x) {
        const V clamped = _mm_min_ps(_mm_max_ps(x, _mm_set1_ps(-1.0f)), _mm_set1_ps(1.0f));
        const __m128i value = _mm_cvttps_epi32(_mm_mul_ps(clamped, _mm_set1_ps(32767.0f)));
        return _mm_and_si128(value, _mm_castps_si128(_mm_cmpord_ps(x, x)));
    }
    static void store_pcm16(uint8_t* out, V x) {
        const __m128i value = pcm16_int32(x);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packs_epi32(value, value));
    }
    static void store_pcm16_pair(uint8_t* out, V left, V right) {
        const __m128i l = pcm16_int32(left);
        const __m128i r = pcm16_int32(right);
        // (l0, r0, l1, r1, ...) as 32-bit pairs, then packed.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                         _mm_packs_epi32(_mm_unpacklo_epi32(l, r), _mm_unpackhi_epi32(l, r)));
    }
};

}  // namespace
}  // namespace at3dec
