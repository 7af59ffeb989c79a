// The common shape of both decoders as the driver uses them: create from the
// stream's format fields, decode one coded block at a time into per-channel
// float arrays, destroy.
//
// A decode call first sets the sample count to 0, then to the number of samples
// per channel it wrote (1024 for ATRAC3, 2048 for ATRAC3+). Its result is the
// number of bytes consumed, or a negative error code; the driver relies only on
// the sample count.
#pragma once

#include <cstdint>

namespace at3dec {

struct Atrac3Decoder;
struct Atrac3pDecoder;

// Null when the settings are rejected. `extradata` is the fmt chunk from byte 18 on.
Atrac3Decoder* atrac3_create(int channels, int& block_align, const uint8_t* extradata, int extradata_size);
int atrac3_decode_block(Atrac3Decoder* decoder, float* const* out, int& out_samples,
                        const uint8_t* block, int block_size);
void atrac3_destroy(Atrac3Decoder* decoder);

Atrac3pDecoder* atrac3p_create(unsigned channels, int& block_align);
int atrac3p_decode_block(Atrac3pDecoder* decoder, float* const* out, int& out_samples,
                         const uint8_t* block, int block_size);
void atrac3p_destroy(Atrac3pDecoder* decoder);

}  // namespace at3dec
