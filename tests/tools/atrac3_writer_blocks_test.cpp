// Whole blocks from the stream writer through the decoder's block entry point:
// frame layouts (equal slices, byte-reversed second unit, 0xF8 padding), the
// joint-stereo parameters, what each unit's parse leaves in the decoder, every
// accepted block size, and damaged blocks made on purpose.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "atrac3/atrac3_decoder.h"
#include "tools/atrac3/atrac3_seed_streams.h"
#include "tools/atrac3/atrac3_stream_decode.h"
#include "tools/atrac3/atrac3_stream_writer.h"
#include "dsp/kernels.h"

using namespace at3dec;

namespace {

// Owns one decoder made from the layout's extradata and destroys it with the handle; copying is
// deleted so the decoder is destroyed once. decoder stays null when creation fails, which each
// test asserts against before use.
struct DecoderHandle {
    Atrac3Decoder* decoder = nullptr;
    explicit DecoderHandle(const Atrac3StreamLayout& layout) {
        const std::vector<uint8_t> extra = atrac3_layout_extradata(layout);
        int block_align = layout.block_align;
        decoder = atrac3_create(layout.channels, block_align, extra.data(), static_cast<int>(extra.size()),
                                default_dsp_kernels(), Log{});
    }
    ~DecoderHandle() { atrac3_destroy(decoder); }
    DecoderHandle(const DecoderHandle&) = delete;
    DecoderHandle& operator=(const DecoderHandle&) = delete;
};

// Both buffers start filled with 5.0f, so a zero the damage test finds was written by the decoder
// and is not left over from the buffer.
struct Channels {
    std::vector<float> left = std::vector<float>(4096, 5.0f);
    std::vector<float> right = std::vector<float>(4096, 5.0f);
    float* pointers[2] = {left.data(), right.data()};
};

// Returns what atrac3_decode_block returns. The tests expect the block size on success and a
// negative value on failure, with samples set in both cases.
int decode(Atrac3Decoder* decoder, const std::vector<uint8_t>& block, Channels& out, int& samples) {
    return atrac3_decode_block(decoder, out.pointers, samples, block.data(), static_cast<int>(block.size()));
}

// What the parse of one unit leaves in the decoder: the gain points just read
// (the set that serves as previous from now on) and the tonal components.
void expect_unit_state(const SoundUnit& state, const Atrac3SoundUnitDesc& unit) {
    EXPECT_EQ(state.last_coded_band, unit.last_coded_band);
    const GainPoints* read = state.gain_sets[state.gain_switch];
    for (int b = 0; b < 4; ++b) {
        const auto& points = unit.gain[static_cast<std::size_t>(b)].points;
        // A band above last_coded_band must read back with no gain points, whatever the
        // description lists for it.
        const std::size_t expected = b <= unit.last_coded_band ? points.size() : 0;
        ASSERT_EQ(read[b].point_count, static_cast<int>(expected)) << "band " << b;
        for (std::size_t j = 0; j < expected; ++j) {
            EXPECT_EQ(read[b].level_codes[j], points[j].level_code);
            EXPECT_EQ(read[b].location_codes[j], points[j].location_code);
        }
    }
    // Tonal components are expected in the decoder ordered by the 64-coefficient slice of their
    // position, 0 to 15, and by group and then component within a slice. Positions 130 and 5 in
    // one group come back as 5, then 130.
    std::vector<int> positions;
    for (const Atrac3TonalGroup& g : unit.tonal.groups) {
        for (int q = 0; q < 16; ++q)
            for (const Atrac3TonalComponent& c : g.components)
                if (c.position / 64 == q) positions.push_back(c.position);
    }
    ASSERT_EQ(state.tonal_entry_count, static_cast<int>(positions.size()));
    for (std::size_t i = 0; i < positions.size(); ++i) EXPECT_EQ(state.tonal_entries[i].position, positions[i]);
}

TEST(Atrac3WriterBlocks, SeedStreamsDecodeWithoutAFailedBlock) {
    // Each seed stream must decode with every block returning its full size, and with 1024 samples
    // per block on channel 0.
    for (const Atrac3SeedStream& s : atrac3_seed_streams()) {
        SCOPED_TRACE(s.name);
        const Atrac3DecodedStream decoded = atrac3_decode_described_blocks(s.layout, s.blocks);
        ASSERT_TRUE(decoded.created);
        EXPECT_EQ(decoded.failed_blocks, 0);
        for (int r : decoded.block_results) EXPECT_EQ(r, s.layout.block_align);
        EXPECT_EQ(decoded.channels[0].size(), s.blocks.size() * 1024);
    }
}

TEST(Atrac3WriterBlocks, StereoUnitsSitInEqualSlices) {
    // In plain stereo each unit gets half the block: block_align * 4 bits is 768 for 192 bytes,
    // half of its 1536 bits.
    for (int block_align : {192, 304, 384}) {
        SCOPED_TRACE("block " + std::to_string(block_align));
        Atrac3StreamLayout layout;
        layout.block_align = block_align;
        DecoderHandle d(layout);
        ASSERT_NE(d.decoder, nullptr);
        for (uint32_t n = 0; n < 3; ++n) {
            Atrac3BlockDesc frame;
            for (uint32_t c = 0; c < 2; ++c)
                frame.units.push_back(atrac3_random_unit(100 + 10 * n + c, static_cast<std::size_t>(block_align) * 4, false));
            const std::vector<uint8_t> block = atrac3_write_block(layout, frame);
            ASSERT_EQ(block.size(), static_cast<std::size_t>(block_align));
            // Channel 1's unit starts with its identifier at the middle of the block.
            EXPECT_EQ(block[static_cast<std::size_t>(block_align / 2)] >> 2, 0x28);
            Channels out;
            int samples = 0;
            ASSERT_EQ(decode(d.decoder, block, out, samples), block_align);
            EXPECT_EQ(samples, 1024);
            for (int c = 0; c < 2; ++c) expect_unit_state(d.decoder->units[c], frame.units[static_cast<std::size_t>(c)]);
        }
    }
}

TEST(Atrac3WriterBlocks, JointStereoParametersAndPaddingReadBack) {
    Atrac3StreamLayout layout;
    layout.joint_stereo = true;
    layout.block_align = 384;
    DecoderHandle d(layout);
    ASSERT_NE(d.decoder, nullptr);
    // Eight blocks cycle through swap flags, weight indices 0 to 6, matrix selectors and 0 to 3
    // padding bytes, each checked right after its own block.
    for (int n = 0; n < 8; ++n) {
        SCOPED_TRACE("block " + std::to_string(n));
        Atrac3BlockDesc frame;
        frame.joint.swap = (n % 3) == 1;
        frame.joint.weight_index = (n * 3) % 7;  // never 7 with the swap flag: see the padding test below
        frame.joint.matrix = {n % 4, (n + 2) % 4, 3 - n % 4, (n / 2) % 4};
        frame.padding_bytes = n % 4;
        frame.units.push_back(atrac3_random_unit(200 + 2 * static_cast<uint32_t>(n), 1200, false));
        frame.units.push_back(atrac3_random_unit(201 + 2 * static_cast<uint32_t>(n), 1200, true));
        const std::vector<uint8_t> block = atrac3_write_block(layout, frame);
        // Padding fills the block from its end, so byte 383 backwards holds padding_bytes copies
        // of 0xF8.
        for (int p = 0; p < frame.padding_bytes; ++p) EXPECT_EQ(block[383 - static_cast<std::size_t>(p)], 0xF8);
        Channels out;
        int samples = 0;
        ASSERT_EQ(decode(d.decoder, block, out, samples), 384);
        // Slot 2 of each history must hold the parameters read from the block just decoded.
        EXPECT_EQ(d.decoder->weighting_history[2][0], frame.joint.swap ? 1 : 0);
        EXPECT_EQ(d.decoder->weighting_history[2][1], frame.joint.weight_index);
        for (int b = 0; b < 4; ++b) EXPECT_EQ(d.decoder->matrix_history[2][b], frame.joint.matrix[static_cast<std::size_t>(b)]);
        expect_unit_state(d.decoder->units[0], frame.units[0]);
        expect_unit_state(d.decoder->units[1], frame.units[1]);
    }
}

// Many random units (gain points, tonal groups in every mode, both code
// kinds, any selector) in every coding mode: each block decodes, and what the
// decoder parsed matches what was written.
TEST(Atrac3WriterBlocks, RandomUnitsReadBackInEveryMode) {
    const struct {
        int channels;
        bool joint;
        int block_align;
    } layouts[] = {{1, false, 96}, {1, false, 192}, {2, false, 304}, {2, false, 384}, {2, true, 192}, {2, true, 384}};
    // One seed counter runs across all layouts, so no two units in the test share a seed.
    uint32_t seed = 1000;
    for (const auto& l : layouts) {
        SCOPED_TRACE(std::to_string(l.channels) + " channels, " + (l.joint ? "joint, " : "") +
                     std::to_string(l.block_align) + " bytes");
        Atrac3StreamLayout layout;
        layout.channels = l.channels;
        layout.joint_stereo = l.joint;
        layout.block_align = l.block_align;
        DecoderHandle d(layout);
        ASSERT_NE(d.decoder, nullptr);
        for (int n = 0; n < 40; ++n) {
            Atrac3BlockDesc frame;
            const std::size_t bits = static_cast<std::size_t>(l.block_align) * 8;
            if (l.joint) {
                frame.units.push_back(atrac3_random_unit(seed++, bits / 2, false));
                // The second joint unit gets what is left after the first unit, rounded up to
                // whole bytes, less 12 more bits. With 3072 bits and a 1000-bit first unit, front
                // is 125 bytes and the budget is 2060 bits.
                const std::size_t front = (atrac3_sound_unit_bits(frame.units[0], false) + 7) / 8;
                frame.units.push_back(atrac3_random_unit(seed++, bits - front * 8 - 12, true));
                frame.joint.weight_index = n % 7;
                frame.joint.matrix = {n % 4, (n / 4) % 4, 3, 1};
            } else {
                // Without joint stereo the block's bits are shared equally among the channels'
                // units.
                for (int c = 0; c < l.channels; ++c)
                    frame.units.push_back(atrac3_random_unit(seed++, bits / static_cast<std::size_t>(l.channels), false));
            }
            Channels out;
            int samples = 0;
            ASSERT_EQ(decode(d.decoder, atrac3_write_block(layout, frame), out, samples), l.block_align) << "block " << n;
            for (int c = 0; c < l.channels; ++c) {
                SCOPED_TRACE("block " + std::to_string(n) + " channel " + std::to_string(c));
                expect_unit_state(d.decoder->units[c], frame.units[static_cast<std::size_t>(c)]);
            }
        }
    }
}

TEST(Atrac3WriterBlocks, RefusesWhatDoesNotFit) {
    Atrac3StreamLayout stereo;
    stereo.block_align = 192;
    Atrac3BlockDesc frame;
    frame.units.push_back(atrac3_random_unit(1, 768, false));
    EXPECT_THROW(atrac3_write_block(stereo, frame), std::invalid_argument);  // one unit for two channels
    // Thirty-two full subbands with selector 7 and fixed-length values make each unit so large
    // that two do not fit in 192 bytes, which the writer must report with length_error.
    Atrac3SoundUnitDesc big;
    big.spectrum.fixed_length = true;
    for (int i = 0; i < 32; ++i) {
        Atrac3Subband s;
        s.selector = 7;
        // Each subband holds exactly as many values as it has coefficients, taken from the start
        // table.
        s.values.assign(atrac3_writer_subband_start[i + 1] - atrac3_writer_subband_start[i], 0);
        big.spectrum.subbands.push_back(s);
    }
    frame.units = {big, big};
    EXPECT_THROW(atrac3_write_block(stereo, frame), std::length_error);

    // Joint stereo: a second unit whose first byte would read as padding.
    Atrac3StreamLayout joint = stereo;
    joint.joint_stereo = true;
    Atrac3BlockDesc j;
    j.units = {atrac3_random_unit(2, 400, false), atrac3_random_unit(3, 400, true)};
    j.joint.swap = true;
    j.joint.weight_index = 7;
    j.joint.matrix = {2, 0, 3, 3};  // 1 111 10 00 = 0xF8
    EXPECT_THROW(atrac3_write_block(joint, j), std::invalid_argument);
    // Changing matrix[1] from 0 to 1 makes the first byte 1 111 10 01, or 0xF9, which no longer
    // reads as padding.
    j.joint.matrix = {2, 1, 3, 3};
    EXPECT_NO_THROW(atrac3_write_block(joint, j));
    // 190 padding bytes leave two of the 192 for everything else, too few for the units.
    j.padding_bytes = 190;
    EXPECT_THROW(atrac3_write_block(joint, j), std::length_error);
}

// A tonal component adds the same dequantised values as the spectrum would
// carry at its position, so a block that codes a run of coefficients as a
// tonal component (with nothing in the subbands) must decode to exactly the
// same samples as one that codes them in its subbands: in every band, also
// where the subbands end below the component.
TEST(Atrac3WriterBlocks, TonalComponentsDecodeLikeTheSameSpectrumValues) {
    Atrac3StreamLayout mono;
    mono.channels = 1;
    mono.block_align = 192;
    for (int position : {3, 70, 300, 510, 600, 900, 1020}) {
        SCOPED_TRACE("position " + std::to_string(position));
        const std::vector<int> values = {-31, 17, 30, -5};
        // count is at most 4 and is cut to fit inside 1024 coefficients. The largest position,
        // 1020, still takes all four, ending at coefficient 1023.
        const int count = std::min(4, 1024 - position);
        const std::vector<int> used(values.begin(), values.begin() + count);

        // Two identical blocks of each kind are decoded, and the outputs are compared over their
        // whole length.
        std::vector<Atrac3BlockDesc> in_subbands(2), as_tonal(2);
        for (Atrac3BlockDesc& f : in_subbands) {
            Atrac3SoundUnitDesc unit;
            unit.last_coded_band = 3;
            int last = 0;
            while (atrac3_writer_subband_start[last + 1] <= position + count - 1) ++last;
            unit.spectrum.subbands.resize(static_cast<std::size_t>(last + 1));
            for (int i = 0; i <= last; ++i) {
                const int first = atrac3_writer_subband_start[i];
                const int end = atrac3_writer_subband_start[i + 1];
                // Subbands the run does not touch keep their default contents.
                if (end <= position || first >= position + count) continue;
                Atrac3Subband& s = unit.spectrum.subbands[static_cast<std::size_t>(i)];
                s.selector = 7;
                s.scale_index = 44;
                s.values.assign(static_cast<std::size_t>(end - first), 0);
                // A run that crosses a subband edge is split: each value goes into the subband
                // that holds its coefficient, at its offset from that subband's start.
                for (int k = 0; k < count; ++k)
                    if (position + k >= first && position + k < end)
                        s.values[static_cast<std::size_t>(position + k - first)] = used[static_cast<std::size_t>(k)];
            }
            f.units = {unit};
        }
        for (Atrac3BlockDesc& f : as_tonal) {
            Atrac3SoundUnitDesc unit;
            unit.last_coded_band = 3;
            unit.spectrum.subbands.resize(1);  // nothing in the subbands
            Atrac3TonalGroup g;
            g.band_flags = {true, true, true, true};
            g.coded_values = 4;
            // The group uses the same selector 7 and scale index 44 as the subbands, so both
            // routes dequantise the same numbers.
            g.selector = 7;
            Atrac3TonalComponent c;
            c.position = position;
            c.scale_index = 44;
            c.values = used;
            g.components = {c};
            unit.tonal.mode = 1;
            unit.tonal.groups = {g};
            f.units = {unit};
        }
        const Atrac3DecodedStream a = atrac3_decode_described_blocks(mono, in_subbands);
        const Atrac3DecodedStream b = atrac3_decode_described_blocks(mono, as_tonal);
        ASSERT_TRUE(a.created && b.created);
        EXPECT_EQ(a.failed_blocks + b.failed_blocks, 0);
        double energy = 0.0;
        for (std::size_t i = 0; i < a.channels[0].size(); ++i) {
            // Samples must match exactly, and the energy check keeps two silent outputs from
            // passing.
            ASSERT_EQ(a.channels[0][i], b.channels[0][i]) << "sample " << i;
            energy += a.channels[0][i] * a.channels[0][i];
        }
        EXPECT_GT(energy, 0.0);
    }
}

// Joint stereo: unit 0 carries a fixed spectrum in the given subbands, unit 1
// nothing, in every block; the parameters change from block `change` on.
std::vector<Atrac3BlockDesc> joint_frames(int first_subband, int blocks, int change, const Atrac3JointParams& later) {
    // Subbands from first_subband up get selector 6, a scale index cycling from 30 to 36, and
    // values in -15..15 from (k * 7 + i) % 31 - 15. Lower subbands stay default.
    Atrac3SoundUnitDesc content;
    content.last_coded_band = 3;
    for (int i = 0; i < 32; ++i) {
        Atrac3Subband s;
        if (i >= first_subband) {
            s.selector = 6;
            s.scale_index = 30 + i % 7;
            for (int k = atrac3_writer_subband_start[i]; k < atrac3_writer_subband_start[i + 1]; ++k)
                s.values.push_back((k * 7 + i) % 31 - 15);
        }
        content.spectrum.subbands.push_back(s);
    }
    Atrac3SoundUnitDesc silent;
    // The silent unit codes a single default subband.
    silent.spectrum.subbands.resize(1);
    std::vector<Atrac3BlockDesc> frames(static_cast<std::size_t>(blocks));
    for (int n = 0; n < blocks; ++n) {
        frames[static_cast<std::size_t>(n)].units = {content, silent};
        // Blocks before change keep default joint parameters; from change on they take later.
        if (n >= change) frames[static_cast<std::size_t>(n)].joint = later;
    }
    return frames;
}

Atrac3StreamLayout joint_layout() {
    Atrac3StreamLayout layout;
    layout.joint_stereo = true;
    layout.block_align = 768;
    // 768 bytes with frame factor 2, twice the 384-byte stereo block.
    layout.frame_factor = 2;
    return layout;
}

// With unit 1 silent, the steady matrices give: selector 3 (the start) left =
// right = x; selector 0 left = 0, right = 2x; selector 1 left = 2x, right = 0;
// selector 2 the same as 3. Doubling is exact in floating point, so after the
// glide the outputs are exact multiples of the reference. Parameters read in
// block n act from block n + 1 on.
TEST(Atrac3WriterBlocks, MatrixSelectorsActOneBlockLater) {
    constexpr int blocks = 8, change = 3;
    // With change equal to blocks, no block changes its parameters, so this is the output under
    // default parameters.
    const Atrac3DecodedStream reference = atrac3_decode_described_blocks(joint_layout(), joint_frames(0, blocks, blocks, {}));
    ASSERT_TRUE(reference.created);
    const float factors[4][2] = {{0.0f, 2.0f}, {2.0f, 0.0f}, {1.0f, 1.0f}, {1.0f, 1.0f}};
    for (int selector = 0; selector < 4; ++selector) {
        SCOPED_TRACE("selector " + std::to_string(selector));
        Atrac3JointParams later;
        later.matrix = {selector, selector, selector, selector};
        const Atrac3DecodedStream decoded = atrac3_decode_described_blocks(joint_layout(), joint_frames(0, blocks, change, later));
        ASSERT_TRUE(decoded.created);
        EXPECT_EQ(decoded.failed_blocks, 0);
        for (int c = 0; c < 2; ++c) {
            const auto& ref = reference.channels[static_cast<std::size_t>(c)];
            const auto& out = decoded.channels[static_cast<std::size_t>(c)];
            // With change = 3, samples 0 to 4095 (blocks 0 to 3) must equal the reference. Block 4
            // (samples 4096 to 5119) is the glide and is skipped. From 5120 on, each sample must
            // be exactly the factor times the reference.
            for (std::size_t i = 0; i < 1024 * (change + 1); ++i) ASSERT_EQ(out[i], ref[i]) << "channel " << c << " sample " << i;
            for (std::size_t i = 1024 * (change + 2); i < out.size(); ++i)
                ASSERT_EQ(out[i], factors[selector][c] * ref[i]) << "channel " << c << " sample " << i;
        }
    }
}

// Weights scale bands 1 to 3 of the two channels by (x, sqrt(2 - x^2)) with
// x = index / 7, exchanged by the swap flag, and leave band 0 alone.
TEST(Atrac3WriterBlocks, WeightsScaleTheUpperBandsOfEachChannel) {
    constexpr int blocks = 7, change = 2;
    for (bool upper : {true, false}) {
        const int first_subband = upper ? 18 : 0;  // subband 18 starts band 1
        const int last_subband_band0 = 17;
        std::vector<Atrac3BlockDesc> plain = joint_frames(first_subband, blocks, blocks, {});
        // Cutting the subband list to 18 entries, 0 to 17, keeps the content in band 0 only.
        if (!upper)  // band 0 only
            for (auto& f : plain) f.units[0].spectrum.subbands.resize(last_subband_band0 + 1);
        const Atrac3DecodedStream reference = atrac3_decode_described_blocks(joint_layout(), plain);
        ASSERT_TRUE(reference.created);
        // With index 7 and the swap flag left out, 15 index and swap pairs are checked against one
        // reference.
        for (int index = 0; index < 8; ++index) {
            for (bool swap : {false, true}) {
                if (index == 7 && swap) continue;  // that first byte would read as padding
                SCOPED_TRACE("index " + std::to_string(index) + (swap ? " swapped" : "") + (upper ? " bands 1-3" : " band 0"));
                std::vector<Atrac3BlockDesc> frames = plain;
                for (int n = change; n < blocks; ++n) {
                    frames[static_cast<std::size_t>(n)].joint.weight_index = index;
                    frames[static_cast<std::size_t>(n)].joint.swap = swap;
                }
                const Atrac3DecodedStream decoded = atrac3_decode_described_blocks(joint_layout(), frames);
                ASSERT_TRUE(decoded.created);
                EXPECT_EQ(decoded.failed_blocks, 0);
                // For index 3, x = 3/7 ≈ 0.4286 and y = sqrt(2 − 0.1837) ≈ 1.3477; index 7 gives 1
                // for both channels.
                const double x = index / 7.0;
                const double y = std::sqrt(2.0 - x * x);
                double w[2] = {index == 7 ? 1.0 : x, index == 7 ? 1.0 : y};
                if (swap) std::swap(w[0], w[1]);
                for (int c = 0; c < 2; ++c) {
                    const auto& ref = reference.channels[static_cast<std::size_t>(c)];
                    const auto& out = decoded.channels[static_cast<std::size_t>(c)];
                    // The tolerance is scaled to the channel's loudest reference sample, as
                    // products with these weights, unlike doubling, are not exact multiples.
                    float peak = 0.0f;
                    for (float v : ref) peak = std::max(peak, std::fabs(v));
                    ASSERT_GT(peak, 0.0f);
                    for (std::size_t i = 0; i < 1024 * (change + 1); ++i)
                        ASSERT_EQ(out[i], ref[i]) << "channel " << c << " sample " << i;
                    for (std::size_t i = 1024 * (change + 2); i < out.size(); ++i) {
                        // When only band 0 has content, the weights must leave the output at the
                        // reference.
                        const double expected = upper ? w[c] * ref[i] : ref[i];
                        ASSERT_NEAR(out[i], expected, 1e-5 * peak) << "channel " << c << " sample " << i;
                    }
                }
            }
        }
    }
}

// A damaged block, made on purpose by the writer: the decoder reports an
// error, still hands out 1024 silent samples per channel, and decodes the next
// good block normally.
struct DamageCase {
    std::string name;
    bool joint_stereo;
    // Edits the description of the good block before it is written.
    void (*damage)(Atrac3BlockDesc& frame);
    bool all_padding = false;  // replace everything after the first 4 bytes with 0xF8
};

// A unit coding up to band 3 with a single subband of eight values, at selector 5 and scale index
// 40.
Atrac3SoundUnitDesc plain_unit() {
    Atrac3SoundUnitDesc unit;
    unit.last_coded_band = 3;
    Atrac3Subband s;
    s.selector = 5;
    s.scale_index = 40;
    s.values = {7, -7, 3, 0, 1, -1, 2, -2};
    unit.spectrum.subbands = {s};
    return unit;
}

class Atrac3WriterDamage : public testing::TestWithParam<DamageCase> {};

TEST_P(Atrac3WriterDamage, FailsSilentlyAndTheNextBlockDecodes) {
    const DamageCase& c = GetParam();
    Atrac3StreamLayout layout;
    layout.joint_stereo = c.joint_stereo;
    DecoderHandle d(layout);
    ASSERT_NE(d.decoder, nullptr);
    Atrac3BlockDesc good;
    good.units = {plain_unit(), plain_unit()};
    Channels out;
    int samples = 0;
    // A good block first gives the decoder state from a sound block before the damaged one. With
    // the default layout, blocks are 384 bytes.
    ASSERT_EQ(decode(d.decoder, atrac3_write_block(layout, good), out, samples), 384);

    Atrac3BlockDesc bad = good;
    c.damage(bad);
    std::vector<uint8_t> block = atrac3_write_block(layout, bad);
    // Overwritten after writing: bytes 0 to 3 stay as written, and every byte from 4 to the end
    // becomes 0xF8.
    if (c.all_padding)
        for (std::size_t p = 4; p < block.size(); ++p) block[p] = 0xF8;
    // The failure must still report 1024 samples and zero both channels; the 5.0f fill shows the
    // zeros were written.
    EXPECT_LT(decode(d.decoder, block, out, samples), 0);
    EXPECT_EQ(samples, 1024);
    for (int i = 0; i < 1024; ++i) {
        ASSERT_EQ(out.left[static_cast<std::size_t>(i)], 0.0f) << "sample " << i;
        ASSERT_EQ(out.right[static_cast<std::size_t>(i)], 0.0f) << "sample " << i;
    }

    // The following good block must decode in full, so the error leaves no state that spoils later
    // blocks.
    EXPECT_EQ(decode(d.decoder, atrac3_write_block(layout, good), out, samples), 384);
    EXPECT_EQ(samples, 1024);
}

// The last argument names each instantiated test after the case's name field.
INSTANTIATE_TEST_SUITE_P(
    MadeOnPurpose, Atrac3WriterDamage,
    testing::Values(
        DamageCase{"first_identifier", false, [](Atrac3BlockDesc& f) { f.units[0].identifier = 0x29; }},
        DamageCase{"second_identifier", false, [](Atrac3BlockDesc& f) { f.units[1].identifier = 0; }},
        DamageCase{"joint_second_identifier", true, [](Atrac3BlockDesc& f) { f.units[1].identifier = 2; }},
        DamageCase{"joint_padding_to_the_end", true, [](Atrac3BlockDesc&) {}, true},
        DamageCase{"equal_gain_locations", false,
                   [](Atrac3BlockDesc& f) { f.units[1].gain[2].points = {{3, 5}, {4, 5}}; }},
        DamageCase{"decreasing_gain_locations", true,
                   [](Atrac3BlockDesc& f) { f.units[0].gain[0].points = {{3, 9}, {4, 2}}; }},
        DamageCase{"tonal_mode_2", false,
                   [](Atrac3BlockDesc& f) {
                       Atrac3TonalGroup g;
                       g.band_flags = {true, false, false, false};
                       f.units[0].tonal.mode = 2;
                       f.units[0].tonal.groups = {g};
                   }},
        DamageCase{"tonal_selector_1", true,
                   [](Atrac3BlockDesc& f) {
                       Atrac3TonalGroup g;
                       g.band_flags = {true, false, false, false};
                       g.selector = 1;
                       f.units[1].tonal.mode = 1;
                       f.units[1].tonal.groups = {g};
                   }},
        DamageCase{"sixty_five_tonal_components", false,
                   [](Atrac3BlockDesc& f) {
                       // Positions (k % 16) * 64 + k / 16 spread the 65 components over all
                       // sixteen 64-coefficient slices. k = 0 to 15 take 0, 64, ..., 960, k = 16
                       // takes 1 and k = 64 takes 4, so slice 0 holds five components and each
                       // other slice four.
                       Atrac3TonalGroup g;
                       g.band_flags = {true, true, true, true};
                       g.selector = 2;
                       for (int k = 0; k < 65; ++k) {
                           Atrac3TonalComponent c;
                           c.position = (k % 16) * 64 + k / 16;
                           c.values = {0};
                           g.components.push_back(c);
                       }
                       f.units[1].tonal.mode = 1;
                       f.units[1].tonal.groups = {g};
                   }}),
    [](const testing::TestParamInfo<DamageCase>& info) { return info.param.name; });

// The writer's WAVE files through the program itself: one per coding mode.
TEST(Atrac3WriterBlocks, WaveFilesDecodeThroughTheProgram) {
    // This executable does not wait for the program to be built; a full build makes both.
    if (!std::ifstream(AT3DEC_BINARY).good()) GTEST_SKIP() << "at3dec not built: " << AT3DEC_BINARY;
    // Inputs and outputs go to the test's temporary directory and are removed after each stream.
    const std::string dir = testing::TempDir();
    for (const Atrac3SeedStream& s : atrac3_seed_streams()) {
        if (s.name != "mono_152" && s.name != "stereo_384" && s.name != "joint_304") continue;
        SCOPED_TRACE(s.name);
        // The process id keeps concurrent runs from different build trees apart.
        const std::string in = dir + "/at3_writer_" + std::to_string(getpid()) + "_" + s.name + ".wav";
        const std::string out = in + ".pcm.wav";
        const std::vector<uint8_t> image = atrac3_write_wave(s.layout, s.blocks);
        {
            std::ofstream f(in, std::ios::binary);
            f.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
        }
        // The program reads the WAVE stream on standard input and writes its result on standard
        // output. Paths are quoted so spaces in the directory do not split the command.
        const std::string command = std::string("\"") + AT3DEC_BINARY + "\" < \"" + in + "\" > \"" + out + "\"";
        EXPECT_EQ(std::system(command.c_str()), 0);
        std::ifstream f(out, std::ios::binary);
        const std::vector<char> pcm((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        // The output must be 44 bytes plus two bytes per sample, with 1024 samples per block and
        // channel: 10 mono blocks would give 44 + 20480 bytes.
        EXPECT_EQ(pcm.size(), 44 + s.blocks.size() * 1024 * 2 * static_cast<std::size_t>(s.layout.channels));
        // The checks above are EXPECTs, so both files are removed even when one of them fails.
        std::remove(in.c_str());
        std::remove(out.c_str());
    }
}

}  // namespace
