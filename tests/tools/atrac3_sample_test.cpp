// The shipped sample: it decodes without a failed block and sounds like the
// signal it was made from.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/atrac3/atrac3_encoder.h"
#include "tools/atrac3/atrac3_sample_signal.h"
#include "tools/atrac3/atrac3_stream_decode.h"

using namespace at3dec;

namespace {

// Reads four bytes at at as a little-endian 32-bit value. Callers stay in range because the file
// is checked to hold at least 60 bytes before either read at 16 or 56.
uint32_t le32(const std::vector<uint8_t>& b, std::size_t at) {
    return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
           static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

TEST(Atrac3Sample, DecodesToTheSignalItWasMadeFrom) {
    const std::string path = std::string(AT3DEC_SOURCE_DIR) + "/samples/two_tone_stereo.at3.wav";
    std::ifstream f(path, std::ios::binary);
    ASSERT_TRUE(f.good()) << path;
    const std::vector<uint8_t> image((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    ASSERT_LT(image.size(), 200u * 1024u);

    // The file as our writer lays it out: a 32-byte fmt body, then the data chunk.
    ASSERT_GE(image.size(), 60u);
    ASSERT_EQ(std::string(image.begin() + 12, image.begin() + 16), "fmt ");
    // A 32-byte fmt body fixes every later offset: 12 bytes of RIFF header, plus 8 of chunk
    // header, plus 32, put the data chunk header at 52 and its first block at 60.
    ASSERT_EQ(le32(image, 16), 32u);
    EXPECT_EQ(image[20] | image[21] << 8, 0x270);
    Atrac3StreamLayout layout;
    layout.channels = image[22] | image[23] << 8;
    layout.block_align = image[32] | image[33] << 8;
    layout.joint_stereo = (image[44] | image[45] << 8) != 0;
    layout.frame_factor = image[48] | image[49] << 8;
    EXPECT_EQ(layout.channels, 2);
    ASSERT_EQ(std::string(image.begin() + 52, image.begin() + 56), "data");
    const std::size_t size = le32(image, 56);
    // The data size plus 60 must equal the file size exactly, so nothing follows the data chunk.
    ASSERT_EQ(size + 60, image.size());
    std::vector<std::vector<uint8_t>> blocks;
    // Cuts the data into whole blocks of block_align bytes; a trailing partial block would be
    // dropped.
    for (std::size_t at = 60; at + static_cast<std::size_t>(layout.block_align) <= image.size();
         at += static_cast<std::size_t>(layout.block_align))
        blocks.emplace_back(image.begin() + static_cast<long>(at),
                            image.begin() + static_cast<long>(at) + layout.block_align);

    const Atrac3DecodedStream decoded = atrac3_decode_blocks(layout, blocks);
    ASSERT_TRUE(decoded.created);
    EXPECT_EQ(decoded.failed_blocks, 0);
    const std::vector<int16_t> pcm = atrac3_sample_signal();
    // The decoded channel must cover the signal shifted by the encoder delay, so the index t +
    // ATRAC3_ENCODER_DELAY below stays in range.
    ASSERT_GE(decoded.channels[0].size(), ATRAC3_SAMPLE_FRAMES + static_cast<std::size_t>(ATRAC3_ENCODER_DELAY));
    for (int c = 0; c < 2; ++c) {
        double signal = 0.0, noise = 0.0;
        for (std::size_t t = 0; t < static_cast<std::size_t>(ATRAC3_SAMPLE_FRAMES); ++t) {
            // The source is interleaved stereo, with sample t of channel c at 2t + c. It is scaled
            // by 1/32768 before being compared with the float output.
            const double x = pcm[2 * t + static_cast<std::size_t>(c)] / 32768.0;
            const double e = decoded.channels[static_cast<std::size_t>(c)][t + ATRAC3_ENCODER_DELAY] - x;
            signal += x * x;
            noise += e * e;
        }
        // A signal-to-noise ratio above 28 dB means the error energy stays below about 1/631 of
        // the signal energy.
        EXPECT_GT(10.0 * std::log10(signal / noise), 28.0) << "channel " << c;
    }
}

}  // namespace
