/*
 * Converts float samples to 16-bit PCM, singly here or interleaved through the kernel table.
 */
#include "dsp/pcm16.h"

#include "dsp/kernels.h"

namespace at3dec {

int16_t pcm16_from_float(float x) {
    if (x >= 1.0f) return 32767;
    if (x <= -1.0f) return -32767;
    // Only NaN fails both comparisons above and compares unequal to itself.
    if (x != x) return 0;  // NaN
    return static_cast<int16_t>(x * 32767.0f);
}

void interleave_pcm16(const DspKernels& kernels, const float* const* channels, int channel_count, int count,
                      uint8_t* out) {
    kernels.interleave_pcm16(channels, channel_count, count, out);
}

}  // namespace at3dec
