#include "dsp/mdct.h"

#include "core/aligned_memory.h"

int mdct_plan_init(MdctPlan& plan, int log2_size, int inverse_flag, double) {
    plan = MdctPlan{};
    plan.log2_size = log2_size;
    (void)inverse_flag;
    return -1;
}

void mdct_plan_free(MdctPlan& plan) {
    free_and_clear(plan.rot_cos);
    plan.rot_sin = nullptr;
    free_and_clear(plan.fft.permutation);
}

void inverse_mdct_half(const MdctPlan&, float*, const float*) {}

void inverse_mdct(const MdctPlan&, float*, const float*) {}
