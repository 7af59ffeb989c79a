#include "dsp/mdct.h"

#include <cmath>

#include "core/aligned_memory.h"

namespace at3dec {

namespace {
constexpr double TWO_PI = 6.283185307179586476925286766559;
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

void inverse_mdct_half(const MdctPlan& plan, float* output, const float* input) {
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

    fft_run(plan.fft, z);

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

void inverse_mdct(const MdctPlan& plan, float* output, const float* input) {
    const int n = 1 << plan.log2_size;
    const int n2 = n / 2;
    const int n4 = n / 4;

    inverse_mdct_half(plan, output + n4, input);

    // The outer quarters mirror the middle half.
    for (int k = 0; k < n4; ++k) {
        output[k] = -output[n2 - 1 - k];
        output[n - 1 - k] = output[n2 + k];
    }
}

}  // namespace at3dec
