/*
 * Decodes a whole WAVE image in memory. parse_wave finds the fmt and data chunks, the format tag
 * picks an ATRAC3 or ATRAC3+ decoder from the factory, and each whole block of the data chunk is
 * decoded into two fixed float buffers. The result is appended as interleaved little-endian 16-bit
 * samples. Decoders sit behind BlockDecoder's function pointers so tests can pass their own
 * factory, and a DecoderRelease guard destroys a created decoder on every later exit.
 */
#include "driver/driver.h"

#include <algorithm>
#include <new>
#include <stdexcept>

#include "driver/decoder_interface.h"

namespace at3dec {

namespace {

constexpr int kChannelBufferSamples = 4096;

int decode_atrac3(void* handle, float* const* out, int& out_samples, const uint8_t* block, int size) {
    return atrac3_decode_block(static_cast<Atrac3Decoder*>(handle), out, out_samples, block, size);
}

int decode_atrac3p(void* handle, float* const* out, int& out_samples, const uint8_t* block, int size) {
    return atrac3p_decode_block(static_cast<Atrac3pDecoder*>(handle), out, out_samples, block, size);
}

void destroy_atrac3(void* handle) { atrac3_destroy(static_cast<Atrac3Decoder*>(handle)); }
void destroy_atrac3p(void* handle) { atrac3p_destroy(static_cast<Atrac3pDecoder*>(handle)); }

// block_align is passed by reference, and the block loop uses it as it stands after creation. 1024
// and 2048 are the per-block sample bounds used for the reserve hint.
BlockDecoder create_builtin_atrac3(int channels, int& block_align, const uint8_t* extradata, int extradata_size) {
    return BlockDecoder{atrac3_create(channels, block_align, extradata, extradata_size), decode_atrac3, 1024,
                        destroy_atrac3};
}

BlockDecoder create_builtin_atrac3p(unsigned channels, int& block_align) {
    return BlockDecoder{atrac3p_create(channels, block_align), decode_atrac3p, 2048, destroy_atrac3p};
}

// Releases the decoder however the run ends (also when memory runs out mid-run),
// so the in-memory decode can be repeated without leaking.
struct DecoderRelease {
    const BlockDecoder& decoder;
    ~DecoderRelease() {
        if (decoder.handle != nullptr && decoder.destroy != nullptr) decoder.destroy(decoder.handle);
    }
};

}  // namespace

const DecoderFactory& builtin_decoders() {
    static const DecoderFactory factory{create_builtin_atrac3, create_builtin_atrac3p};
    return factory;
}

DecodeResult decode_wave_image(const uint8_t* image, std::size_t size, const DecoderFactory& factory) {
    DecodeResult result;
    WaveInfo& info = result.info;
    switch (parse_wave(image, size, info)) {
        case WaveParseStatus::not_riff: result.error = "not a RIFF WAVE file"; return result;
        case WaveParseStatus::missing_chunks: result.error = "missing fmt or data"; return result;
        case WaveParseStatus::ok: break;
    }
    // Only mono and stereo fit the two channel buffers, and a block_align of 0 would give no
    // blocks.
    if ((info.channels != 1 && info.channels != 2) || info.block_align == 0) {
        result.error = "unsupported layout";
        return result;
    }

    int block_align = info.block_align;
    BlockDecoder decoder;
    if (info.format_tag == 0x270) {
        // The ATRAC3 settings follow the 16 standard fmt bytes and the 2-byte extension size, at
        // offset 18, so 32 bytes leave 14 of them.
        if (info.fmt_size < 32) {
            result.error = "missing ATRAC3 settings";
            return result;
        }
        decoder = factory.create_atrac3(info.channels, block_align, info.fmt_body + 18,
                                        static_cast<int>(info.fmt_size - 18));
    } else if (info.format_tag == 0xFFFE) {
        decoder = factory.create_atrac3p(info.channels, block_align);
    } else {
        result.error = "not ATRAC3 or ATRAC3+";
        return result;
    }
    if (decoder.handle == nullptr) {
        result.error = "couldn't start the decoder";
        return result;
    }
    const DecoderRelease release{decoder};

    const unsigned channels = info.channels;
    const uint64_t data_size = info.data_size;
    // A negative block_align left by the decoder counts as 0, so no block is read and the run ends
    // with nothing decoded.
    const uint64_t block_size = block_align > 0 ? static_cast<uint64_t>(block_align) : 0;
    const uint64_t block_count = block_size == 0 ? 0 : data_size / block_size;

    // Capacity hint: 12 output bytes per input byte covers ordinary streams, and
    // never more than the blocks can produce. It is only a hint, so a refusal is
    // not an error: the vector then grows as needed.
    try {
        // Example: 100 stereo ATRAC3 blocks can give at most 100 * 1024 * 2 * 2 = 409600 bytes.
        // The smaller of that and 12 times the data size is reserved.
        const uint64_t most_bytes = block_count * static_cast<uint64_t>(decoder.max_samples_per_block) * channels * 2;
        result.samples.reserve(static_cast<std::size_t>(std::min<uint64_t>(most_bytes, 12 * data_size)));
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }

    std::vector<float> channel_storage(2 * kChannelBufferSamples, 0.0f);
    float* const channel_buffers[2] = {channel_storage.data(), channel_storage.data() + kChannelBufferSamples};

    // Only whole blocks are decoded; trailing bytes shorter than a block are ignored.
    for (uint64_t offset = 0; block_size > 0 && offset + block_size <= data_size; offset += block_size) {
        int sample_count = 0;
        // The decoder's return status is unused. sample_count, zeroed before each call, alone
        // decides whether a block adds output.
        decoder.decode_block(decoder.handle, channel_buffers, sample_count, info.data_bytes + offset, block_align);
        if (sample_count <= 0) continue;
        // A decoder never reports more than its buffers hold; clamp so a faulty one cannot make us read past them.
        const int count = std::min(sample_count, kChannelBufferSamples);
        const std::size_t first = result.samples.size();
        result.samples.resize(first + static_cast<std::size_t>(count) * channels * 2);
        uint8_t* out = result.samples.data() + first;
        for (int i = 0; i < count; ++i) {
            for (unsigned c = 0; c < channels; ++c) {
                // float_to_pcm16 clamps and scales each value, which is written low byte first
                // with channels interleaved per frame.
                const uint16_t value = static_cast<uint16_t>(float_to_pcm16(channel_buffers[c][i]));
                *out++ = static_cast<uint8_t>(value & 0xFF);
                *out++ = static_cast<uint8_t>(value >> 8);
            }
        }
    }

    // Data with no whole block, or with blocks that all yield nothing, ends as a failure.
    if (result.samples.empty()) result.error = "nothing decoded";
    return result;
}

}  // namespace at3dec
