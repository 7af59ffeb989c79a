/*
 * Runs the QMF synthesis stage through the kernel table, passing every buffer on unchanged.
 */
#include "dsp/qmf_synthesis.h"

#include "dsp/kernels.h"

namespace at3dec {

void atrac_qmf_synthesis(const DspKernels& kernels, const float* low, const float* high, int count,
                         float* output, float* delay, float* scratch) {
    kernels.qmf_synthesis(low, high, count, output, delay, scratch);
}

}  // namespace at3dec
