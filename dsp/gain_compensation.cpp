#include "dsp/gain_compensation.h"

#include <cmath>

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

void gain_compensate(const GainCompensator& compensator, const float* input, float* overlap,
                     const GainPoints& previous, const GainPoints& current, int count,
                     float* output) {
    const float scale =
        current.point_count > 0 ? compensator.gain_levels[current.level_codes[0]] : 1.0f;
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

}  // namespace at3dec
