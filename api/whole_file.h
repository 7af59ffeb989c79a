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

// Releases a decoder and its counter when it goes out of scope.
struct DecoderRelease {
    BlockDecoder& decoder;
    ~DecoderRelease();
};

// The factory's decoder for checked fields; its handle is null when refused.
BlockDecoder create_block_decoder(const DecoderFactory& factory, const At3decStreamInfo& info, int& block_align);

// The frames decoding every whole block of info.data yields: max_samples_per_block
// each, or what count_block says. AT3DEC_ERR_OUT_OF_MEMORY when the counter is missing.
int count_stream_frames(const BlockDecoder& decoder, const At3decStreamInfo& info, int block_align,
                        uint64_t& frames);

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

}  // namespace at3dec
