// The plain table: every kernel on one-float lanes. It runs on any machine.
#include "dsp/generic/kernel_table.h"

namespace at3dec {

extern const DspKernels dsp_kernels_plain;
const DspKernels dsp_kernels_plain = make_dsp_kernels<PlainLanes>(SimdLevel::plain);

}  // namespace at3dec
