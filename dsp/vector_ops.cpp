#include "dsp/vector_ops.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace at3dec {

namespace {

void multiply_plain(float* destination, const float* source, int first, int count) {
    for (int i = first; i < count; ++i) {
        destination[i] = destination[i] * source[i];
    }
}

#if defined(__x86_64__)

// Each element is loaded before it is stored, so destination == source works.
void multiply_sse2(float* destination, const float* source, int count) {
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        _mm_storeu_ps(destination + i, _mm_mul_ps(_mm_loadu_ps(destination + i), _mm_loadu_ps(source + i)));
    }
    multiply_plain(destination, source, i, count);
}

__attribute__((target("avx2"))) void multiply_avx2(float* destination, const float* source, int count) {
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        _mm256_storeu_ps(destination + i,
                         _mm256_mul_ps(_mm256_loadu_ps(destination + i), _mm256_loadu_ps(source + i)));
    }
    _mm256_zeroupper();  // clean upper halves before leaving the wide code (see pcm16.cpp)
    multiply_plain(destination, source, i, count);
}

#endif  // __x86_64__

}  // namespace

void multiply_in_place_at(SimdLevel level, float* destination, const float* source, int count) {
#if defined(__x86_64__)
    if (level == SimdLevel::avx2) return multiply_avx2(destination, source, count);
    if (level == SimdLevel::sse2) return multiply_sse2(destination, source, count);
#else
    (void)level;
#endif
    multiply_plain(destination, source, 0, count);
}

void multiply_in_place(float* destination, const float* source, int count) {
    multiply_in_place_at(simd_level(), destination, source, count);
}

}  // namespace at3dec
