#include "dsp/pcm16.h"

#include <cstddef>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace at3dec {

int16_t pcm16_from_float(float x) {
    if (x >= 1.0f) return 32767;
    if (x <= -1.0f) return -32767;
    if (x != x) return 0;  // NaN
    return static_cast<int16_t>(x * 32767.0f);
}

namespace {

// Samples first .. count - 1 of every channel.
void interleave_plain(const float* const* channels, int channel_count, int first, int count, uint8_t* out) {
    uint8_t* p = out + static_cast<std::size_t>(first) * channel_count * 2;
    for (int i = first; i < count; ++i) {
        for (int c = 0; c < channel_count; ++c) {
            const uint16_t value = static_cast<uint16_t>(pcm16_from_float(channels[c][i]));
            *p++ = static_cast<uint8_t>(value & 0xFF);
            *p++ = static_cast<uint8_t>(value >> 8);
        }
    }
}

#if defined(__x86_64__)

// Clamping to [-1, 1] first gives exactly 32767 or -32767 at and beyond the
// limits (1 * 32767 is exact) and leaves every value inside unchanged, so the
// product and its truncation are the scalar ones. NaN lanes are cleared last.
inline __m128i to_int32_sse2(__m128 x) {
    const __m128 clamped = _mm_min_ps(_mm_max_ps(x, _mm_set1_ps(-1.0f)), _mm_set1_ps(1.0f));
    const __m128i value = _mm_cvttps_epi32(_mm_mul_ps(clamped, _mm_set1_ps(32767.0f)));
    return _mm_and_si128(value, _mm_castps_si128(_mm_cmpord_ps(x, x)));
}

// Eight samples of one channel as eight 16-bit values (no saturation happens:
// every value is within +-32767).
inline __m128i eight_sse2(const float* x) {
    return _mm_packs_epi32(to_int32_sse2(_mm_loadu_ps(x)), to_int32_sse2(_mm_loadu_ps(x + 4)));
}

void interleave_sse2(const float* const* channels, int channel_count, int count, uint8_t* out) {
    int i = 0;
    if (channel_count == 1) {
        for (; i + 8 <= count; i += 8) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), eight_sse2(channels[0] + i));
        }
    } else if (channel_count == 2) {
        for (; i + 8 <= count; i += 8) {
            const __m128i left = eight_sse2(channels[0] + i);
            const __m128i right = eight_sse2(channels[1] + i);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i), _mm_unpacklo_epi16(left, right));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i + 16), _mm_unpackhi_epi16(left, right));
        }
    }
    interleave_plain(channels, channel_count, i, count, out);
}

__attribute__((target("avx2"))) inline __m256i to_int32_avx2(__m256 x) {
    const __m256 clamped = _mm256_min_ps(_mm256_max_ps(x, _mm256_set1_ps(-1.0f)), _mm256_set1_ps(1.0f));
    const __m256i value = _mm256_cvttps_epi32(_mm256_mul_ps(clamped, _mm256_set1_ps(32767.0f)));
    return _mm256_and_si256(value, _mm256_castps_si256(_mm256_cmp_ps(x, x, _CMP_ORD_Q)));
}

__attribute__((target("avx2"))) void interleave_avx2(const float* const* channels, int channel_count, int count,
                                                     uint8_t* out) {
    int i = 0;
    if (channel_count == 1) {
        const float* x = channels[0];
        for (; i + 16 <= count; i += 16) {
            // The pack works per 128-bit half: (0-3, 8-11 | 4-7, 12-15); the
            // permute puts the quarters back in order.
            const __m256i packed = _mm256_packs_epi32(to_int32_avx2(_mm256_loadu_ps(x + i)),
                                                      to_int32_avx2(_mm256_loadu_ps(x + i + 8)));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * i),
                                _mm256_permute4x64_epi64(packed, _MM_SHUFFLE(3, 1, 2, 0)));
        }
    } else if (channel_count == 2) {
        // Per 128-bit half the pack gives four left then four right values;
        // the byte shuffle alternates them.
        const __m256i alternate = _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15,
                                                   0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15);
        for (; i + 8 <= count; i += 8) {
            const __m256i packed = _mm256_packs_epi32(to_int32_avx2(_mm256_loadu_ps(channels[0] + i)),
                                                      to_int32_avx2(_mm256_loadu_ps(channels[1] + i)));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * i), _mm256_shuffle_epi8(packed, alternate));
        }
    }
    // Clean upper halves before the plain tail: the compiler leaves this out
    // when the call becomes a jump, and later SSE code would then run slowly.
    _mm256_zeroupper();
    interleave_plain(channels, channel_count, i, count, out);
}

#endif  // __x86_64__

}  // namespace

void interleave_pcm16_at(SimdLevel level, const float* const* channels, int channel_count, int count,
                         uint8_t* out) {
#if defined(__x86_64__)
    if (level == SimdLevel::avx2) return interleave_avx2(channels, channel_count, count, out);
    if (level == SimdLevel::sse2) return interleave_sse2(channels, channel_count, count, out);
#else
    (void)level;
#endif
    interleave_plain(channels, channel_count, 0, count, out);
}

void interleave_pcm16(const float* const* channels, int channel_count, int count, uint8_t* out) {
    interleave_pcm16_at(simd_level(), channels, channel_count, count, out);
}

}  // namespace at3dec
