#include "dsp/gain_compensation.h"

#include <cmath>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace at3dec {

void gain_compensator_init(GainCompensator& compensator, int level_offset, int location_shift) {
    compensator.level_offset = level_offset;
    compensator.location_shift = location_shift;
    compensator.location_span = 1 << location_shift;
    // Single-precision powers: the exponents are exact, so the levels are exact
    // powers of two and the steps the correctly rounded roots of two.
    for (int i = 0; i < 16; ++i) {
        compensator.gain_levels[i] = std::pow(2.0f, static_cast<float>(level_offset - i));
    }
    const float exponent_per_code = -1.0f / static_cast<float>(compensator.location_span);
    for (int k = 0; k < 31; ++k) {
        compensator.gain_steps[k] = std::pow(2.0f, exponent_per_code * static_cast<float>(k - 15));
    }
}

namespace {

float new_block_scale(const GainCompensator& compensator, const GainPoints& current) {
    return current.point_count > 0 ? compensator.gain_levels[current.level_codes[0]] : 1.0f;
}

// The straightforward per-sample form; the reference for the vector paths.
void compensate_plain(const GainCompensator& compensator, const float* input, float* overlap,
                      const GainPoints& previous, const GainPoints& current, int count, float* output) {
    const float scale = new_block_scale(compensator, current);
    const int span = compensator.location_span;

    int i = 0;
    for (int j = 0; j < previous.point_count; ++j) {
        const int position = previous.location_codes[j] << compensator.location_shift;
        float level = compensator.gain_levels[previous.level_codes[j]];
        // The last point glides back to unit gain.
        const int next_code =
            j + 1 < previous.point_count ? previous.level_codes[j + 1] : compensator.level_offset;
        const float step = compensator.gain_steps[15 + next_code - previous.level_codes[j]];

        for (; i < position; ++i) {
            output[i] = (input[i] * scale + overlap[i]) * level;
        }
        for (; i < position + span; ++i) {
            output[i] = (input[i] * scale + overlap[i]) * level;
            level = level * step;
        }
    }
    for (; i < count; ++i) {
        output[i] = input[i] * scale + overlap[i];
    }

    for (int k = 0; k < count; ++k) {
        overlap[k] = input[count + k];
    }
}

#if defined(__x86_64__)

// The vector paths split the band into the same segments. A glide's levels
// form a running product, so they are computed one after another exactly as
// the plain loop does and then applied several samples at a time; every other
// sample's three operations are independent of its neighbours.
constexpr int MAX_SPAN = 1 << 5;

// Kernels over samples [first, end): each returns where it stopped (the
// caller finishes the last few samples with the plain form).
struct Sse2 {
    static int sum(const float* input, const float* overlap, float scale, int first, int end, float* output) {
        const __m128 s = _mm_set1_ps(scale);
        int i = first;
        for (; i + 4 <= end; i += 4) {
            const __m128 v = _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(input + i), s), _mm_loadu_ps(overlap + i));
            _mm_storeu_ps(output + i, v);
        }
        return i;
    }
    static int level(const float* input, const float* overlap, float scale, float level, int first, int end,
                     float* output) {
        const __m128 s = _mm_set1_ps(scale);
        const __m128 l = _mm_set1_ps(level);
        int i = first;
        for (; i + 4 <= end; i += 4) {
            const __m128 v = _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(input + i), s), _mm_loadu_ps(overlap + i));
            _mm_storeu_ps(output + i, _mm_mul_ps(v, l));
        }
        return i;
    }
    static int levels(const float* input, const float* overlap, float scale, const float* levels, int first,
                      int end, float* output) {
        const __m128 s = _mm_set1_ps(scale);
        int i = first;
        for (; i + 4 <= end; i += 4) {
            const __m128 v = _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(input + i), s), _mm_loadu_ps(overlap + i));
            _mm_storeu_ps(output + i, _mm_mul_ps(v, _mm_loadu_ps(levels + (i - first))));
        }
        return i;
    }
};

struct Avx2 {
    __attribute__((target("avx2"))) static int sum(const float* input, const float* overlap, float scale,
                                                   int first, int end, float* output) {
        const __m256 s = _mm256_set1_ps(scale);
        int i = first;
        for (; i + 8 <= end; i += 8) {
            const __m256 v =
                _mm256_add_ps(_mm256_mul_ps(_mm256_loadu_ps(input + i), s), _mm256_loadu_ps(overlap + i));
            _mm256_storeu_ps(output + i, v);
        }
        _mm256_zeroupper();  // the callers go on with plain and SSE2 code
        return i;
    }
    __attribute__((target("avx2"))) static int level(const float* input, const float* overlap, float scale,
                                                     float level, int first, int end, float* output) {
        const __m256 s = _mm256_set1_ps(scale);
        const __m256 l = _mm256_set1_ps(level);
        int i = first;
        for (; i + 8 <= end; i += 8) {
            const __m256 v =
                _mm256_add_ps(_mm256_mul_ps(_mm256_loadu_ps(input + i), s), _mm256_loadu_ps(overlap + i));
            _mm256_storeu_ps(output + i, _mm256_mul_ps(v, l));
        }
        _mm256_zeroupper();
        return i;
    }
    __attribute__((target("avx2"))) static int levels(const float* input, const float* overlap, float scale,
                                                      const float* levels, int first, int end, float* output) {
        const __m256 s = _mm256_set1_ps(scale);
        int i = first;
        for (; i + 8 <= end; i += 8) {
            const __m256 v =
                _mm256_add_ps(_mm256_mul_ps(_mm256_loadu_ps(input + i), s), _mm256_loadu_ps(overlap + i));
            _mm256_storeu_ps(output + i, _mm256_mul_ps(v, _mm256_loadu_ps(levels + (i - first))));
        }
        _mm256_zeroupper();
        return i;
    }
};

// The segment walk is plain code; only the kernels differ per instruction set,
// so it is shared and the kernels stay out of line.
template <typename Kernels>
void compensate_vector(const GainCompensator& compensator, const float* input, float* overlap,
                       const GainPoints& previous, const GainPoints& current, int count, float* output) {
    const float scale = new_block_scale(compensator, current);
    const int span = compensator.location_span;

    int i = 0;
    for (int j = 0; j < previous.point_count; ++j) {
        const int position = previous.location_codes[j] << compensator.location_shift;
        float level = compensator.gain_levels[previous.level_codes[j]];
        const int next_code =
            j + 1 < previous.point_count ? previous.level_codes[j + 1] : compensator.level_offset;
        const float step = compensator.gain_steps[15 + next_code - previous.level_codes[j]];

        if (i < position) {
            i = Kernels::level(input, overlap, scale, level, i, position, output);
            for (; i < position; ++i) output[i] = (input[i] * scale + overlap[i]) * level;
        }
        float glide[MAX_SPAN];
        const int glide_end = position + span;
        const int glide_first = i;
        for (int k = 0; k < glide_end - glide_first; ++k) {
            glide[k] = level;
            level = level * step;
        }
        i = Kernels::levels(input, overlap, scale, glide, i, glide_end, output);
        for (; i < glide_end; ++i) output[i] = (input[i] * scale + overlap[i]) * glide[i - glide_first];
    }
    i = Kernels::sum(input, overlap, scale, i, count, output);
    for (; i < count; ++i) output[i] = input[i] * scale + overlap[i];

    std::memcpy(overlap, input + count, static_cast<std::size_t>(count) * sizeof(float));
}

#endif  // __x86_64__

}  // namespace

void gain_compensate_at(SimdLevel level, const GainCompensator& compensator, const float* input,
                        float* overlap, const GainPoints& previous, const GainPoints& current,
                        int count, float* output) {
#if defined(__x86_64__)
    if (level == SimdLevel::avx2) {
        return compensate_vector<Avx2>(compensator, input, overlap, previous, current, count, output);
    }
    if (level == SimdLevel::sse2) {
        return compensate_vector<Sse2>(compensator, input, overlap, previous, current, count, output);
    }
#else
    (void)level;
#endif
    compensate_plain(compensator, input, overlap, previous, current, count, output);
}

void gain_compensate(const GainCompensator& compensator, const float* input, float* overlap,
                     const GainPoints& previous, const GainPoints& current, int count,
                     float* output) {
    gain_compensate_at(simd_level(), compensator, input, overlap, previous, current, count, output);
}

}  // namespace at3dec
