// The ATRAC3 decoder as its users see it: create from the stream's settings,
// decode one coded block at a time into per-channel float arrays, destroy.
//
// A decode call first sets the sample count to 0, then to the number of samples
// per channel it wrote (1024). A block that fails to decode still yields 1024
// samples of silence per channel, and the decoder stays usable. The result is
// the number of bytes consumed, or a negative error code.
#pragma once

#include <cstdint>

namespace at3dec {

struct Atrac3Decoder;

constexpr int ATRAC3_OUTPUT_SAMPLES = 1024;

// Null when the settings are rejected. `extradata` is the fmt chunk from byte 18 on.
Atrac3Decoder* atrac3_create(int channels, int& block_align, const uint8_t* extradata, int extradata_size);
int atrac3_decode_block(Atrac3Decoder* decoder, float* const* out, int& out_samples,
                        const uint8_t* block, int block_size);
void atrac3_destroy(Atrac3Decoder* decoder);

}  // namespace at3dec
