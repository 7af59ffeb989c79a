/*
 * Feeds ATRAC3 blocks through atrac3_create, atrac3_decode_block and atrac3_destroy, collecting
 * each block's result code and appending its float output per channel.
 * atrac3_decode_described_blocks first turns block descriptions into bytes with the writer, so
 * tests can check written streams against the decoder.
 */
#include "dsp/kernels.h"
#include "tools/atrac3/atrac3_stream_decode.h"

#include "atrac3/atrac3.h"
#include "tools/common/riff_builder.h"

namespace at3dec {

std::vector<uint8_t> atrac3_layout_extradata(const Atrac3StreamLayout& layout) {
    std::vector<uint8_t> extra = make_atrac3_fmt_extra(layout.joint_stereo, static_cast<uint16_t>(layout.frame_factor));
    // make_atrac3_fmt_extra starts with the 2-byte extra-size field. Dropping it leaves the codec
    // bytes that atrac3_create expects.
    return std::vector<uint8_t>(extra.begin() + 2, extra.end());  // without the extra-size field
}

Atrac3DecodedStream atrac3_decode_blocks(const Atrac3StreamLayout& layout,
                                         const std::vector<std::vector<uint8_t>>& blocks) {
    Atrac3DecodedStream result;
    const std::vector<uint8_t> extra = atrac3_layout_extradata(layout);
    int block_align = layout.block_align;
    Atrac3Decoder* decoder = atrac3_create(layout.channels, block_align, extra.data(), static_cast<int>(extra.size()),
                                           default_dsp_kernels(), Log{});
    // When the decoder refuses the layout, the result keeps created false and has no channel
    // vectors.
    if (decoder == nullptr) return result;
    result.created = true;
    result.channels.assign(static_cast<std::size_t>(layout.channels), {});
    // Two 4096-sample buffers hold one block's output. The right buffer is only read when the
    // layout has two channels.
    std::vector<float> left(4096), right(4096);
    float* out[2] = {left.data(), right.data()};
    for (const std::vector<uint8_t>& block : blocks) {
        int samples = 0;
        const int r = atrac3_decode_block(decoder, out, samples, block.data(), static_cast<int>(block.size()));
        result.block_results.push_back(r);
        if (r < 0) ++result.failed_blocks;
        // Samples are appended as far as the call reports in samples, even when r is negative.
        // Channel lengths therefore follow the reported counts, not the block count.
        for (int c = 0; c < layout.channels; ++c)
            result.channels[static_cast<std::size_t>(c)].insert(result.channels[static_cast<std::size_t>(c)].end(),
                                                                 out[c], out[c] + samples);
    }
    atrac3_destroy(decoder);
    return result;
}

Atrac3DecodedStream atrac3_decode_described_blocks(const Atrac3StreamLayout& layout, const std::vector<Atrac3BlockDesc>& frames) {
    std::vector<std::vector<uint8_t>> blocks;
    // Any exception from atrac3_write_block propagates, and nothing is decoded.
    for (const Atrac3BlockDesc& f : frames) blocks.push_back(atrac3_write_block(layout, f));
    return atrac3_decode_blocks(layout, blocks);
}

}  // namespace at3dec
