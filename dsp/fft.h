// In-place complex FFT of 4 to 1024 points (split-radix, unscaled).
//
// The transform does not reorder its input: the caller stores input value i
// at position plan.permutation[i] and then calls fft_run.
#pragma once

#include <cstdint>


namespace at3dec {

struct DspKernels;  // dsp/kernels.h

struct ComplexFloat {
    float re;
    float im;
};

struct FftPlan {
    int32_t log2_size;      // 2..10
    int32_t inverse_flag;   // 0: e^(-2 pi i nk/N), 1: e^(+2 pi i nk/N); only changes the permutation
    uint16_t* permutation;  // N entries, from alloc_aligned; released by the owner (the MDCT plan)
};

// Returns 0, or -1 for a size outside 4..1024 or when memory runs out; on
// failure nothing stays allocated and permutation is null.
int fft_plan_init(FftPlan& plan, int log2_size, int inverse_flag);

// Transforms z (N values, already in permuted order) in place, through the
// given table's kernel (dsp/kernels.h); every level gives the same bytes.
void fft_run(const DspKernels& kernels, const FftPlan& plan, ComplexFloat* z);

// The process-wide cosine table for N = 2^log2_size points (N/4 + 1 values),
// or null for sizes that have none (below 16, above 1024). The tables stay
// zero until the first plan has been set up, which fills all of them once.
const float* fft_twiddle_table(int log2_size);

}  // namespace at3dec
