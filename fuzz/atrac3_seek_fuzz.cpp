// The file reader's ATRAC3 seeks across runs of damaged blocks, at the cost
// of a few dozen block decodes per input:
//  - the input's first coded blocks (at most kCodedBlocks) are each followed
//    by a run of 100 to 255 copies of a damaged block: all zeros (it fails at
//    once and leaves the decoder as it was), or the coded block with its
//    second unit broken, or with its joint-stereo padding or second unit
//    broken after the mixing parameters (those fail part way, and leave
//    state the next good block starts from);
//  - the samples a continuous decode gives are worked out through
//    at3dec_open()/at3dec_decode_block() on the coded blocks with each run
//    cut to three copies (every copy of a damaged block reads as silence,
//    and from the second copy on a copy leaves the state as it found it);
//  - a reader over the long stream must open with that length and count of
//    damaged blocks and, after each seek (to frames the input picks:
//    anywhere, across a run's end, at the last frame), read exactly those
//    samples.
// The runs span checkpoints, so a seek after a run finds the blocks its
// state comes from checkpoints back. A broken promise aborts.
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
constexpr std::size_t kFrames = 1024;       // per ATRAC3 block
constexpr std::size_t kShortestRun = 100;   // damaged blocks after a coded block:
constexpr std::size_t kRunSpread = 156;     // 100 to 255, checkpoints are 128 blocks apart
constexpr std::size_t kCopiesDecoded = 3;   // of a run, for the continuous decode

// A damaged copy of a coded block, of the kind `kind` picks.
void damage(uint8_t* block, std::size_t align, unsigned kind) {
    switch (kind % 4) {
        case 0: std::memset(block, 0, align); break;  // the first unit's id is wrong
        case 1: block[align / 2] = 0; break;          // stereo: the second unit's id is wrong
        case 2: block[align - 1] = block[align - 2] = 0; break;  // joint stereo: parameters, then a wrong id
        default:  // joint stereo: a first unit of nothing, then nothing but padding
            std::memset(block, 0xF8, align);
            block[0] = 0xA0;
            block[1] = block[2] = 0;
    }
}

// Whether a block fails: its bytes alone decide, so one decoder answers for all.
bool fails(At3decDecoder* probe, const At3decStreamInfo& info, const uint8_t* block) {
    static float scratch[2][kFrames];
    float* const out[2] = {scratch[0], scratch[1]};
    int yielded = 0;
    return at3dec_decode_block(probe, block, static_cast<size_t>(info.block_align), out, &yielded) ==
           AT3DEC_ERR_BAD_BLOCK;
}

// What the long stream holds, block group by block group: a coded block's
// samples, then `run` blocks of silence.
struct Group {
    std::size_t run;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    At3decStreamInfo info{};
    if (at3dec_parse_wave(data, size, &info) != AT3DEC_OK || info.format_tag != AT3DEC_FORMAT_ATRAC3) return -1;
    if (info.block_align > 4096) return -1;
    const std::size_t align = static_cast<std::size_t>(info.block_align);
    const std::size_t coded = std::min<std::size_t>(info.data_size / align, kCodedBlocks);
    if (coded == 0) return -1;
    const uint64_t h = hash_bytes(data, size);

    // The damaged copies: each must fail (a copy that decodes becomes zeros).
    static std::vector<uint8_t> damaged;
    damaged.assign(info.data, info.data + coded * align);
    At3decDecoder* probe = nullptr;
    if (at3dec_open(&info, &probe) != AT3DEC_OK) return 0;
    for (std::size_t b = 0; b < coded; ++b) {
        uint8_t* block = damaged.data() + b * align;
        damage(block, align, static_cast<unsigned>(h >> (8 * b + 3)));
        if (!fails(probe, info, block)) std::memset(block, 0, align);
    }
    at3dec_close(probe);

    // The continuous decode: each coded block, then its run cut short.
    static float samples[kCodedBlocks][2][kFrames];
    static float scratch[2][kFrames];
    Group groups[kCodedBlocks];
    At3decDecoder* decoder = nullptr;
    if (at3dec_open(&info, &decoder) != AT3DEC_OK) return 0;
    uint64_t frames = 0, damaged_blocks = 0;
    for (std::size_t b = 0; b < coded; ++b) {
        float* const out[2] = {samples[b][0], samples[b][1]};
        int yielded = 0;
        damaged_blocks += at3dec_decode_block(decoder, info.data + b * align, align, out, &yielded) != AT3DEC_OK;
        require(yielded == static_cast<int>(kFrames), "an ATRAC3 block always yields a whole block");
        groups[b].run = kShortestRun + static_cast<std::size_t>((h >> (8 * b)) % kRunSpread);
        float* const dropped[2] = {scratch[0], scratch[1]};
        for (std::size_t k = 0; k < kCopiesDecoded; ++k)
            require(at3dec_decode_block(decoder, damaged.data() + b * align, align, dropped, &yielded) ==
                        AT3DEC_ERR_BAD_BLOCK,
                    "a damaged copy fails wherever it stands");
        frames += (1 + groups[b].run) * kFrames;
        damaged_blocks += groups[b].run;
    }
    at3dec_close(decoder);

    At3decFile* file = open_long_stream(
        data, info, coded, [&](std::size_t b) { return damaged.data() + b * align; },
        [&](std::size_t b) { return groups[b].run; }, frames);
    if (file == nullptr) return -1;
    require(at3dec_file_damaged_blocks(file) == damaged_blocks, "opening counts every damaged block");

    // The frame the long stream holds at `at`, channel c.
    auto expected = [&](uint64_t at, std::size_t c) {
        const std::size_t b = static_cast<std::size_t>(at / kFrames);
        std::size_t first = 0;
        for (std::size_t g = 0; g < coded; first += 1 + groups[g].run, ++g)
            if (b == first) return samples[g][c][at % kFrames];
        return 0.0f;
    };
    check_seeks(file, h, coded, [&](std::size_t g) { return (1 + groups[g].run) * kFrames; }, expected);
    at3dec_file_close(file);
    return 0;
}
