// The QMF stage's kernels with eight lanes; called only when the processor has AVX2.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "dsp/atrac_common_tables.h"
#include "dsp/fft.h"
#include "dsp/mdct.h"

// The lane templates are defined only below this point, so they are compiled for AVX2.
#include "dsp/target_avx2_begin.h"
#include "dsp/transform_lanes.h"
#include "dsp/avx2_lanes.h"
#include "dsp/qmf_synthesis_lanes.h"

namespace at3dec {

int qmf_make_pairs_avx2(const float* low, const float* high, int count, float* pairs) {
    const int done = qmf_make_pairs_lanes<Avx2Lanes>(low, high, count, pairs);
    _mm256_zeroupper();  // the caller goes on with plain and SSE2 code
    return done;
}

int qmf_filter_pairs_avx2(const float* scratch, int count, float* output) {
    const int done = qmf_filter_pairs_lanes<Avx2Lanes>(scratch, 0, count, output);
    _mm256_zeroupper();
    return done;
}

}  // namespace at3dec

#include "dsp/target_avx2_end.h"
#endif
