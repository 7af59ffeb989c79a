/*
 * Forwards each element-wise operation to the matching entry of the given kernel table, so the
 * table chosen for the processor decides which implementation runs.
 */
#include "dsp/vector_ops.h"

#include "dsp/kernels.h"

namespace at3dec {

void multiply_in_place(const DspKernels& kernels, float* destination, const float* source, int count) {
    kernels.multiply(destination, source, count);
}

void scale_integers(const DspKernels& kernels, float* destination, const int32_t* source, float step, int count) {
    kernels.scale_integers(destination, source, step, count);
}

void scale_integers16(const DspKernels& kernels, float* destination, const int16_t* source, float step, int count) {
    kernels.scale_integers16(destination, source, step, count);
}

// mode selects which of the three MixPair formulas replaces x and y in place.
void mix_pair(const DspKernels& kernels, float* x, float* y, int count, MixPair mode) {
    kernels.mix_pair(x, y, count, mode);
}

}  // namespace at3dec
