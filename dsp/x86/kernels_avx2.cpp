// The AVX2 table: every kernel on eight-float AVX2 lanes; used only when the
// processor has AVX2.
#include "dsp/kernels.h"

#if defined(AT3DEC_X86_KERNELS)
#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "dsp/atrac_common_tables.h"
#include "dsp/fft.h"
#include "dsp/gain_compensation.h"
#include "dsp/mdct.h"
#include "dsp/pcm16.h"
#include "dsp/vector_ops.h"

// The lane types and kernels are defined only below this point, so they are compiled for AVX2.
#include "dsp/x86/target_avx2_begin.h"
#include "dsp/generic/kernel_table.h"
#include "dsp/x86/avx2_lanes.h"

namespace at3dec {

extern const DspKernels dsp_kernels_avx2;
const DspKernels dsp_kernels_avx2 = make_dsp_kernels<Avx2Lanes>(SimdLevel::avx2);

}  // namespace at3dec

#include "dsp/x86/target_avx2_end.h"
#endif
