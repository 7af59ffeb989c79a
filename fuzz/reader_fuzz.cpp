// The file reader on arbitrary bytes. Each input takes one of two ways,
// chosen by its hash:
//  - against the whole-file decode of the same bytes: the reader opens what
//    the decode decodes and refuses the rest with the same error, has the
//    decoded length, reads the same samples through in pieces of sizes the
//    input picks, and after seeks to frames picked from the input reads
//    exactly the samples at those frames;
//  - a render of the file's own facts (loops, stated length and start
//    offset, hostile ones included, with trim, loop and fade settings the
//    input picks): it is accepted, reads exactly its length (up to a cap) and
//    writes as a WAV file holding every rendered frame.
// Either way every loop counted can be read, and on some inputs the opening
// is made again with heap requests refused from one the hash picks on: it
// fails with "out of memory" (or "couldn't start the decoder"), leaks
// nothing and leaves no reader. The whole-file decode's own contract is
// decode_fuzz.cpp's, over the same corpus; seeks across checkpoints on long
// streams are seek_fuzz.cpp's. Inputs whose output could exceed
// kMaxOutputBytes are skipped (harness.h).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "at3dec/at3dec.h"
#include "harness.h"

using namespace fuzz_support;

namespace {

constexpr std::size_t kPieceFrames = 3000;
int16_t piece[2 * kPieceFrames];

// The decoded file's body is little-endian 16-bit PCM: on a little-endian
// host the samples read compare with it byte for byte.
bool host_is_little_endian() {
    const uint16_t one = 1;
    unsigned char first = 0;
    std::memcpy(&first, &one, 1);
    return first == 1;
}

// Whether `count` frames of `piece` are the body's frames from `at` on.
bool piece_matches(const unsigned char* body, std::size_t channels, uint64_t at, std::size_t count) {
    const unsigned char* expected = body + at * channels * 2;
    if (host_is_little_endian()) return std::memcmp(piece, expected, count * channels * 2) == 0;
    for (std::size_t i = 0; i < count * channels; ++i)
        if (static_cast<uint16_t>(piece[i]) != le16(expected + 2 * i)) return false;
    return true;
}

// The reader against the whole-file decode of the same bytes.
void check_against_decode(const uint8_t* data, std::size_t size, At3decFile* file, int opened, uint64_t h) {
    unsigned char* wave = nullptr;
    std::size_t wave_size = 0;
    const int result = at3dec_decode_wave(data, size, &wave, &wave_size);
    require(opened == result, "the reader opens what the decode decodes, and fails with the same error");
    if (opened != AT3DEC_OK) return;  // and the decode handed back no buffer (decode_fuzz.cpp checks)
    const std::size_t channels = static_cast<std::size_t>(at3dec_file_channels(file));
    const unsigned char* body = wave + kHeaderBytes;
    const uint64_t frames = at3dec_file_frames(file);
    require(frames * channels * 2 == wave_size - kHeaderBytes, "the reader's length is the decoded length");
    uint64_t at = 0;
    for (std::size_t k = 0;; ++k) {
        const std::size_t want = 1 + static_cast<std::size_t>((h >> (k % 48)) % (kPieceFrames - 1));
        std::size_t got = 0;
        require(at3dec_file_read_s16(file, piece, want, &got) == AT3DEC_OK, "reading succeeds");
        require(got == std::min<uint64_t>(want, frames - at), "a read is short only at the end");
        if (got == 0) break;
        require(piece_matches(body, channels, at, got), "the reader reads the decoded samples");
        at += got;
    }
    for (int k = 0; k < 4; ++k) {
        const uint64_t target = (h >> (13 * k)) % (frames + 1);
        require(at3dec_file_seek(file, target) == AT3DEC_OK && at3dec_file_tell(file) == target, "seeking succeeds");
        std::size_t got = 0;
        require(at3dec_file_read_s16(file, piece, kPieceFrames, &got) == AT3DEC_OK, "reading after a seek succeeds");
        require(got == std::min<uint64_t>(kPieceFrames, frames - target) && piece_matches(body, channels, target, got),
                "after a seek the reader reads the samples at that frame");
    }
    at3dec_free(wave);
}

// A render of the file's own facts, hostile ones included, chosen by the hash:
// it is accepted, reads exactly its length (up to a cap) and writes as a WAV
// file of the size its header states.
void check_render(At3decFile* file, uint64_t h) {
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
        const std::size_t want = static_cast<std::size_t>(std::min<uint64_t>(kPieceFrames, wanted - at));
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    At3decStreamInfo info{};
    if (at3dec_parse_wave(data, size, &info) == AT3DEC_OK && output_bound(info) > kMaxOutputBytes) return -1;
    const uint64_t h = hash_bytes(data, size);

    At3decFile* file = nullptr;
    open_allocation_window(UINT64_MAX);
    const int opened = at3dec_file_open_memory(data, size, nullptr, &file);
    const uint64_t requests = close_allocation_window().requests;
    require((opened == AT3DEC_OK) == (file != nullptr), "a reader exactly when the open succeeds");
    // Bit 2 of the hash picks the way, bit 3 the out-of-memory replay (both
    // as before the reader had a target of its own, so that the committed
    // inputs render and run out of memory as they were chosen to); the other
    // bits pick the reads, seeks and render.
    if ((h & 4) == 0) {
        check_against_decode(data, size, file, opened, h);
    } else if (file != nullptr) {
        check_render(file, h);
    }
    if (file != nullptr) {
        uint64_t first = 0, last = 0, stated = 0;
        for (int i = 0; i < at3dec_file_loop_count(file); ++i)
            require(at3dec_file_loop(file, i, &first, &last) == AT3DEC_OK, "every loop counted can be read");
        at3dec_file_stated_frames(file, &stated);
        at3dec_file_start_offset(file, &first);
        at3dec_file_close(file);
    }

    if ((h & 8) != 0 && requests > 0) {
        At3decFile* refused = nullptr;
        open_allocation_window((h >> 8) % requests);
        const int result = at3dec_file_open_memory(data, size, nullptr, &refused);
        require(refused == nullptr || result == AT3DEC_OK, "a failed open leaves no reader");
        at3dec_file_close(refused);
        require_out_of_memory(result);
    }
    return 0;
}
