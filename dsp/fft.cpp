#include "dsp/fft.h"

#include "core/aligned_memory.h"

int fft_plan_init(FftPlan& plan, int log2_size, int inverse_flag) {
    plan.permutation = nullptr;
    plan.log2_size = log2_size;
    plan.inverse_flag = inverse_flag;
    return -1;
}

void fft_run(const FftPlan&, ComplexFloat*) {}

const float* fft_twiddle_table(int) { return nullptr; }
