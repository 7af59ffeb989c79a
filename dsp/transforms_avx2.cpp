// The transforms with eight lanes; called only when the processor has AVX2.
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

bool fft_run_avx2(int log2_size, ComplexFloat* z) { return vector_fft_run<Avx2Lanes>(log2_size, z); }

bool inverse_mdct_half_avx2(const MdctPlan& plan, float* output, const float* input) {
    return vector_inverse_mdct_half<Avx2Lanes>(plan, output, input);
}

bool fill_outer_quarters_avx2(float* output, int n) {
    if ((n / 4) % Avx2Lanes::width != 0) return false;
    vector_fill_outer_quarters<Avx2Lanes>(output, n);
    return true;
}

}  // namespace at3dec

#include "dsp/target_avx2_end.h"
#endif
