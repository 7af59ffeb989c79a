// Batched inverse transforms with eight lanes; called only when the processor has AVX2.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "dsp/fft.h"
#include "dsp/mdct.h"

// The lane templates are defined only below this point, so they are compiled for AVX2.
#include "dsp/target_avx2_begin.h"
#include "dsp/transform_lanes.h"
#include "dsp/avx2_lanes.h"

namespace at3dec {

int inverse_mdct_half_groups_avx2(const MdctPlan& plan, float* output, std::ptrdiff_t output_stride,
                                  const float* input, std::ptrdiff_t input_stride, int count) {
    return inverse_mdct_half_groups<Avx2Lanes>(plan, output, output_stride, input, input_stride, count);
}

}  // namespace at3dec

#include "dsp/target_avx2_end.h"
#endif
