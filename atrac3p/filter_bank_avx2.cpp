// The filter bank with eight lanes; called only when the processor has AVX2.
#include "dsp/kernels.h"

#if defined(AT3DEC_X86_KERNELS)
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "atrac3p/atrac3p_data_tables.h"
#include "atrac3p/channel_unit.h"
#include "atrac3p/filter_bank.h"
#include "dsp/fft.h"
#include "dsp/mdct.h"

// The lane templates are defined only below this point, so they are compiled for AVX2.
#include "dsp/x86/target_avx2_begin.h"
#include "dsp/x86/avx2_lanes.h"
#include "atrac3p/filter_bank_lanes.h"

namespace at3dec {

void filter_bank_synthesis_avx2(const MdctPlan& plan, QmfHistory& history, const float* input, float* output) {
    filter_bank_synthesis_lanes<Avx2Lanes>(plan, history, input, output);
    Avx2Lanes::leave();
}

}  // namespace at3dec

#include "dsp/x86/target_avx2_end.h"
#endif
