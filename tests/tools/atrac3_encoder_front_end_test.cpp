// What the encoder's front end relies on: reading 16-bit PCM WAVE files and
// deriving the frame factor from a block size.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tools/atrac3/atrac3_encoder.h"
#include "tools/atrac3/atrac3_stream_decode.h"
#include "tools/common/riff_builder.h"

using namespace at3dec;

namespace {

// Packs each sample as a little-endian 16-bit word, in order, giving the data chunk body the
// parser should hand back unchanged: {1, -2} becomes 01 00 FE FF.
std::vector<uint8_t> pcm_bytes(const std::vector<int16_t>& samples) {
    std::vector<uint8_t> out;
    for (int16_t s : samples) append_le16(out, static_cast<uint16_t>(s));
    return out;
}

TEST(Atrac3FrontEnd, ReadsPlainAndExtensiblePcm) {
    const std::vector<int16_t> samples = {1, -2, 300, -32768, 32767, 0};
    // The fmt body declares two channels at 48000 Hz, so the six samples are three interleaved
    // frames. The odd-sized LIST chunk ahead of fmt makes the parser step over a chunk it does not
    // use, plus its pad byte, before it finds fmt.
    const std::vector<uint8_t> plain = RiffBuilder()
                                           .chunk("LIST", {1, 2, 3})  // odd size: a pad byte follows
                                           .chunk("fmt ", make_fmt_body(1, 2, 48000, 192000, 4, 16))
                                           .chunk("data", pcm_bytes(samples))
                                           .finish();
    PcmWave wave;
    std::string error;
    ASSERT_TRUE(parse_pcm_wave(plain, wave, error)) << error;
    EXPECT_EQ(wave.channels, 2);
    EXPECT_EQ(wave.sample_rate, 48000u);
    EXPECT_EQ(wave.samples, samples);

    // Extension for the 0xFFFE fmt body: a size of 22, then exactly 22 bytes, namely a 16, a
    // four-byte 4, the sub-format's leading 1 and 14 zero bytes that complete the 16-byte
    // sub-format.
    std::vector<uint8_t> extra;
    append_le16(extra, 22);
    append_le16(extra, 16);
    append_le32_bytes(extra, 4);
    append_le16(extra, 1);  // sub-format: integer PCM
    for (int k = 0; k < 14; ++k) extra.push_back(0);
    // With tag 0xFFFE the parser can accept the body only through its sub-format, and it must
    // still take the channel count and samples from it: one channel, three samples.
    const std::vector<uint8_t> extensible = RiffBuilder()
                                                .chunk("fmt ", make_fmt_body(0xFFFE, 1, 44100, 88200, 2, 16, extra))
                                                .chunk("data", pcm_bytes({5, 6, 7}))
                                                .finish();
    PcmWave mono;
    ASSERT_TRUE(parse_pcm_wave(extensible, mono, error)) << error;
    EXPECT_EQ(mono.channels, 1);
    EXPECT_EQ(mono.samples, (std::vector<int16_t>{5, 6, 7}));
}

// Every case must return false and also leave a non-empty message. "data first" has valid chunks
// in the wrong order, so the parser must meet fmt before data. "short fmt" gives only a 4-byte fmt
// body.
TEST(Atrac3FrontEnd, RefusesWhatItCannotEncode) {
    const struct {
        std::string name;
        std::vector<uint8_t> image;
    } cases[] = {
        {"not riff", {'R', 'I', 'F', 'X', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}},
        {"8-bit", RiffBuilder().chunk("fmt ", make_fmt_body(1, 1, 8000, 8000, 1, 8)).chunk("data", {1, 2}).finish()},
        {"float", RiffBuilder().chunk("fmt ", make_fmt_body(3, 1, 8000, 32000, 4, 32)).chunk("data", {}).finish()},
        {"six channels",
         RiffBuilder().chunk("fmt ", make_fmt_body(1, 6, 8000, 96000, 12, 16)).chunk("data", {}).finish()},
        {"no data", RiffBuilder().chunk("fmt ", make_fmt_body(1, 1, 8000, 16000, 2, 16)).finish()},
        {"data first", RiffBuilder().chunk("data", {0, 0}).chunk("fmt ", make_fmt_body(1, 1, 8000, 16000, 2, 16)).finish()},
        {"short fmt", RiffBuilder().chunk("fmt ", {1, 0, 1, 0}).chunk("data", {0, 0}).finish()},
    };
    for (const auto& c : cases) {
        PcmWave wave;
        std::string error;
        EXPECT_FALSE(parse_pcm_wave(c.image, wave, error)) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
    }
}

// The data header claims 1000 bytes but only 10 follow. With two 16-bit channels a frame is 4
// bytes, so the parser keeps two whole frames, {1, 2, 3, 4}, and drops the half frame holding 5.
TEST(Atrac3FrontEnd, TruncatedDataKeepsWholeFrames) {
    std::vector<uint8_t> image = RiffBuilder()
                                     .chunk("fmt ", make_fmt_body(1, 2, 44100, 176400, 4, 16))
                                     .chunk_raw("data", 1000, pcm_bytes({1, 2, 3, 4, 5}), false)
                                     .finish();
    PcmWave wave;
    std::string error;
    ASSERT_TRUE(parse_pcm_wave(image, wave, error)) << error;
    EXPECT_EQ(wave.samples, (std::vector<int16_t>{1, 2, 3, 4}));
}

// 608 is two times 304 and 288 is three times 96, giving factors 2 and 3. A factor of 0 marks a
// layout that is refused: here a size with no match (200), three channels, or a zero size.
TEST(Atrac3FrontEnd, FrameFactorFromBlockSize) {
    const struct {
        int channels, block_align, frame_factor;
    } cases[] = {{1, 96, 1},  {1, 152, 1}, {1, 192, 1}, {2, 192, 1},  {2, 304, 1}, {2, 384, 1},
                 {2, 608, 2}, {1, 288, 3}, {2, 200, 0}, {3, 576, 0}, {2, 0, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(atrac3_frame_factor_for(c.channels, c.block_align), c.frame_factor)
            << c.channels << " channels, " << c.block_align << " bytes";
    // Whatever the factor, the decoder accepts the layout the encoder declares.
    for (const auto& c : cases) {
        if (c.frame_factor == 0) continue;
        Atrac3EncoderSettings settings;
        settings.channels = c.channels;
        settings.block_align = c.block_align;
        // Even with no input samples, the blocks the encoder makes must open a decoder with the
        // layout it declares and decode without a failed block.
        const Atrac3DecodedStream decoded =
            atrac3_decode_described_blocks(atrac3_encoder_layout(settings), atrac3_encode_blocks(settings, {}));
        EXPECT_TRUE(decoded.created) << c.block_align;
        EXPECT_EQ(decoded.failed_blocks, 0);
    }
}

}  // namespace
