// The element-wise vector operations with eight lanes; called only when the processor has AVX2.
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
#include "dsp/vector_ops_lanes.h"

namespace at3dec {

void multiply_avx2(float* destination, const float* source, int count) {
    multiply_lanes<Avx2Lanes>(destination, source, count);
    _mm256_zeroupper();  // clean upper halves before leaving the wide code (see pcm16.cpp)
}

}  // namespace at3dec

#include "dsp/target_avx2_end.h"
#endif
