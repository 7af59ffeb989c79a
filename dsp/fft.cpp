#include "dsp/fft.h"

#include <cmath>
#include <mutex>

#include "core/aligned_memory.h"
#include "dsp/transform_lanes.h"

namespace at3dec {

#if defined(AT3DEC_X86_LANES)
bool fft_run_avx2(int log2_size, ComplexFloat* z);
#endif

namespace {

constexpr double TWO_PI = 6.283185307179586476925286766559;

constexpr int MIN_LOG2_SIZE = 2;
constexpr int MAX_LOG2_SIZE = 10;
constexpr int FIRST_TABLE_LOG2 = 4;  // sizes 4 and 8 use constants only

// cos(2 pi k / N) for k = 0 .. N/4, one table per N = 16 .. 1024.
float twiddle_16[16 / 4 + 1];
float twiddle_32[32 / 4 + 1];
float twiddle_64[64 / 4 + 1];
float twiddle_128[128 / 4 + 1];
float twiddle_256[256 / 4 + 1];
float twiddle_512[512 / 4 + 1];
float twiddle_1024[1024 / 4 + 1];

float* const twiddle_tables[MAX_LOG2_SIZE - FIRST_TABLE_LOG2 + 1] = {
    twiddle_16, twiddle_32, twiddle_64, twiddle_128, twiddle_256, twiddle_512, twiddle_1024,
};

constexpr float SQRT_HALF = 0.70710677f;

void fill_twiddle_table(int log2_size) {
    const int m = 1 << log2_size;
    float* table = twiddle_tables[log2_size - FIRST_TABLE_LOG2];
    const double angle_step = TWO_PI / m;
    for (int j = 0; j <= m / 4; ++j) {
        table[j] = static_cast<float>(std::cos(j * angle_step));
    }
}

// Position of input value i in an n-point conjugate-pair split-radix
// transform; may be negative (taken modulo n by the caller).
int permuted_position(int i, int n, int inverse_flag) {
    if (n <= 2) {
        return i & 1;
    }
    if ((i & (n / 2)) == 0) {
        return 2 * permuted_position(i, n / 2, inverse_flag);
    }
    const int p = permuted_position(i, n / 4, inverse_flag);
    const int c = (i & (n / 4)) == 0 ? 1 : 0;
    return inverse_flag == c ? 4 * p + 1 : 4 * p - 1;
}

// (a, b) -> (a + b, a - b)
inline void butterfly_2(ComplexFloat* z) {
    const ComplexFloat a = z[0];
    const ComplexFloat b = z[1];
    z[0].re = a.re + b.re;
    z[0].im = a.im + b.im;
    z[1].re = a.re - b.re;
    z[1].im = a.im - b.im;
}

// Joins the four quarter-length results from u = a2 * conj(w) and v = a3 * w.
inline void combine_rotated(ComplexFloat* z, int quarter, int k, float u_re, float u_im,
                            float v_re, float v_im) {
    const ComplexFloat a0 = z[k];
    const ComplexFloat a1 = z[k + quarter];
    const float p_re = u_re + v_re;
    const float p_im = u_im + v_im;
    const float q_re = u_re - v_re;
    const float q_im = u_im - v_im;
    z[k].re = a0.re + p_re;
    z[k].im = a0.im + p_im;
    z[k + 2 * quarter].re = a0.re - p_re;
    z[k + 2 * quarter].im = a0.im - p_im;
    z[k + quarter].re = a1.re + q_im;
    z[k + quarter].im = a1.im - q_re;
    z[k + 3 * quarter].re = a1.re - q_im;
    z[k + 3 * quarter].im = a1.im + q_re;
}

// The combining step for w = 1: no multiplications.
inline void combine_unit(ComplexFloat* z, int quarter) {
    const ComplexFloat a2 = z[2 * quarter];
    const ComplexFloat a3 = z[3 * quarter];
    combine_rotated(z, quarter, 0, a2.re, a2.im, a3.re, a3.im);
}

// The combining step for w = wr + i wi. Every product is formed on its own:
// factoring common terms (e.g. when wr == wi) would round differently.
inline void combine_step(ComplexFloat* z, int quarter, int k, float wr, float wi) {
    const ComplexFloat a2 = z[k + 2 * quarter];
    const ComplexFloat a3 = z[k + 3 * quarter];
    const float u_re = a2.re * wr + a2.im * wi;
    const float u_im = a2.im * wr - a2.re * wi;
    const float v_re = a3.re * wr - a3.im * wi;
    const float v_im = a3.re * wi + a3.im * wr;
    combine_rotated(z, quarter, k, u_re, u_im, v_re, v_im);
}

void fixed_fft_4(ComplexFloat* z) {
    butterfly_2(z);
    combine_unit(z, 1);
}

void fixed_fft_8(ComplexFloat* z) {
    fixed_fft_4(z);
    butterfly_2(z + 4);
    butterfly_2(z + 6);
    combine_unit(z, 2);
    combine_step(z, 2, 1, SQRT_HALF, SQRT_HALF);
}

void fixed_fft_16(ComplexFloat* z) {
    const float* table = twiddle_16;
    fixed_fft_8(z);
    fixed_fft_4(z + 8);
    fixed_fft_4(z + 12);
    combine_unit(z, 4);
    combine_step(z, 4, 2, SQRT_HALF, SQRT_HALF);
    combine_step(z, 4, 1, table[1], table[3]);
    combine_step(z, 4, 3, table[3], table[1]);
}

void fft_combine(ComplexFloat* z, int log2_size) {
    const int quarter = 1 << (log2_size - 2);
    const float* table = twiddle_tables[log2_size - FIRST_TABLE_LOG2];
    combine_unit(z, quarter);
    for (int k = 1; k < quarter; ++k) {
        combine_step(z, quarter, k, table[k], table[quarter - k]);
    }
}

// Sizes 32 .. 1024: a half-size and two quarter-size transforms, then one
// combining pass. The call tree is fixed at compile time.
template <int Log2Size>
void fft_sized(ComplexFloat* z);

template <>
void fft_sized<2>(ComplexFloat* z) { fixed_fft_4(z); }
template <>
void fft_sized<3>(ComplexFloat* z) { fixed_fft_8(z); }
template <>
void fft_sized<4>(ComplexFloat* z) { fixed_fft_16(z); }

template <int Log2Size>
void fft_sized(ComplexFloat* z) {
    constexpr int n = 1 << Log2Size;
    fft_sized<Log2Size - 1>(z);
    fft_sized<Log2Size - 2>(z + n / 2);
    fft_sized<Log2Size - 2>(z + 3 * n / 4);
    fft_combine(z, Log2Size);
}

using FftRoutine = void (*)(ComplexFloat*);

constexpr FftRoutine fft_routines[MAX_LOG2_SIZE + 1] = {
    nullptr,        nullptr,        fft_sized<2>, fft_sized<3>, fft_sized<4>, fft_sized<5>,
    fft_sized<6>,   fft_sized<7>,   fft_sized<8>, fft_sized<9>, fft_sized<10>,
};

}  // namespace

int fft_plan_init(FftPlan& plan, int log2_size, int inverse_flag) {
    plan.permutation = nullptr;
    if (log2_size < MIN_LOG2_SIZE || log2_size > MAX_LOG2_SIZE) {
        return -1;
    }
    plan.log2_size = log2_size;
    const int n = 1 << log2_size;
    plan.permutation = static_cast<uint16_t*>(alloc_aligned(n * sizeof(uint16_t)));
    if (plan.permutation == nullptr) {
        return -1;
    }
    plan.inverse_flag = inverse_flag;

    // Every size's table at once, once per process: plans are made from any thread.
    static std::once_flag twiddles_built;
    std::call_once(twiddles_built, [] {
        for (int log2_m = FIRST_TABLE_LOG2; log2_m <= MAX_LOG2_SIZE; ++log2_m) fill_twiddle_table(log2_m);
    });
    for (int i = 0; i < n; ++i) {
        const int p = permuted_position(i, n, inverse_flag);
        plan.permutation[(-p) & (n - 1)] = static_cast<uint16_t>(i);
    }
    return 0;
}

void fft_run_at(SimdLevel level, const FftPlan& plan, ComplexFloat* z) {
#if defined(AT3DEC_X86_LANES)
    if (level == SimdLevel::avx2 && simd_level_supported() == SimdLevel::avx2 && fft_run_avx2(plan.log2_size, z))
        return;
    if (level != SimdLevel::plain && vector_fft_run<Sse2Lanes>(plan.log2_size, z)) return;
#else
    (void)level;
#endif
    fft_routines[plan.log2_size](z);
}

void fft_run(const FftPlan& plan, ComplexFloat* z) {
    fft_run_at(simd_level(), plan, z);
}

const float* fft_twiddle_table(int log2_size) {
    if (log2_size < FIRST_TABLE_LOG2 || log2_size > MAX_LOG2_SIZE) {
        return nullptr;
    }
    return twiddle_tables[log2_size - FIRST_TABLE_LOG2];
}

}  // namespace at3dec
