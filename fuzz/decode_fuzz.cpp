// The whole-file decode, container parse through 16-bit PCM, on arbitrary
// bytes, with the result contract of the public functions checked:
//  - every result is AT3DEC_OK or an error the function documents, and a
//    failed call hands back no buffer;
//  - a decoded file has the 44-byte header the stream states, a body of whole
//    frames, and as many frames as at3dec_count_frames() promised;
//  - a second way in, chosen by the input's hash, gives the same file: the
//    streamed decode writes the same bytes (nothing at all on failure), or
//    decoding block by block through at3dec_open()/at3dec_decode_block(),
//    with a plain per-sample conversion, rebuilds it;
//  - with heap requests refused from a point on (in one of the calls made,
//    at a request picked by the hash), the call fails with "out of memory"
//    (or "couldn't start the decoder" when the decoder's own set-up was
//    refused), leaks nothing, and hands back nothing.
// The file reader has its own target (reader_fuzz.cpp) over the same corpus.
// Inputs whose output could exceed kMaxOutputBytes are skipped (harness.h).
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "at3dec/at3dec.h"
#include "harness.h"

using namespace fuzz_support;

namespace {

// Room for any file the bound lets through, taken once: asking the heap for
// up to a quarter mebibyte per run, zeroed, would cost more than some decodes.
constexpr std::size_t kRoomBytes = kHeaderBytes + static_cast<std::size_t>(kMaxOutputBytes);

bool documented_decode_result(int result) {
    switch (result) {
        case AT3DEC_OK:
        case AT3DEC_ERR_NOT_RIFF_WAVE:
        case AT3DEC_ERR_MISSING_CHUNKS:
        case AT3DEC_ERR_UNSUPPORTED_LAYOUT:
        case AT3DEC_ERR_MISSING_SETTINGS:
        case AT3DEC_ERR_UNKNOWN_FORMAT:
        case AT3DEC_ERR_DECODER_REFUSED:
        case AT3DEC_ERR_NOTHING_DECODED:
        case AT3DEC_ERR_OUTPUT_TOO_LARGE:
        case AT3DEC_ERR_OUT_OF_MEMORY: return true;
        default: return false;
    }
}

// Stores one sample as 16-bit little-endian PCM at `out` and returns the byte after it.
unsigned char* store_sample(unsigned char* out, float x) {
    int16_t value = 0;
    if (x >= 1.0f) {
        value = 32767;
    } else if (x <= -1.0f) {
        value = -32767;
    } else if (x == x) {
        value = static_cast<int16_t>(x * 32767.0f);
    }
    store_le16(out, static_cast<uint16_t>(value));
    return out + 2;
}

// The expected file, decoded block by block through the block functions and
// converted sample by sample into `file` (kRoomBytes of room); *file_size
// receives its size. Returns the result of at3dec_open(); *requests receives
// the heap requests it made.
int decode_by_blocks(const At3decStreamInfo& info, unsigned char* file, std::size_t* file_size, uint64_t* requests) {
    At3decDecoder* decoder = nullptr;
    open_allocation_window(UINT64_MAX);
    const int opened = at3dec_open(&info, &decoder);
    *requests = close_allocation_window().requests;
    if (opened != AT3DEC_OK) {
        require(decoder == nullptr, "a failed at3dec_open leaves no decoder");
        return opened;
    }
    const int samples_per_block = at3dec_samples_per_block(decoder);
    require(at3dec_block_size(decoder) == info.block_align, "at3dec_block_size is the stream's block size");
    require(samples_per_block == (info.format_tag == AT3DEC_FORMAT_ATRAC3 ? 1024 : 2048),
            "samples per block match the format");

    // Every byte kept is written, the header last.
    const std::size_t block_size = static_cast<std::size_t>(info.block_align);
    unsigned char* next = file + kHeaderBytes;
    static float left[AT3DEC_MAX_SAMPLES_PER_BLOCK];
    static float right[AT3DEC_MAX_SAMPLES_PER_BLOCK];
    float* const channels[2] = {left, right};
    for (std::size_t offset = 0; offset + block_size <= info.data_size; offset += block_size) {
        int samples = -1;
        const int result = at3dec_decode_block(decoder, info.data + offset, block_size, channels, &samples);
        if (result == AT3DEC_OK) {
            require(samples == samples_per_block, "a decoded block yields a whole block");
        } else {
            require(result == AT3DEC_ERR_BAD_BLOCK, "at3dec_decode_block fails only as a bad block");
            require(samples == (info.format_tag == AT3DEC_FORMAT_ATRAC3 ? 1024 : 0),
                    "a bad block yields silence (ATRAC3) or nothing (ATRAC3+)");
            if (info.format_tag == AT3DEC_FORMAT_ATRAC3) {
                for (int c = 0; c < info.channels; ++c)
                    for (int i = 0; i < samples; ++i) require(channels[c][i] == 0.0f, "a bad ATRAC3 block is silent");
            }
        }
        for (int i = 0; i < samples; ++i)
            for (int c = 0; c < info.channels; ++c) next = store_sample(next, channels[c][i]);
    }
    at3dec_close(decoder);
    *file_size = static_cast<std::size_t>(next - file);

    const uint32_t rate = static_cast<uint32_t>(info.sample_rate);
    const uint32_t channel_count = static_cast<uint32_t>(info.channels);
    const uint32_t body_size = static_cast<uint32_t>(*file_size - kHeaderBytes);
    unsigned char* header = file;
    std::memcpy(header, "RIFF", 4);
    store_le32(header + 4, body_size + 36);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    store_le32(header + 16, 16);
    store_le16(header + 20, 1);
    store_le16(header + 22, static_cast<uint16_t>(channel_count));
    store_le32(header + 24, rate);
    store_le32(header + 28, rate * channel_count * 2);
    store_le16(header + 32, static_cast<uint16_t>(channel_count * 2));
    store_le16(header + 34, 16);
    std::memcpy(header + 36, "data", 4);
    store_le32(header + 40, body_size);
    return AT3DEC_OK;
}

// Collects streamed output into room reserved beforehand, so that taking the
// output never asks the heap for memory while requests are being refused.
struct StreamSink {
    unsigned char* room;
    std::size_t capacity;
    std::size_t filled;
    bool overflowed;
};

StreamSink sink_for(std::size_t expected_size) {
    static unsigned char room[kRoomBytes];
    return StreamSink{room, expected_size, 0, false};
}

int take_stream_output(void* opaque, const unsigned char* bytes, std::size_t size) {
    StreamSink& sink = *static_cast<StreamSink*>(opaque);
    if (size > sink.capacity - sink.filled) {
        sink.overflowed = true;
        return 1;
    }
    std::memcpy(sink.room + sink.filled, bytes, size);
    sink.filled += size;
    return 0;
}

void check_decoded_file(const At3decStreamInfo& info, const unsigned char* wave, std::size_t size) {
    require(wave != nullptr && size >= kHeaderBytes, "a decoded file has a header");
    const uint32_t body = le32(wave + 40);
    const uint32_t frame_bytes = static_cast<uint32_t>(info.channels) * 2;
    require(std::memcmp(wave, "RIFF", 4) == 0 && std::memcmp(wave + 8, "WAVEfmt ", 8) == 0 &&
                std::memcmp(wave + 36, "data", 4) == 0,
            "the header's identifiers");
    require(body == size - kHeaderBytes && le32(wave + 4) == body + 36, "the header states the file's size");
    require(le32(wave + 16) == 16 && le16(wave + 20) == 1 && le16(wave + 34) == 16, "the header states 16-bit PCM");
    require(le16(wave + 22) == info.channels && le32(wave + 24) == static_cast<uint32_t>(info.sample_rate) &&
                le32(wave + 28) == static_cast<uint32_t>(info.sample_rate) * frame_bytes &&
                le16(wave + 32) == frame_bytes,
            "the header states the stream's layout");
    require(body > 0 && body % frame_bytes == 0, "the body is whole frames");
    uint64_t frames = 0;
    require(at3dec_count_frames(&info, &frames) == AT3DEC_OK, "at3dec_count_frames accepts a decodable stream");
    require(frames * frame_bytes == body, "at3dec_count_frames counts the decoded frames");
    if (info.format_tag == AT3DEC_FORMAT_ATRAC3)
        require(frames == info.data_size / static_cast<uint64_t>(info.block_align) * 1024,
                "every ATRAC3 block yields 1024 frames");
}

// The ways in to a decode that take memory.
enum class Entry { whole_file, streamed, open_decoder };

// Makes the call once more with heap requests refused from the chosen one on.
void check_out_of_memory(const uint8_t* data, std::size_t size, const At3decStreamInfo& info, Entry entry,
                         uint64_t first_refused, std::size_t expected_size) {
    int result = 0;
    unsigned char* wave = nullptr;
    std::size_t wave_size = 0;
    StreamSink sink = sink_for(expected_size);
    At3decDecoder* decoder = nullptr;
    open_allocation_window(first_refused);
    switch (entry) {
        case Entry::whole_file: result = at3dec_decode_wave(data, size, &wave, &wave_size); break;
        case Entry::streamed: result = at3dec_decode_wave_stream(data, size, take_stream_output, &sink); break;
        case Entry::open_decoder: result = at3dec_open(&info, &decoder); break;
    }
    require_out_of_memory(result);
    require(wave == nullptr && wave_size == 0, "a failed decode hands back no buffer");
    require(sink.filled == 0, "a failed streamed decode writes nothing");
    require(decoder == nullptr, "a failed at3dec_open leaves no decoder");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    At3decStreamInfo info{};
    const int parsed = at3dec_parse_wave(data, size, &info);
    if (parsed == AT3DEC_OK && output_bound(info) > kMaxOutputBytes) return -1;  // not worth keeping either
    // Chooses, per input and reproducibly, the second way to decode it and
    // where memory runs out: doing every check on every input would halve
    // the runs for little more.
    const uint64_t h = hash_bytes(data, size);

    unsigned char* wave = nullptr;
    std::size_t wave_size = 0;
    uint64_t requests[3] = {0, 0, 0};  // per Entry, in an unrestricted run
    open_allocation_window(UINT64_MAX);
    const int result = at3dec_decode_wave(data, size, &wave, &wave_size);
    requests[0] = close_allocation_window().requests;

    require(documented_decode_result(result), "at3dec_decode_wave gives a documented result");
    require(result != AT3DEC_ERR_OUT_OF_MEMORY, "a bounded decode does not run out of memory");
    if (parsed != AT3DEC_OK) require(result == parsed, "a container failure is the container's error");
    if (result != AT3DEC_OK) require(wave == nullptr && wave_size == 0, "a failed decode hands back no buffer");
    if (result == AT3DEC_OK) check_decoded_file(info, wave, wave_size);

    Entry second = Entry::streamed;
    if (parsed == AT3DEC_OK && (h & 1) != 0) {
        // The same file rebuilt from the block functions.
        second = Entry::open_decoder;
        static unsigned char rebuilt[kRoomBytes];
        std::size_t rebuilt_size = 0;
        const int opened = decode_by_blocks(info, rebuilt, &rebuilt_size, &requests[2]);
        if (opened != AT3DEC_OK) {
            require(opened == AT3DEC_ERR_DECODER_REFUSED && result == AT3DEC_ERR_DECODER_REFUSED,
                    "at3dec_open refuses exactly what the decode refuses");
        } else if (result == AT3DEC_OK) {
            require(rebuilt_size == wave_size && std::memcmp(rebuilt, wave, wave_size) == 0,
                    "block-by-block decoding rebuilds the same file");
        } else {
            require(result == AT3DEC_ERR_NOTHING_DECODED && rebuilt_size == kHeaderBytes,
                    "a stream the decoder accepts fails only when nothing is decoded");
        }
    } else {
        // The same decode, streamed into room for exactly the expected file.
        StreamSink sink = sink_for(wave_size);
        open_allocation_window(UINT64_MAX);
        const int streamed = at3dec_decode_wave_stream(data, size, take_stream_output, &sink);
        requests[1] = close_allocation_window().requests;
        require(streamed == result, "the streamed decode gives the same result");
        require(!sink.overflowed && sink.filled == wave_size &&
                    (wave_size == 0 || std::memcmp(sink.room, wave, wave_size) == 0),
                "the streamed decode writes the same bytes");
    }
    at3dec_free(wave);

    // Memory running out at a point chosen by the input's hash, in one of the calls made.
    const Entry entry = (h & 2) != 0 ? second : Entry::whole_file;
    const uint64_t made = requests[static_cast<int>(entry)];
    if (made > 0) check_out_of_memory(data, size, info, entry, (h >> 8) % made, wave_size);
    return 0;
}
