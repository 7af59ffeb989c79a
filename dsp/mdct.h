// Inverse MDCT: pre-rotation, a complex FFT of a quarter of the length and a
// post-rotation, with the output gain folded into the rotation tables.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dsp/fft.h"

namespace at3dec {

struct DspKernels;  // dsp/kernels.h

struct MdctPlan {
    FftPlan fft;        // n/4 points
    int32_t log2_size;  // 4..12
    float* rot_cos;     // n/4 values, gain included; owns the block holding both tables
    float* rot_sin;     // n/4 values, directly after rot_cos in the same block
};

// Returns 0, or -1 for a size exponent outside 4..12 or when memory runs out
// (the plan is then left with null pointers). A negative scale gives the plain
// inverse MDCT times |scale|, a positive one the same with inverted sign.
int mdct_plan_init(MdctPlan& plan, int log2_size, int inverse_flag, double scale);

// Releases both tables; harmless on a plan whose set-up failed or was freed.
void mdct_plan_free(MdctPlan& plan);

// Only the middle n/2 outputs (y[n/4 .. 3n/4 - 1]) from n/2 coefficients.
// output and input must not overlap.
void inverse_mdct_half(const DspKernels& kernels, const MdctPlan& plan, float* output, const float* input);

// All n outputs from n/2 coefficients; output and input must not overlap.
void inverse_mdct(const DspKernels& kernels, const MdctPlan& plan, float* output, const float* input);
// Both run the given table's kernels (dsp/kernels.h); every level gives the
// same bytes.

// `count` transforms with one plan: transform t reads its n/2 coefficients at
// input + t * input_stride and writes output + t * output_stride. Each result
// is bit for bit what inverse_mdct_half (or inverse_mdct) gives for it alone;
// several transforms run side by side in vector lanes. No output may overlap
// any input. Plans of more than 512 points run one transform at a time.
void inverse_mdct_half_batch(const DspKernels& kernels, const MdctPlan& plan, float* output,
                             std::ptrdiff_t output_stride, const float* input, std::ptrdiff_t input_stride,
                             int count);
void inverse_mdct_batch(const DspKernels& kernels, const MdctPlan& plan, float* output, std::ptrdiff_t output_stride,
                        const float* input, std::ptrdiff_t input_stride, int count);

}  // namespace at3dec
