#include "dsp/vector_ops.h"

#include "dsp/kernels.h"

namespace at3dec {

void multiply_in_place(float* destination, const float* source, int count) {
    dsp_kernels().multiply(destination, source, count);
}

void multiply_in_place_at(SimdLevel level, float* destination, const float* source, int count) {
    dsp_kernels_at(level).multiply(destination, source, count);
}

void scale_integers(float* destination, const int32_t* source, float step, int count) {
    dsp_kernels().scale_integers(destination, source, step, count);
}

void scale_integers_at(SimdLevel level, float* destination, const int32_t* source, float step, int count) {
    dsp_kernels_at(level).scale_integers(destination, source, step, count);
}

void scale_integers16(float* destination, const int16_t* source, float step, int count) {
    dsp_kernels().scale_integers16(destination, source, step, count);
}

void scale_integers16_at(SimdLevel level, float* destination, const int16_t* source, float step, int count) {
    dsp_kernels_at(level).scale_integers16(destination, source, step, count);
}

void mix_pair(float* x, float* y, int count, MixPair mode) { dsp_kernels().mix_pair(x, y, count, mode); }

void mix_pair_at(SimdLevel level, float* x, float* y, int count, MixPair mode) {
    dsp_kernels_at(level).mix_pair(x, y, count, mode);
}

}  // namespace at3dec
