// The whole in-memory decode, container parse through 16-bit PCM, on arbitrary
// bytes, with the result contract of the public functions checked:
//  - every result is AT3DEC_OK or an error the function documents, and a
//    failed call hands back no buffer;
//  - a decoded file has the 44-byte header the stream states, a body of whole
//    frames, and as many frames as at3dec_count_frames() promised;
//  - the streamed decode writes the same bytes (nothing at all on failure);
//  - decoding block by block through at3dec_open()/at3dec_decode_block(),
//    with a plain per-sample conversion, rebuilds the same file;
//  - a file reader opens what the decode decodes and refuses the rest with
//    the same error, reads the same samples, and after seeks to frames picked
//    from the input reads exactly the samples at those frames;
//  - with heap requests refused from a point on, the call fails with
//    "out of memory" (or "couldn't start the decoder" when the decoder's own
//    set-up was refused), leaks nothing, and otherwise behaves as before.
// A broken promise aborts, so the fuzzer reports it as a crash.
//
// Inputs whose output could exceed kMaxOutputBytes (256 KiB) are skipped: a few
// bytes of header with a tiny block size would otherwise decode to megabytes,
// and the program's tests cover large outputs. Many blocks add little the
// fuzzer can use once a handful carry state from block to block, while a
// bound of 1 MiB ran about a third as many inputs per second.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "allocation_limit.h"
#include "at3dec/at3dec.h"

namespace {

constexpr uint64_t kMaxOutputBytes = uint64_t{1} << 18;
constexpr std::size_t kHeaderBytes = 44;

void require(bool holds, const char* promise) {
    if (holds) return;
    std::fprintf(stderr, "broken promise: %s\n", promise);
    std::abort();
}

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

// The results a call may give when heap requests were refused during it.
bool out_of_memory_result(int result) {
    return result == AT3DEC_ERR_OUT_OF_MEMORY || result == AT3DEC_ERR_DECODER_REFUSED;
}

// FNV-1a: picks, per input and reproducibly, where heap requests start failing.
uint64_t hash_bytes(const uint8_t* data, std::size_t size) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (std::size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 0x100000001b3ull;
    return h;
}

uint32_t le32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

uint16_t le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// The largest body any decode of this stream can produce, from the container alone.
uint64_t output_bound(const At3decStreamInfo& info) {
    const uint64_t samples_per_block = info.format_tag == AT3DEC_FORMAT_ATRAC3 ? 1024 : 2048;
    const uint64_t blocks = info.data_size / static_cast<uint64_t>(info.block_align);
    return blocks * samples_per_block * static_cast<uint64_t>(info.channels) * 2;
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
    const uint16_t bits = static_cast<uint16_t>(value);
    out[0] = static_cast<unsigned char>(bits & 0xFF);
    out[1] = static_cast<unsigned char>(bits >> 8);
    return out + 2;
}

void store_le32(unsigned char* p, uint32_t value) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(value >> (8 * i));
}

void store_le16(unsigned char* p, uint16_t value) {
    p[0] = static_cast<unsigned char>(value & 0xFF);
    p[1] = static_cast<unsigned char>(value >> 8);
}

// The expected file, decoded block by block through the block functions and
// converted sample by sample, in `file` (whose room is kept from run to run).
// Returns the result of at3dec_open(); *requests receives the heap requests it
// made.
int decode_by_blocks(const At3decStreamInfo& info, std::vector<unsigned char>& file, uint64_t* requests) {
    At3decDecoder* decoder = nullptr;
    fuzz_support::open_allocation_window(UINT64_MAX);
    const int opened = at3dec_open(&info, &decoder);
    *requests = fuzz_support::close_allocation_window().requests;
    if (opened != AT3DEC_OK) {
        require(decoder == nullptr, "a failed at3dec_open leaves no decoder");
        return opened;
    }
    const int samples_per_block = at3dec_samples_per_block(decoder);
    require(at3dec_block_size(decoder) == info.block_align, "at3dec_block_size is the stream's block size");
    require(samples_per_block == (info.format_tag == AT3DEC_FORMAT_ATRAC3 ? 1024 : 2048),
            "samples per block match the format");

    // Room for every block at full length (within the harness's output bound),
    // trimmed below; every byte kept is written, the header last.
    const std::size_t block_size = static_cast<std::size_t>(info.block_align);
    const std::size_t block_count = info.data_size / block_size;
    file.resize(kHeaderBytes +
                block_count * static_cast<std::size_t>(samples_per_block) * static_cast<std::size_t>(info.channels) * 2);
    unsigned char* next = file.data() + kHeaderBytes;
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
    file.resize(static_cast<std::size_t>(next - file.data()));

    const uint32_t rate = static_cast<uint32_t>(info.sample_rate);
    const uint32_t channel_count = static_cast<uint32_t>(info.channels);
    const uint32_t body_size = static_cast<uint32_t>(file.size() - kHeaderBytes);
    unsigned char* header = file.data();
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

// Room for one output file, kept from run to run: asking the heap for up to a
// mebibyte per run would cost more than some decodes.
StreamSink sink_for(std::size_t expected_size) {
    static std::vector<unsigned char> room;
    if (room.size() < expected_size) room.resize(expected_size);
    return StreamSink{room.data(), expected_size, 0, false};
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

// A render of the file's own facts, hostile ones included, chosen by the hash:
// it is accepted, reads exactly its length (up to a cap) and writes as a WAV
// file of the size its header states.
void check_render(At3decFile* file, uint64_t h, int16_t* piece) {
    constexpr uint64_t kCap = 100000;
    At3decRender render;
    at3dec_default_render(&render);
    render.trim = static_cast<int>(h & 1);
    render.loop_mode = static_cast<int>((h >> 1) % 3);
    render.loop_index = static_cast<int>((h >> 3) % 3);
    render.loop_count = 1 + static_cast<int>((h >> 5) % 3);
    render.fade_delay = static_cast<double>((h >> 7) % 50) / 1000.0;
    render.fade_seconds = static_cast<double>((h >> 13) % 50) / 1000.0;
    require(at3dec_file_set_render(file, &render) == AT3DEC_OK, "a render of the file's own facts is accepted");
    const uint64_t rendered = at3dec_file_frames(file);
    const uint64_t wanted = std::min(rendered, kCap);
    uint64_t at = 0;
    while (at < wanted) {
        const std::size_t want = static_cast<std::size_t>(std::min<uint64_t>(3000, wanted - at));
        std::size_t got = 0;
        require(at3dec_file_read_s16(file, piece, want, &got) == AT3DEC_OK && got == want,
                "a render reads its whole length");
        at += got;
    }
    require(at3dec_file_tell(file) == wanted, "a render's position counts rendered frames");
    if (rendered > kCap) return;
    At3decWavOptions options;
    at3dec_default_wav_options(&options);
    options.write_loops = 1;
    options.sample_format = static_cast<int>((h >> 19) & 1);
    uint64_t written = 0;
    require(at3dec_file_write_wav(file, &options,
                                  [](void* opaque, const unsigned char*, size_t size) {
                                      *static_cast<uint64_t*>(opaque) += size;
                                      return 0;
                                  },
                                  &written) == AT3DEC_OK,
            "a render writes as a WAV file");
    require(written >= 44 + rendered * static_cast<uint64_t>(at3dec_file_channels(file)) * 2,
            "the WAV file holds every rendered frame");
}

// The file reader over the same bytes: same result as the whole decode, the
// same samples read through in pieces, and after each seek the samples there.
// *requests receives the heap requests its opening made.
void check_reader(const uint8_t* data, std::size_t size, int result, const unsigned char* wave, std::size_t wave_size,
                  uint64_t h, uint64_t* requests) {
    At3decFile* file = nullptr;
    fuzz_support::open_allocation_window(UINT64_MAX);
    const int opened = at3dec_file_open_memory(data, size, nullptr, &file);
    *requests = fuzz_support::close_allocation_window().requests;
    require(opened == result, "the reader opens what the decode decodes, and fails with the same error");
    if (opened != AT3DEC_OK) {
        require(file == nullptr, "a failed open leaves no reader");
        return;
    }
    const std::size_t channels = static_cast<std::size_t>(at3dec_file_channels(file));
    const unsigned char* body = wave + kHeaderBytes;
    const uint64_t frames = at3dec_file_frames(file);
    require(frames * channels * 2 == wave_size - kHeaderBytes, "the reader's length is the decoded length");
    static int16_t piece[2 * 3000];
    auto matches = [&](uint64_t at, std::size_t count) {
        for (std::size_t i = 0; i < count * channels; ++i) {
            const uint16_t v = static_cast<uint16_t>(piece[i]);
            const unsigned char* expected = body + (at * channels + i) * 2;
            if (expected[0] != (v & 0xFF) || expected[1] != (v >> 8)) return false;
        }
        return true;
    };
    uint64_t at = 0;
    for (std::size_t k = 0;; ++k) {
        const std::size_t want = 1 + static_cast<std::size_t>((h >> (k % 48)) % 2999);
        std::size_t got = 0;
        require(at3dec_file_read_s16(file, piece, want, &got) == AT3DEC_OK, "reading succeeds");
        require(got == std::min<uint64_t>(want, frames - at), "a read is short only at the end");
        if (got == 0) break;
        require(matches(at, got), "the reader reads the decoded samples");
        at += got;
    }
    for (int k = 0; k < 4; ++k) {
        const uint64_t target = (h >> (13 * k)) % (frames + 1);
        require(at3dec_file_seek(file, target) == AT3DEC_OK && at3dec_file_tell(file) == target, "seeking succeeds");
        std::size_t got = 0;
        require(at3dec_file_read_s16(file, piece, 3000, &got) == AT3DEC_OK, "reading after a seek succeeds");
        require(got == std::min<uint64_t>(3000, frames - target) && matches(target, got),
                "after a seek the reader reads the samples at that frame");
    }
    uint64_t first = 0, last = 0, stated = 0;
    for (int i = 0; i < at3dec_file_loop_count(file); ++i)
        require(at3dec_file_loop(file, i, &first, &last) == AT3DEC_OK, "every loop counted can be read");
    at3dec_file_stated_frames(file, &stated);
    at3dec_file_start_offset(file, &first);
    check_render(file, h, piece);
    at3dec_file_close(file);
}

// The ways in to a decode that take memory.
enum class Entry { whole_file, streamed, open_decoder, reader };

// Makes the call once more with heap requests refused from the chosen one on.
void check_out_of_memory(const uint8_t* data, std::size_t size, const At3decStreamInfo& info, Entry entry,
                         uint64_t first_refused, std::size_t expected_size) {
    int result = 0;
    unsigned char* wave = nullptr;
    std::size_t wave_size = 0;
    StreamSink sink = sink_for(expected_size);
    At3decDecoder* decoder = nullptr;
    fuzz_support::open_allocation_window(first_refused);
    switch (entry) {
        case Entry::whole_file:
            result = at3dec_decode_wave(data, size, &wave, &wave_size);
            break;
        case Entry::streamed:
            result = at3dec_decode_wave_stream(data, size, take_stream_output, &sink);
            break;
        case Entry::open_decoder:
            result = at3dec_open(&info, &decoder);
            break;
        case Entry::reader: {
            At3decFile* file = nullptr;
            result = at3dec_file_open_memory(data, size, nullptr, &file);
            require(file == nullptr || result == AT3DEC_OK, "a failed open leaves no reader");
            at3dec_file_close(file);
            break;
        }
    }
    const fuzz_support::AllocationTally tally = fuzz_support::close_allocation_window();
    require(tally.refused > 0, "the same requests are made again");
    require(out_of_memory_result(result), "a refused heap request ends the call as out of memory");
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
    uint64_t requests[4] = {0, 0, 0, 0};  // per Entry, in an unrestricted run
    fuzz_support::open_allocation_window(UINT64_MAX);
    const int result = at3dec_decode_wave(data, size, &wave, &wave_size);
    requests[0] = fuzz_support::close_allocation_window().requests;

    require(documented_decode_result(result), "at3dec_decode_wave gives a documented result");
    require(result != AT3DEC_ERR_OUT_OF_MEMORY, "a bounded decode does not run out of memory");
    if (parsed != AT3DEC_OK) require(result == parsed, "a container failure is the container's error");
    if (result != AT3DEC_OK) require(wave == nullptr && wave_size == 0, "a failed decode hands back no buffer");
    if (result == AT3DEC_OK) check_decoded_file(info, wave, wave_size);

    Entry second = Entry::streamed;
    if (parsed == AT3DEC_OK && (h & 1) != 0) {
        // The same file rebuilt from the block functions.
        second = Entry::open_decoder;
        static std::vector<unsigned char> rebuilt;
        const int opened = decode_by_blocks(info, rebuilt, &requests[2]);
        if (opened != AT3DEC_OK) {
            require(opened == AT3DEC_ERR_DECODER_REFUSED && result == AT3DEC_ERR_DECODER_REFUSED,
                    "at3dec_open refuses exactly what the decode refuses");
        } else if (result == AT3DEC_OK) {
            require(rebuilt.size() == wave_size && std::memcmp(rebuilt.data(), wave, wave_size) == 0,
                    "block-by-block decoding rebuilds the same file");
        } else {
            require(result == AT3DEC_ERR_NOTHING_DECODED && rebuilt.size() == kHeaderBytes,
                    "a stream the decoder accepts fails only when nothing is decoded");
        }
    } else {
        // The same decode, streamed into room for exactly the expected file.
        StreamSink sink = sink_for(wave_size);
        fuzz_support::open_allocation_window(UINT64_MAX);
        const int streamed = at3dec_decode_wave_stream(data, size, take_stream_output, &sink);
        requests[1] = fuzz_support::close_allocation_window().requests;
        require(streamed == result, "the streamed decode gives the same result");
        require(!sink.overflowed && sink.filled == wave_size &&
                    (wave_size == 0 || std::memcmp(sink.room, wave, wave_size) == 0),
                "the streamed decode writes the same bytes");
    }
    const bool read = (h & 4) != 0;
    if (read) check_reader(data, size, result, wave, wave_size, h, &requests[3]);
    at3dec_free(wave);

    // Memory running out at a point chosen by the input's hash, in one of the entries used.
    const Entry entry = (h & 2) != 0 ? (read && (h & 8) != 0 ? Entry::reader : second) : Entry::whole_file;
    const uint64_t made = requests[static_cast<int>(entry)];
    if (made > 0) check_out_of_memory(data, size, info, entry, (h >> 8) % made, wave_size);
    return 0;
}
