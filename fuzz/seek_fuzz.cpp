// The file reader's seeks across checkpoints, on ATRAC3+ streams of hundreds
// of blocks, at the cost of a few dozen block decodes per input:
//  - the input's first coded blocks (at most kCodedBlocks) are decoded one by
//    one through at3dec_open()/at3dec_decode_block();
//  - a long stream is made of them with a run of idle blocks after each (a
//    block that ends at once: it decodes to 2048 frames of silence and leaves
//    every value and the synthesis as they were), so it reads, frame for
//    frame, as those blocks' samples with silence between;
//  - a reader over the long stream must open with that length and, after
//    each seek (to frames the input picks: anywhere, in a run, at the end of
//    one, at the last frame), read exactly those samples.
// The runs span several checkpoints, so the warm-up blocks of a seek lie
// checkpoints before its target. A broken promise aborts.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "at3dec/at3dec.h"
#include "harness.h"

using namespace fuzz_support;

namespace {

constexpr std::size_t kCodedBlocks = 8;
constexpr std::size_t kFrames = 2048;       // per ATRAC3+ block
constexpr std::size_t kShortestRun = 100;   // idle blocks after a coded block:
constexpr std::size_t kRunSpread = 156;     // 100 to 255, checkpoints are 128 blocks apart or more

// What the long stream holds, block group by block group: a coded block's
// samples (when it decodes), then `idle` blocks of silence.
struct Group {
    std::size_t coded_frames;  // 0 or kFrames
    std::size_t idle;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    At3decStreamInfo info{};
    if (at3dec_parse_wave(data, size, &info) != AT3DEC_OK || info.format_tag != AT3DEC_FORMAT_ATRAC3P) return -1;
    if (!at3dec_supports(AT3DEC_FORMAT_ATRAC3P) || info.block_align > 4096) return -1;
    const std::size_t align = static_cast<std::size_t>(info.block_align);
    const std::size_t coded = std::min<std::size_t>(info.data_size / align, kCodedBlocks);
    if (coded == 0) return -1;
    const uint64_t h = hash_bytes(data, size);

    // The coded blocks, decoded in order.
    static float samples[kCodedBlocks][2][kFrames];
    Group groups[kCodedBlocks];
    At3decDecoder* decoder = nullptr;
    if (at3dec_open(&info, &decoder) != AT3DEC_OK) return 0;
    uint64_t frames = 0;
    for (std::size_t b = 0; b < coded; ++b) {
        float* const out[2] = {samples[b][0], samples[b][1]};
        int yielded = 0;
        at3dec_decode_block(decoder, info.data + b * align, align, out, &yielded);
        require(yielded == 0 || yielded == static_cast<int>(kFrames), "a block yields a whole block or nothing");
        const std::size_t run = kShortestRun + static_cast<std::size_t>((h >> (8 * b)) % kRunSpread);
        groups[b] = Group{static_cast<std::size_t>(yielded), run};
        frames += groups[b].coded_frames + groups[b].idle * kFrames;
    }
    at3dec_close(decoder);

    // The runs: blocks that start with bit 0 and then end.
    static std::vector<uint8_t> idle;
    idle.assign(align, 0);
    idle[0] = 0x60;
    At3decFile* file = open_long_stream(
        data, info, coded, [&](std::size_t) { return idle.data(); }, [&](std::size_t b) { return groups[b].idle; },
        frames);
    if (file == nullptr) return -1;

    // The frame the long stream holds at `at`, channel c.
    auto expected = [&](uint64_t at, std::size_t c) {
        for (std::size_t b = 0; b < coded; ++b) {
            if (at < groups[b].coded_frames) return samples[b][c][at];
            at -= groups[b].coded_frames;
            if (at < groups[b].idle * kFrames) return 0.0f;
            at -= groups[b].idle * kFrames;
        }
        require(false, "a frame within the stream");
        return 0.0f;
    };
    check_seeks(file, h, coded, [&](std::size_t g) { return groups[g].coded_frames + groups[g].idle * kFrames; }, expected);
    at3dec_file_close(file);
    return 0;
}
