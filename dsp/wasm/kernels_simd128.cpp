// The SIMD128 table: every kernel on four-float WebAssembly SIMD lanes, in
// the module built with -msimd128 (an engine without SIMD runs the plain module).
#include "dsp/kernels.h"

#if defined(AT3DEC_SIMD128_KERNELS)
#include "dsp/generic/kernel_table.h"
#include "dsp/wasm/simd128_lanes.h"

namespace at3dec {

extern const DspKernels dsp_kernels_simd128;
const DspKernels dsp_kernels_simd128 = make_dsp_kernels<Simd128Lanes>(SimdLevel::simd128);

}  // namespace at3dec
#endif
