#include "dsp/qmf_synthesis.h"

#include "dsp/kernels.h"

namespace at3dec {

void atrac_qmf_synthesis(const float* low, const float* high, int count, float* output, float* delay,
                         float* scratch) {
    dsp_kernels().qmf_synthesis(low, high, count, output, delay, scratch);
}

void atrac_qmf_synthesis_at(SimdLevel level, const float* low, const float* high, int count, float* output,
                            float* delay, float* scratch) {
    dsp_kernels_at(level).qmf_synthesis(low, high, count, output, delay, scratch);
}

}  // namespace at3dec
