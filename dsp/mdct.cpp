/*
 * Sets up inverse-MDCT plans and hands every transform to the kernel table. mdct_plan_init builds
 * the quarter-length FFT plan and one aligned block holding the cosine and then the sine rotation
 * table, and mdct_plan_free releases both. The full-length forms write the middle half at output +
 * n/4 before the kernel fills the outer quarters. The batch forms let the grouped kernel take what
 * it can and finish the remaining transforms one at a time.
 */
#include "dsp/mdct.h"

#include <cmath>

#include "core/aligned_memory.h"
#include "dsp/kernels.h"

namespace at3dec {

namespace {

constexpr double TWO_PI = 6.283185307179586476925286766559;

}  // namespace

int mdct_plan_init(MdctPlan& plan, int log2_size, int inverse_flag, double scale) {
    // Reset first so that mdct_plan_free, called on any failure path, sees null pointers;
    // log2_size is kept even when it is rejected.
    plan = MdctPlan{};
    plan.log2_size = log2_size;
    if (log2_size < 4 || log2_size > 12) {
        return -1;
    }
    const int n = 1 << log2_size;

    // The FFT has n/4 points, so its exponent is log2_size - 2; log2_size 8 gives n = 256 and a
    // 64-point FFT.
    if (fft_plan_init(plan.fft, log2_size - 2, inverse_flag) < 0) {
        mdct_plan_free(plan);
        return -1;
    }
    // n/2 floats: n/4 cosines, then n/4 sines; for n = 256 that is 128 floats with rot_sin at
    // offset 64.
    plan.rot_cos = static_cast<float*>(alloc_aligned(static_cast<std::size_t>(n / 2) * sizeof(float)));
    if (plan.rot_cos == nullptr) {
        mdct_plan_free(plan);
        return -1;
    }
    plan.rot_sin = plan.rot_cos + n / 4;

    // The gain goes into both rotations (sqrt of |scale| each); a negative
    // scale turns the rotation by a quarter of the length, which inverts the sign.
    double theta = 1.0 / 8.0;
    if (scale < 0.0) {
        // Adding n/4 to theta raises alpha by exactly pi/2 in both rotations, pi in all.
        theta += n / 4;
    }
    // Each table carries sqrt(|scale|), so the two rotations together give |scale|; scale -4 puts
    // 2 in each.
    const double gain = std::sqrt(std::fabs(scale));
    for (int i = 0; i < n / 4; ++i) {
        // alpha = 2 * pi * (i + 1/8) / n; for n = 16 and i = 0 that is pi / 64.
        const double alpha = TWO_PI * (i + theta) / n;
        plan.rot_cos[i] = static_cast<float>(-std::cos(alpha) * gain);
        plan.rot_sin[i] = static_cast<float>(-std::sin(alpha) * gain);
    }
    return 0;
}

void mdct_plan_free(MdctPlan& plan) {
    // rot_sin points into rot_cos's block, so it is only cleared and never freed on its own.
    plan.rot_sin = nullptr;
    free_and_clear(plan.rot_cos);
    free_and_clear(plan.fft.permutation);
}

namespace {

void run_inverse_mdct_half(const DspKernels& kernels, const MdctPlan& plan, float* output, const float* input) {
    kernels.inverse_mdct_half(plan, output, input);
}

// The outer quarters of a full output mirror the middle half.
void run_inverse_mdct(const DspKernels& kernels, const MdctPlan& plan, float* output, const float* input) {
    const int n = 1 << plan.log2_size;
    // fill_outer_quarters builds the outer quarters from this middle half, so it must run
    // afterwards.
    kernels.inverse_mdct_half(plan, output + n / 4, input);
    kernels.fill_outer_quarters(output, n);
}

void run_inverse_mdct_half_batch(const DspKernels& kernels, const MdctPlan& plan, float* output,
                                 std::ptrdiff_t output_stride, const float* input, std::ptrdiff_t input_stride,
                                 int count) {
    // Transforms 0 .. done - 1 are finished; the loop does the rest with the single kernel.
    const int done = kernels.inverse_mdct_half_groups(plan, output, output_stride, input, input_stride, count);
    for (int t = done; t < count; ++t)
        kernels.inverse_mdct_half(plan, output + t * output_stride, input + t * input_stride);
}

void run_inverse_mdct_batch(const DspKernels& kernels, const MdctPlan& plan, float* output,
                            std::ptrdiff_t output_stride, const float* input, std::ptrdiff_t input_stride,
                            int count) {
    const int n = 1 << plan.log2_size;
    run_inverse_mdct_half_batch(kernels, plan, output + n / 4, output_stride, input, input_stride, count);
    // Runs only after every middle half of the batch has been written.
    for (int t = 0; t < count; ++t) kernels.fill_outer_quarters(output + t * output_stride, n);
}

}  // namespace

void inverse_mdct_half(const DspKernels& kernels, const MdctPlan& plan, float* output, const float* input) {
    run_inverse_mdct_half(kernels, plan, output, input);
}

void inverse_mdct(const DspKernels& kernels, const MdctPlan& plan, float* output, const float* input) {
    run_inverse_mdct(kernels, plan, output, input);
}

void inverse_mdct_half_batch(const DspKernels& kernels, const MdctPlan& plan, float* output,
                             std::ptrdiff_t output_stride, const float* input, std::ptrdiff_t input_stride,
                             int count) {
    run_inverse_mdct_half_batch(kernels, plan, output, output_stride, input, input_stride, count);
}

void inverse_mdct_batch(const DspKernels& kernels, const MdctPlan& plan, float* output, std::ptrdiff_t output_stride,
                        const float* input, std::ptrdiff_t input_stride, int count) {
    run_inverse_mdct_batch(kernels, plan, output, output_stride, input, input_stride, count);
}

}  // namespace at3dec
