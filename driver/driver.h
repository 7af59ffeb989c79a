// The whole decode of one input file, in memory: container checks, decoder
// selection, the block loop and the conversion to interleaved 16-bit PCM.
// The entry point adds only the standard streams around it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "driver/wave_container.h"

namespace at3dec {

// One decoder behind the common interface, as the block loop drives it.
struct BlockDecoder {
    void* handle = nullptr;  // null: the create call refused the stream
    int (*decode_block)(void* handle, float* const* out, int& out_samples, const uint8_t* block,
                        int block_size) = nullptr;
    int max_samples_per_block = 0;
    void (*destroy)(void* handle) = nullptr;  // called once the run no longer needs the decoder
};

// How decoders are made; tests substitute their own.
struct DecoderFactory {
    BlockDecoder (*create_atrac3)(int channels, int& block_align, const uint8_t* extradata, int extradata_size);
    BlockDecoder (*create_atrac3p)(unsigned channels, int& block_align);
};

// The ATRAC3 and ATRAC3+ decoders of this program.
const DecoderFactory& builtin_decoders();

struct DecodeResult {
    const char* error = nullptr;  // the one line for standard error; null on success
    WaveInfo info;
    std::vector<uint8_t> samples;  // interleaved little-endian 16-bit PCM
};

// May throw std::bad_alloc when memory runs out.
DecodeResult decode_wave_image(const uint8_t* image, std::size_t size,
                               const DecoderFactory& factory = builtin_decoders());

}  // namespace at3dec
