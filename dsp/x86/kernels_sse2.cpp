// The SSE2 table: every kernel on four-float SSE2 lanes (every x86-64 processor).
#include "dsp/kernels.h"

#if defined(AT3DEC_X86_KERNELS)
#include "dsp/generic/kernel_table.h"
#include "dsp/x86/sse2_lanes.h"

namespace at3dec {

extern const DspKernels dsp_kernels_sse2;
const DspKernels dsp_kernels_sse2 = make_dsp_kernels<Sse2Lanes>(SimdLevel::sse2);

}  // namespace at3dec
#endif
