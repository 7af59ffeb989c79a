// The NEON table: every kernel on four-float Advanced SIMD lanes (every
// little-endian AArch64 processor).
#include "dsp/kernels.h"

#if defined(AT3DEC_NEON_KERNELS)
#include "dsp/arm/neon_lanes.h"
#include "dsp/generic/kernel_table.h"

namespace at3dec {

extern const DspKernels dsp_kernels_neon;
const DspKernels dsp_kernels_neon = make_dsp_kernels<NeonLanes>(SimdLevel::neon);

}  // namespace at3dec
#endif
