// The filter bank with eight lanes; called only when the processor has AVX2.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "atrac3p/atrac3p_data_tables.h"
#include "atrac3p/channel_unit.h"
#include "atrac3p/filter_bank.h"
#include "dsp/fft.h"
#include "dsp/mdct.h"

// The lane templates are defined only below this point, so they are compiled for AVX2.
#include "dsp/target_avx2_begin.h"
#include "dsp/transform_lanes.h"
#include "dsp/avx2_lanes.h"
#include "atrac3p/filter_bank_lanes.h"

namespace at3dec {

void qmf_synthesis_avx2(const MdctPlan& plan, QmfHistory& history, const float* input, float* output) {
    qmf_synthesis_lanes<Avx2Lanes>(plan, history, input, output);
}

}  // namespace at3dec

#include "dsp/target_avx2_end.h"
#endif
