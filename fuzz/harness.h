// What the fuzz targets share: the way a broken promise is reported, the
// per-input hash that picks each input's checks, byte helpers, the bound on
// the output the whole-file targets let an input produce, and the check of a
// call made with heap requests refused.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "allocation_limit.h"
#include "at3dec/at3dec.h"

namespace fuzz_support {

constexpr std::size_t kHeaderBytes = 44;  // of a decoded 16-bit PCM file

// Inputs whose output could exceed this (128 KiB) are skipped: a few bytes of
// header with a tiny block size would otherwise decode to megabytes, and the
// program's tests cover large outputs. The bound still leaves at least 16
// blocks in every layout (32 to 64 in ATRAC3), where the state a block hands
// on lasts a block or two; it passes the reader's forward reach and short
// warm-up run, so seeks decode warm-up blocks from their own parse state; and
// it is twice the whole-file decode's output piece, so a streamed decode hands
// over full pieces. Checkpoints, 128 blocks or more apart, are seek_fuzz's.
// A bound of 256 KiB ran about half as many inputs per second in the
// sanitizer build, where larger buffers come from fresh pages every time.
constexpr uint64_t kMaxOutputBytes = uint64_t{1} << 17;

// A broken promise aborts, so the fuzzer reports it as a crash.
inline void require(bool holds, const char* promise) {
    if (holds) return;
    std::fprintf(stderr, "broken promise: %s\n", promise);
    std::abort();
}

// FNV-1a: picks, per input and reproducibly, which checks run and where heap
// requests start failing.
inline uint64_t hash_bytes(const uint8_t* data, std::size_t size) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (std::size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 0x100000001b3ull;
    return h;
}

inline uint32_t le32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

inline uint16_t le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

inline void store_le32(unsigned char* p, uint32_t value) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(value >> (8 * i));
}

inline void store_le16(unsigned char* p, uint16_t value) {
    p[0] = static_cast<unsigned char>(value & 0xFF);
    p[1] = static_cast<unsigned char>(value >> 8);
}

// The largest body any decode of this stream can produce, from the container alone.
inline uint64_t output_bound(const At3decStreamInfo& info) {
    const uint64_t samples_per_block = info.format_tag == AT3DEC_FORMAT_ATRAC3 ? 1024 : 2048;
    const uint64_t blocks = info.data_size / static_cast<uint64_t>(info.block_align);
    return blocks * samples_per_block * static_cast<uint64_t>(info.channels) * 2;
}

// Closes the window of a call made with heap requests refused from some point
// on, and checks that the call made them again and failed for want of memory
// ("couldn't start the decoder" when the decoder's own set-up was refused).
inline void require_out_of_memory(int result) {
    const AllocationTally tally = close_allocation_window();
    require(tally.refused > 0, "the same requests are made again");
    require(result == AT3DEC_ERR_OUT_OF_MEMORY || result == AT3DEC_ERR_DECODER_REFUSED,
            "a refused heap request ends the call as out of memory");
}

// The long-stream targets' stream: the input's bytes up to its data, then
// each of its first `coded` blocks followed by run_length(b) copies of the
// block run_block(b) points to. Opens a reader over it, which must open with
// `frames` frames. Null when the input keeps chunks after its data (the fmt
// among them): not these targets' case.
template <typename RunBlock, typename RunLength>
At3decFile* open_long_stream(const uint8_t* data, const At3decStreamInfo& info, std::size_t coded,
                             RunBlock run_block, RunLength run_length, uint64_t frames) {
    static std::vector<uint8_t> image;
    const std::size_t align = static_cast<std::size_t>(info.block_align);
    const std::size_t header = static_cast<std::size_t>(info.data - data);
    image.assign(data, data + header);
    for (std::size_t b = 0; b < coded; ++b) {
        image.insert(image.end(), info.data + b * align, info.data + (b + 1) * align);
        const uint8_t* run = run_block(b);
        for (std::size_t k = 0; k < run_length(b); ++k) image.insert(image.end(), run, run + align);
    }
    store_le32(image.data() + 4, static_cast<uint32_t>(image.size() - 8));
    store_le32(image.data() + header - 4, static_cast<uint32_t>(image.size() - header));
    At3decStreamInfo long_info{};
    if (at3dec_parse_wave(image.data(), image.size(), &long_info) != AT3DEC_OK ||
        long_info.data_size != image.size() - header)
        return nullptr;
    At3decFile* file = nullptr;
    require(at3dec_file_open_memory(image.data(), image.size(), nullptr, &file) == AT3DEC_OK,
            "the long stream opens");
    require(at3dec_file_frames(file) == frames, "the long stream's length is its blocks' and runs'");
    return file;
}

// The seek checks of the long-stream targets: seeks a reader over a stream
// of `groups` groups of blocks (group g holds group_frames(g) frames) to
// frames the input's hash picks (anywhere, across a group's end, within a
// group, the last frame), and requires each read after a seek to give
// exactly what expected(frame, channel) says a continuous decode gives.
constexpr std::size_t kSeekReadFrames = 300;
constexpr int kSeeks = 6;

template <typename GroupFrames, typename Expected>
void check_seeks(At3decFile* file, uint64_t h, std::size_t groups, GroupFrames group_frames, Expected expected) {
    const uint64_t frames = at3dec_file_frames(file);
    const std::size_t channels = static_cast<std::size_t>(at3dec_file_channels(file));
    static float piece[2 * kSeekReadFrames];
    for (int k = 0; k < kSeeks; ++k) {
        const uint64_t pick = h >> (7 * k);
        const std::size_t b = static_cast<std::size_t>(pick % groups);
        uint64_t group_start = 0;
        for (std::size_t i = 0; i < b; ++i) group_start += group_frames(i);
        const uint64_t group_end = group_start + group_frames(b);
        uint64_t target = 0;
        switch (k % 3) {
            case 0: target = (pick >> 3) % frames; break;            // anywhere
            case 1: target = group_end - kSeekReadFrames / 2; break;  // across a group's end
            default: target = k == kSeeks - 1 ? frames - 1 : group_start + (pick >> 3) % (group_end - group_start);
        }
        require(at3dec_file_seek(file, target) == AT3DEC_OK && at3dec_file_tell(file) == target, "seeking succeeds");
        std::size_t got = 0;
        require(at3dec_file_read_float(file, piece, kSeekReadFrames, &got) == AT3DEC_OK,
                "reading after a seek succeeds");
        require(got == std::min<uint64_t>(kSeekReadFrames, frames - target), "a read is short only at the end");
        for (std::size_t i = 0; i < got; ++i)
            for (std::size_t c = 0; c < channels; ++c) {
                const float want = expected(target + i, c);
                require(std::memcmp(&piece[i * channels + c], &want, sizeof want) == 0,
                        "after a seek the reader reads the samples a continuous decode gives there");
            }
    }
}

}  // namespace fuzz_support
