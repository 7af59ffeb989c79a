// The ATRAC3 decoder as its users see it: create from the stream's settings,
// decode one coded block at a time into per-channel float arrays, destroy.
//
// A decode call sets the sample count to the number of samples per channel it
// wrote: always 1024, as a block that fails to decode (or is missing or short)
// yields 1024 samples of silence per channel, and the decoder stays usable.
// The result is the number of bytes consumed, or a negative error code.
#pragma once

#include <cstdint>

#include "core/log.h"

namespace at3dec {

struct Atrac3Decoder;
struct DspKernels;  // dsp/kernels.h

constexpr int ATRAC3_OUTPUT_SAMPLES = 1024;

// Null when the settings are rejected. `extradata` is the fmt chunk from byte 18 on.
// The decoder runs `kernels` (which outlive it) and sends its messages to `log`.
Atrac3Decoder* atrac3_create(int channels, int block_align, const uint8_t* extradata, int extradata_size,
                             const DspKernels& kernels, const Log& log);
int atrac3_decode_block(Atrac3Decoder* decoder, float* const* out, int& out_samples,
                        const uint8_t* block, int block_size);
void atrac3_destroy(Atrac3Decoder* decoder);

// Back to the state of a new decoder.
void atrac3_reset(Atrac3Decoder* decoder);

// Whether the block decodes without failure. Only the block's own bytes
// decide that, so any decoder of the stream may be asked, in any order; the
// one asked is left in no useful state (keep one for asking).
//
// The state a decoder carries (transform overlap, gain points, the band
// filters' history, the joint-stereo parameters) is renewed by every block
// that decodes: after three such blocks in a row it is the same whatever it
// was before them.
bool atrac3_block_parses(Atrac3Decoder* decoder, const uint8_t* block, int block_size);

}  // namespace at3dec
