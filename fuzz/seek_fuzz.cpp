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
constexpr std::size_t kReadFrames = 300;    // read after each seek
constexpr int kSeeks = 6;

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
    const std::size_t channels = static_cast<std::size_t>(info.channels);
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

    // The long stream: the input up to its data, then the blocks and runs.
    static std::vector<uint8_t> image;
    const std::size_t header = static_cast<std::size_t>(info.data - data);
    image.assign(data, data + header);
    for (std::size_t b = 0; b < coded; ++b) {
        image.insert(image.end(), info.data + b * align, info.data + (b + 1) * align);
        const std::size_t at = image.size();
        image.resize(at + groups[b].idle * align, 0);
        for (std::size_t k = 0; k < groups[b].idle; ++k) image[at + k * align] = 0x60;  // start bit 0, then the end
    }
    store_le32(image.data() + 4, static_cast<uint32_t>(image.size() - 8));
    store_le32(image.data() + header - 4, static_cast<uint32_t>(image.size() - header));
    At3decStreamInfo long_info{};
    if (at3dec_parse_wave(image.data(), image.size(), &long_info) != AT3DEC_OK ||
        long_info.data_size != image.size() - header)
        return -1;  // chunks the input keeps after its data (the fmt among them): not this harness's case

    At3decFile* file = nullptr;
    require(at3dec_file_open_memory(image.data(), image.size(), nullptr, &file) == AT3DEC_OK,
            "the long stream opens");
    require(at3dec_file_frames(file) == frames, "the long stream's length is its blocks' and runs'");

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
    static float piece[2 * kReadFrames];
    for (int k = 0; k < kSeeks; ++k) {
        const uint64_t pick = h >> (7 * k);
        const std::size_t b = static_cast<std::size_t>(pick % coded);
        uint64_t group_start = 0;
        for (std::size_t i = 0; i < b; ++i) group_start += groups[i].coded_frames + groups[i].idle * kFrames;
        const uint64_t group_end = group_start + groups[b].coded_frames + groups[b].idle * kFrames;
        uint64_t target = 0;
        switch (k % 3) {
            case 0: target = (pick >> 3) % frames; break;                                        // anywhere
            case 1: target = group_end - kReadFrames / 2; break;  // across a run's end
            default: target = k == kSeeks - 1 ? frames - 1 : group_start + (pick >> 3) % (group_end - group_start);
        }
        require(at3dec_file_seek(file, target) == AT3DEC_OK && at3dec_file_tell(file) == target, "seeking succeeds");
        std::size_t got = 0;
        require(at3dec_file_read_float(file, piece, kReadFrames, &got) == AT3DEC_OK, "reading after a seek succeeds");
        require(got == std::min<uint64_t>(kReadFrames, frames - target), "a read is short only at the end");
        for (std::size_t i = 0; i < got; ++i)
            for (std::size_t c = 0; c < channels; ++c) {
                const float want = expected(target + i, c);
                require(std::memcmp(&piece[i * channels + c], &want, sizeof want) == 0,
                        "after a seek the reader reads the samples a continuous decode gives there");
            }
    }
    at3dec_file_close(file);
    return 0;
}
