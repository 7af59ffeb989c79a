#include "dsp/gain_compensation.h"

#include <cmath>

#include "dsp/kernels.h"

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

void gain_compensate(const DspKernels& kernels, const GainCompensator& compensator, const float* input,
                     float* overlap, const GainPoints& previous, const GainPoints& current, int count,
                     float* output) {
    kernels.gain_compensate(compensator, input, overlap, previous, current, count, output);
}

}  // namespace at3dec
