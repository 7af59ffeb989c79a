// Float samples to interleaved 16-bit little-endian PCM.
#pragma once

#include <cstdint>


namespace at3dec {

struct DspKernels;  // dsp/kernels.h

// One sample: x * 32767 in single precision, truncated toward zero; x >= 1
// gives 32767, x <= -1 gives -32767 (the scale is symmetric) and NaN gives 0.
int16_t pcm16_from_float(float x);

// Converts count samples of each of channel_count planar channels (1 or more)
// and writes them interleaved, sample by sample, as little-endian 16-bit
// values: out receives count * channel_count * 2 bytes. The channels and out
// need no alignment. Runs the given table's kernel (dsp/kernels.h); every
// level gives the same bytes.
void interleave_pcm16(const DspKernels& kernels, const float* const* channels, int channel_count, int count,
                      uint8_t* out);

}  // namespace at3dec
