// The whole decode of one coded WAVE file: container checks, decoder selection,
// the exact count of output samples, then the block loop streaming 16-bit PCM
// to a write callback. Behind the public whole-file functions; tests drive it
// with scripted decoders through the factory.
#pragma once

#include <cstddef>
#include <cstdint>

#include "at3dec/at3dec.h"
#include "container/wave_container.h"

namespace at3dec {

// One decoder behind the common interface, as the block loop drives it.
struct BlockDecoder {
    void* handle = nullptr;  // null: the create call refused the stream
    int (*decode_block)(void* handle, float* const* out, int& out_samples, const uint8_t* block,
                        int block_size) = nullptr;
    int max_samples_per_block = 0;
    void (*destroy)(void* handle) = nullptr;  // releases handle and counter
    // A second instance of the same decoder that only reads blocks, to count the
    // samples before anything is written: count_block returns what decoding the
    // block will yield. Without count_block every block yields
    // max_samples_per_block; with it, a null counter means memory ran out.
    void* counter = nullptr;
    int (*count_block)(void* counter, const uint8_t* block, int block_size) = nullptr;
};

// How decoders are made; tests substitute their own.
struct DecoderFactory {
    BlockDecoder (*create_atrac3)(int channels, int& block_align, const uint8_t* extradata, int extradata_size);
    BlockDecoder (*create_atrac3p)(unsigned channels, int& block_align);
};

// The ATRAC3 and ATRAC3+ decoders of this library.
const DecoderFactory& builtin_decoders();

// Walks the container and checks the format fields, in the order the program
// reports failures; fills *info on AT3DEC_OK.
int parse_stream(const uint8_t* image, std::size_t size, At3decStreamInfo& info);

// The checks at3dec_open makes on host-given fields: layout, ATRAC3 settings,
// format tag. AT3DEC_OK or the first failing check's code.
int check_stream_fields(const At3decStreamInfo& info);

// Streams the output file to write(); every check that can fail comes before
// the first call. May throw std::bad_alloc before the first call only.
int decode_wave_stream_with(const uint8_t* image, std::size_t size, const DecoderFactory& factory,
                            At3decWriteFn write, void* opaque);

// The output file in one exact-size buffer from std::malloc.
int decode_wave_with(const uint8_t* image, std::size_t size, const DecoderFactory& factory, uint8_t** pcm_wave,
                     std::size_t* pcm_wave_size);

// count samples of channel_count (1 or 2) planar channels as interleaved
// 16-bit little-endian PCM, each converted by float_to_pcm16.
void interleave_to_pcm16(const float* const* channels, int channel_count, int count, uint8_t* out);

}  // namespace at3dec
