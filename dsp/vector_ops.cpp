#include "dsp/vector_ops.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "dsp/vector_ops_lanes.h"

namespace at3dec {

#if defined(AT3DEC_X86_LANES)
// dsp/vector_ops_avx2.cpp
void multiply_avx2(float* destination, const float* source, int count);
#endif

namespace {

void scale_plain(float* destination, const int32_t* source, float step, int first, int count) {
    for (int i = first; i < count; ++i) destination[i] = static_cast<float>(source[i]) * step;
}

void scale16_plain(float* destination, const int16_t* source, float step, int first, int count) {
    for (int i = first; i < count; ++i) destination[i] = static_cast<float>(source[i]) * step;
}

#if defined(__x86_64__)

// Eight values per step, widened to 32 bits with their signs.
void scale16_sse2(float* destination, const int16_t* source, float step, int count) {
    const __m128 steps = _mm_set1_ps(step);
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m128i values = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i));
        const __m128i low = _mm_srai_epi32(_mm_unpacklo_epi16(values, values), 16);
        const __m128i high = _mm_srai_epi32(_mm_unpackhi_epi16(values, values), 16);
        _mm_storeu_ps(destination + i, _mm_mul_ps(_mm_cvtepi32_ps(low), steps));
        _mm_storeu_ps(destination + i + 4, _mm_mul_ps(_mm_cvtepi32_ps(high), steps));
    }
    scale16_plain(destination, source, step, i, count);
}

void scale_sse2(float* destination, const int32_t* source, float step, int count) {
    const __m128 steps = _mm_set1_ps(step);
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128i values = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i));
        _mm_storeu_ps(destination + i, _mm_mul_ps(_mm_cvtepi32_ps(values), steps));
    }
    scale_plain(destination, source, step, i, count);
}

#endif  // __x86_64__

}  // namespace

void multiply_in_place_at(SimdLevel level, float* destination, const float* source, int count) {
#if defined(AT3DEC_X86_LANES)
    if (level == SimdLevel::avx2) return multiply_avx2(destination, source, count);
    if (level == SimdLevel::sse2) return multiply_lanes<Sse2Lanes>(destination, source, count);
#else
    (void)level;
#endif
    multiply_plain(destination, source, 0, count);
}

void multiply_in_place(float* destination, const float* source, int count) {
    multiply_in_place_at(simd_level(), destination, source, count);
}

void scale_integers_at(SimdLevel level, float* destination, const int32_t* source, float step, int count) {
#if defined(__x86_64__)
    if (level != SimdLevel::plain) return scale_sse2(destination, source, step, count);
#else
    (void)level;
#endif
    scale_plain(destination, source, step, 0, count);
}

void scale_integers(float* destination, const int32_t* source, float step, int count) {
    scale_integers_at(simd_level(), destination, source, step, count);
}

void scale_integers16_at(SimdLevel level, float* destination, const int16_t* source, float step, int count) {
#if defined(__x86_64__)
    if (level != SimdLevel::plain) return scale16_sse2(destination, source, step, count);
#else
    (void)level;
#endif
    scale16_plain(destination, source, step, 0, count);
}

void scale_integers16(float* destination, const int16_t* source, float step, int count) {
    scale_integers16_at(simd_level(), destination, source, step, count);
}

}  // namespace at3dec
