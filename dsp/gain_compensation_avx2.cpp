// The gain compensation with eight lanes; called only when the processor has AVX2.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "dsp/fft.h"
#include "dsp/gain_compensation.h"
#include "dsp/mdct.h"

// The lane templates are defined only below this point, so they are compiled for AVX2.
#include "dsp/target_avx2_begin.h"
#include "dsp/transform_lanes.h"
#include "dsp/avx2_lanes.h"
#include "dsp/gain_compensation_lanes.h"

namespace at3dec {

void gain_compensate_avx2(const GainCompensator& compensator, const float* input, float* overlap,
                          const GainPoints& previous, const GainPoints& current, int count, float* output) {
    gain_compensate_lanes<Avx2Lanes>(compensator, input, overlap, previous, current, count, output);
    _mm256_zeroupper();  // the caller goes on with plain and SSE2 code
}

}  // namespace at3dec

#include "dsp/target_avx2_end.h"
#endif
