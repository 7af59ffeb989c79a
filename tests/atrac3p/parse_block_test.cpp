// The read-only block pass must predict, block for block, the samples a real
// decode yields, on writer-made streams with every kind of damage: bit flips,
// blocks cut short (zero tails), bad start bits.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "atrac3p/atrac3p.h"
#include "tools/atrac3p/atrac3p_encoder.h"
#include "tools/atrac3p/atrac3p_stream_writer.h"
#include "tools/common/random_signal.h"
#include "dsp/kernels.h"

using namespace at3dec;

namespace {

// Every pooled block, both decoders and the slicing in blocks_of use this one size.
constexpr int kBlockAlign = 512;

struct DecoderDeleter {
    void operator()(Atrac3pDecoder* decoder) const { atrac3p_destroy(decoder); }
};
using DecoderPtr = std::unique_ptr<Atrac3pDecoder, DecoderDeleter>;

// The returned pointer can be empty; each caller asserts it before use.
DecoderPtr make_decoder(int channels) {
    int block_align = kBlockAlign;
    return DecoderPtr(atrac3p_create(static_cast<unsigned>(channels), block_align, default_dsp_kernels(), Log{}));
}

// Reads a little-endian 32-bit value; the top byte is widened to uint32_t before the 24-bit shift.
// For example, bytes 00 02 00 00 give 512.
uint32_t le32(const std::vector<uint8_t>& v, std::size_t at) {
    return v[at] | (v[at + 1] << 8) | (v[at + 2] << 16) | (uint32_t{v[at + 3]} << 24);
}

// The blocks of a file our writers made (plain chunk layout, data last).
std::vector<std::vector<uint8_t>> blocks_of(const std::vector<uint8_t>& file) {
    // Skips the 12-byte file header, then walks chunks of a 4-byte id, a 4-byte size and a body
    // until "data", which is cut into whole blocks. With no data chunk the result is empty.
    std::vector<std::vector<uint8_t>> blocks;
    std::size_t offset = 12;
    while (offset + 8 <= file.size()) {
        const uint32_t size = le32(file, offset + 4);
        if (std::memcmp(file.data() + offset, "data", 4) == 0) {
            // Only whole blocks are taken; a data size of 1300 yields two blocks, and the last 276
            // bytes are dropped.
            for (std::size_t b = 0; (b + 1) * kBlockAlign <= size; ++b) {
                const auto first = file.begin() + static_cast<std::ptrdiff_t>(offset + 8 + b * kBlockAlign);
                blocks.emplace_back(first, first + kBlockAlign);
            }
            break;
        }
        // An odd-sized body carries one pad byte: a size of 17 advances 8 + 17 + 1 = 26 bytes.
        offset += 8 + size + (size & 1);
    }
    return blocks;
}

// Every block the writers give for this channel count: coded units, tones,
// gain points, steep windows, stereo flags, and an encoded noise signal.
std::vector<std::vector<uint8_t>> block_pool(int channels) {
    std::vector<std::vector<uint8_t>> pool;
    // Seed files are picked by this name prefix, so only streams of the requested channel count
    // join the pool.
    const std::string prefix = channels == 1 ? "mono_" : "stereo_";
    for (const auto& [name, file] : atrac3p_seed_files()) {
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        for (auto& block : blocks_of(file)) pool.push_back(std::move(block));
    }
    Atrac3pEncoderSettings settings;
    settings.channels = channels;
    settings.block_align = kBlockAlign;
    settings.word_length = 3;
    // Six blocks' worth of interleaved frames (channels * 2048 * 6 samples) from a fixed seed, so
    // the pool is the same on every run.
    const std::vector<int16_t> pcm = random_pcm16(static_cast<std::size_t>(channels) * 2048 * 6, 17, 12000.0f);
    std::string error;
    const auto encoded = atrac3p_encode_wave(settings, pcm, &error);
    EXPECT_FALSE(encoded.empty()) << error;
    for (auto& block : blocks_of(encoded)) pool.push_back(std::move(block));
    return pool;
}

enum class Damage { none, bit_flips, dense_bit_flips, zero_tail, start_bit };

// The block is taken by value, so damage lands on a copy and the pool stays clean.
std::vector<uint8_t> damaged(std::vector<uint8_t> block, Damage damage, std::mt19937& random) {
    std::uniform_int_distribution<int> byte(0, kBlockAlign - 1);
    switch (damage) {
        case Damage::none: break;
        case Damage::bit_flips:
            for (int k = 0; k < 2; ++k) block[byte(random)] ^= static_cast<uint8_t>(1u << (random() % 8));
            break;
        case Damage::dense_bit_flips:
            for (int k = 0; k < 40; ++k) block[byte(random)] ^= static_cast<uint8_t>(1u << (random() % 8));
            break;
        // The zeroing starts at a random offset; an offset of 0 blanks the whole block.
        case Damage::zero_tail: std::fill(block.begin() + byte(random), block.end(), 0); break;
        // Sets the top bit of the first byte, the start bit, which must be 0;
        // ShortAndMissingBlocksYieldNothing shows the parse rejecting it.
        case Damage::start_bit: block[0] |= 0x80; break;
    }
    return block;
}

// Two decoders see the same 300 blocks: `counter` only parses, `decoder` fully decodes. The
// predicted sample count must match the decoded one on every block, so whatever state either keeps
// between blocks must evolve alike, including after failures.
TEST(ParseBlock, PredictsTheSamplesOfEveryBlockOfDamagedStreams) {
    for (int channels : {1, 2}) {
        const auto pool = block_pool(channels);
        ASSERT_GT(pool.size(), 10u);
        for (unsigned seed = 1; seed <= 6; ++seed) {
            std::mt19937 random(seed * 7919 + static_cast<unsigned>(channels));
            DecoderPtr decoder = make_decoder(channels);
            DecoderPtr counter = make_decoder(channels);
            ASSERT_TRUE(decoder && counter);
            std::vector<float> rows(2 * 2048);
            float* out[2] = {rows.data(), rows.data() + 2048};
            int yielded_blocks = 0, failed_blocks = 0;
            for (int b = 0; b < 300; ++b) {
                const auto& clean = pool[random() % pool.size()];
                // Damage drawn per block: state left by failed blocks meets clean ones and vice versa.
                const Damage damage = static_cast<Damage>(random() % 5);
                const auto block = damaged(clean, damage, random);
                const int predicted = atrac3p_parse_block(counter.get(), block.data(), kBlockAlign);
                // Starting at -1 means a decode that never sets `samples` can only pass if the
                // parse also returned -1.
                int samples = -1;
                // The return value is ignored; only the sample count is compared with the
                // prediction.
                atrac3p_decode_block(decoder.get(), out, samples, block.data(), kBlockAlign);
                ASSERT_EQ(predicted, samples) << "channels " << channels << ", seed " << seed << ", block " << b;
                (samples > 0 ? yielded_blocks : failed_blocks) += 1;
            }
            // The streams exercise both outcomes.
            EXPECT_GT(yielded_blocks, 50) << seed;
            EXPECT_GT(failed_blocks, 50) << seed;
        }
    }
}

TEST(ParseBlock, ShortAndMissingBlocksYieldNothing) {
    DecoderPtr counter = make_decoder(2);
    ASSERT_TRUE(counter);
    const uint8_t end_only[1] = {0x60};  // start bit 0, then the end kind
    // A one-byte block holding just the end kind still yields a full 2048 samples.
    EXPECT_EQ(atrac3p_parse_block(counter.get(), end_only, 1), 2048);
    // A null buffer, a negative size or a null decoder each yield 0 rather than failing in another
    // way.
    EXPECT_EQ(atrac3p_parse_block(counter.get(), nullptr, 1), 0);
    EXPECT_EQ(atrac3p_parse_block(counter.get(), end_only, -1), 0);
    EXPECT_EQ(atrac3p_parse_block(nullptr, end_only, 1), 0);
    const uint8_t bad_start[1] = {0xE0};
    // Only the start bit differs from `end_only`, and it is enough to yield nothing.
    EXPECT_EQ(atrac3p_parse_block(counter.get(), bad_start, 1), 0);
    const uint8_t extension[1] = {0x40};  // start bit 0, kind 2
    EXPECT_EQ(atrac3p_parse_block(counter.get(), extension, 1), 0);
}

}  // namespace
