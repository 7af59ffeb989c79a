// What the fuzz targets share: the way a broken promise is reported, the
// per-input hash that picks each input's checks, byte helpers, the bound on
// the output the whole-file targets let an input produce, and the check of a
// call made with heap requests refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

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

}  // namespace fuzz_support
