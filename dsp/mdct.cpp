#include "dsp/mdct.h"

#include <cmath>

#include "core/aligned_memory.h"
#include "dsp/transform_lanes.h"

namespace at3dec {

#if defined(AT3DEC_X86_LANES)
int inverse_mdct_half_groups_avx2(const MdctPlan& plan, float* output, std::ptrdiff_t output_stride,
                                  const float* input, std::ptrdiff_t input_stride, int count);
bool inverse_mdct_half_avx2(const MdctPlan& plan, float* output, const float* input);
bool fill_outer_quarters_avx2(float* output, int n);
#endif

namespace {

constexpr double TWO_PI = 6.283185307179586476925286766559;

// The outer quarters of a full output mirror the middle half.
void fill_outer_quarters(float* output, int n) {
    const int n2 = n / 2;
    const int n4 = n / 4;
    for (int k = 0; k < n4; ++k) {
        output[k] = -output[n2 - 1 - k];
        output[n - 1 - k] = output[n2 + k];
    }
}

}  // namespace

int mdct_plan_init(MdctPlan& plan, int log2_size, int inverse_flag, double scale) {
    plan = MdctPlan{};
    plan.log2_size = log2_size;
    if (log2_size < 4 || log2_size > 12) {
        return -1;
    }
    const int n = 1 << log2_size;

    if (fft_plan_init(plan.fft, log2_size - 2, inverse_flag) < 0) {
        mdct_plan_free(plan);
        return -1;
    }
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
        theta += n / 4;
    }
    const double gain = std::sqrt(std::fabs(scale));
    for (int i = 0; i < n / 4; ++i) {
        const double alpha = TWO_PI * (i + theta) / n;
        plan.rot_cos[i] = static_cast<float>(-std::cos(alpha) * gain);
        plan.rot_sin[i] = static_cast<float>(-std::sin(alpha) * gain);
    }
    return 0;
}

void mdct_plan_free(MdctPlan& plan) {
    plan.rot_sin = nullptr;
    free_and_clear(plan.rot_cos);
    free_and_clear(plan.fft.permutation);
}

namespace {

// The reference form: one value of k at a time, the plain FFT.
void plain_inverse_mdct_half(const MdctPlan& plan, float* output, const float* input) {
    const int n = 1 << plan.log2_size;
    const int n2 = n / 2;
    const int n4 = n / 4;
    const int n8 = n / 8;
    const uint16_t* permutation = plan.fft.permutation;
    const float* rot_cos = plan.rot_cos;
    const float* rot_sin = plan.rot_sin;
    ComplexFloat* z = reinterpret_cast<ComplexFloat*>(output);

    // Pre-rotation, written straight to the FFT's input positions.
    for (int k = 0; k < n4; ++k) {
        const float a = input[n2 - 1 - 2 * k];
        const float b = input[2 * k];
        ComplexFloat& target = z[permutation[k]];
        target.re = a * rot_cos[k] - b * rot_sin[k];
        target.im = a * rot_sin[k] + b * rot_cos[k];
    }

    fft_run_at(SimdLevel::plain, plan.fft, z);

    // Post-rotation, working inwards-out from the middle in pairs.
    for (int k = 0; k < n8; ++k) {
        const int p = n8 - 1 - k;
        const int q = n8 + k;
        const float r1 = z[p].re;
        const float i1 = z[p].im;
        const float r2 = z[q].re;
        const float i2 = z[q].im;
        const float cp = rot_cos[p];
        const float sp = rot_sin[p];
        const float cq = rot_cos[q];
        const float sq = rot_sin[q];
        z[p].re = i1 * sp - r1 * cp;
        z[p].im = i2 * cq + r2 * sq;
        z[q].re = i2 * sq - r2 * cq;
        z[q].im = i1 * cp + r1 * sp;
    }
}

void fill_outer_quarters_at(SimdLevel level, float* output, int n) {
#if defined(AT3DEC_X86_LANES)
    if (level == SimdLevel::avx2 && simd_level_supported() == SimdLevel::avx2 && fill_outer_quarters_avx2(output, n))
        return;
    if (level != SimdLevel::plain && (n / 4) % Sse2Lanes::width == 0) {
        vector_fill_outer_quarters<Sse2Lanes>(output, n);
        return;
    }
#else
    (void)level;
#endif
    fill_outer_quarters(output, n);
}

}  // namespace

void inverse_mdct_half_at(SimdLevel level, const MdctPlan& plan, float* output, const float* input) {
#if defined(AT3DEC_X86_LANES)
    if (level == SimdLevel::avx2 && simd_level_supported() == SimdLevel::avx2 &&
        inverse_mdct_half_avx2(plan, output, input))
        return;
    if (level != SimdLevel::plain && vector_inverse_mdct_half<Sse2Lanes>(plan, output, input)) return;
#else
    (void)level;
#endif
    plain_inverse_mdct_half(plan, output, input);
}

void inverse_mdct_at(SimdLevel level, const MdctPlan& plan, float* output, const float* input) {
    const int n = 1 << plan.log2_size;
    inverse_mdct_half_at(level, plan, output + n / 4, input);
    fill_outer_quarters_at(level, output, n);
}

void inverse_mdct_half(const MdctPlan& plan, float* output, const float* input) {
    inverse_mdct_half_at(simd_level(), plan, output, input);
}

void inverse_mdct(const MdctPlan& plan, float* output, const float* input) {
    inverse_mdct_at(simd_level(), plan, output, input);
}

void inverse_mdct_half_batch_at(SimdLevel level, const MdctPlan& plan, float* output, std::ptrdiff_t output_stride,
                                const float* input, std::ptrdiff_t input_stride, int count) {
    int done = 0;
#if defined(AT3DEC_X86_LANES)
    if (level == SimdLevel::avx2 && simd_level_supported() == SimdLevel::avx2)
        done += inverse_mdct_half_groups_avx2(plan, output, output_stride, input, input_stride, count);
    if (level != SimdLevel::plain)
        done += inverse_mdct_half_groups<Sse2Lanes>(plan, output + done * output_stride, output_stride,
                                                    input + done * input_stride, input_stride, count - done);
#else
    (void)level;
#endif
    for (int t = done; t < count; ++t)
        inverse_mdct_half_at(level, plan, output + t * output_stride, input + t * input_stride);
}

void inverse_mdct_batch_at(SimdLevel level, const MdctPlan& plan, float* output, std::ptrdiff_t output_stride,
                           const float* input, std::ptrdiff_t input_stride, int count) {
    const int n = 1 << plan.log2_size;
    inverse_mdct_half_batch_at(level, plan, output + n / 4, output_stride, input, input_stride, count);
    for (int t = 0; t < count; ++t) fill_outer_quarters_at(level, output + t * output_stride, n);
}

void inverse_mdct_half_batch(const MdctPlan& plan, float* output, std::ptrdiff_t output_stride, const float* input,
                             std::ptrdiff_t input_stride, int count) {
    inverse_mdct_half_batch_at(simd_level(), plan, output, output_stride, input, input_stride, count);
}

void inverse_mdct_batch(const MdctPlan& plan, float* output, std::ptrdiff_t output_stride, const float* input,
                        std::ptrdiff_t input_stride, int count) {
    inverse_mdct_batch_at(simd_level(), plan, output, output_stride, input, input_stride, count);
}

}  // namespace at3dec
