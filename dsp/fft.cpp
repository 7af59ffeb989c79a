#include "dsp/fft.h"

#include <cmath>
#include <mutex>

#include "core/aligned_memory.h"
#include "dsp/kernels.h"

namespace at3dec {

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

void fft_run(const DspKernels& kernels, const FftPlan& plan, ComplexFloat* z) {
    kernels.fft(plan.log2_size, z);
}

const float* fft_twiddle_table(int log2_size) {
    if (log2_size < FIRST_TABLE_LOG2 || log2_size > MAX_LOG2_SIZE) {
        return nullptr;
    }
    return twiddle_tables[log2_size - FIRST_TABLE_LOG2];
}

}  // namespace at3dec
