#include "dsp/gain_compensation.h"

#include <cmath>

#include "dsp/gain_compensation_lanes.h"

namespace at3dec {

#if defined(AT3DEC_X86_LANES)
// dsp/gain_compensation_avx2.cpp
void gain_compensate_avx2(const GainCompensator& compensator, const float* input, float* overlap,
                          const GainPoints& previous, const GainPoints& current, int count, float* output);
#endif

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

}  // namespace

void gain_compensate_at(SimdLevel level, const GainCompensator& compensator, const float* input,
                        float* overlap, const GainPoints& previous, const GainPoints& current,
                        int count, float* output) {
#if defined(AT3DEC_X86_LANES)
    if (level == SimdLevel::avx2) {
        return gain_compensate_avx2(compensator, input, overlap, previous, current, count, output);
    }
    if (level == SimdLevel::sse2) {
        return gain_compensate_lanes<Sse2Lanes>(compensator, input, overlap, previous, current, count, output);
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
