// Element-wise float operations used for windows, envelopes and stereo mixes.
// Each runs the given table's kernel (dsp/kernels.h); every level gives the
// same bytes.
#pragma once

#include <cstdint>


namespace at3dec {

struct DspKernels;  // dsp/kernels.h

// destination[i] *= source[i] for i < count; a count of 0 or less does nothing.
// The arrays may be the same one; no alignment is required.
void multiply_in_place(const DspKernels& kernels, float* destination, const float* source, int count);
// destination[i] = float(source[i]) * step for i < count (the conversion
// rounds to nearest); a count of 0 or less does nothing.
void scale_integers(const DspKernels& kernels, float* destination, const int32_t* source, float step, int count);
// The same from 16-bit integers.
void scale_integers16(const DspKernels& kernels, float* destination, const int16_t* source, float step, int count);
// A pair of signals (x, y) replaced, for i < count, by
enum class MixPair {
    sum_and_difference,             // (x + y, x - y)
    double_second_and_difference,   // (2 * y, 2 * (x - y))
    double_sum_and_negated_second,  // (2 * (x + y), -2 * y)
};
void mix_pair(const DspKernels& kernels, float* x, float* y, int count, MixPair mode);
}  // namespace at3dec
