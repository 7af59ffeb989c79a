// Whole-block decoding: the block syntax and its failures, the sample-count
// contract, and end-to-end output of streams written by our block writer,
// checked against a direct evaluation (cosine per coefficient, window slopes,
// then the filter bank's closed form).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "atrac3p/atrac3p_data_tables.h"
#include "atrac3p/atrac3p_decoder.h"
#include "atrac3p/dequantise.h"
#include "core/log.h"
#include "atrac3p/atrac3p.h"
#include "tests/core/log_capture.h"
#include "tools/atrac3p/atrac3p_stream_writer.h"
#include "tools/atrac3p/atrac3p_encoder.h"
#include "dsp/kernels.h"

using namespace at3dec;

namespace {

const double kPi = 3.14159265358979323846;
// The block size most tests write and decode. The empty-block test shows that decoding reports at
// most this many bytes, even when handed more.
constexpr int kBlockAlign = 1024;

// Lets unique_ptr release decoders through atrac3p_destroy, so a failed ASSERT partway through a
// test still frees them.
struct DecoderDeleter {
    void operator()(Atrac3pDecoder* decoder) const { atrac3p_destroy(decoder); }
};
using DecoderPtr = std::unique_ptr<Atrac3pDecoder, DecoderDeleter>;

// A decoder on the default kernels, silent unless given a log.
DecoderPtr make_decoder(int channels, int block_align = kBlockAlign, const Log& log = Log{}) {
    return DecoderPtr(atrac3p_create(static_cast<unsigned>(channels), block_align, default_dsp_kernels(), log));
}

// Output arrays pre-filled with a marker, so that unwritten channels show.
struct Output {
    // 2048 floats per channel hold one block's samples. The 7.0 marker reveals any sample the
    // decoder did not write.
    std::vector<float> rows[2] = {std::vector<float>(2048, 7.0f), std::vector<float>(2048, 7.0f)};
    float* ptrs[2] = {rows[0].data(), rows[1].data()};
};

std::vector<uint8_t> block_bytes(const Atrac3pBlockPlan& plan, int size = kBlockAlign) {
    std::string error;
    // An empty result means the writer refused the plan. The EXPECT reports the writer's error
    // text, but the empty vector is still returned to the caller.
    std::vector<uint8_t> bytes = make_atrac3p_block_from(plan, size, &error);
    EXPECT_FALSE(bytes.empty()) << error;
    return bytes;
}

Atrac3pBlockPlan block_of(const UnitPlan& unit) {
    Atrac3pBlockPlan plan;
    plan.units.push_back(unit);
    return plan;
}

// A unit that codes nothing but reaches `quant_units` units (so subbands up to
// the last one's subband are synthesised).
UnitPlan silent_unit(int channels, int quant_units) {
    UnitPlan unit;
    unit.channels = channels;
    unit.quant_unit_count = quant_units;
    return unit;
}

// Decodes the blocks in order; every block must succeed.
std::vector<std::vector<float>> decode_all(Atrac3pDecoder* decoder, int channels,
                                           const std::vector<std::vector<uint8_t>>& blocks) {
    // Each channel's 2048 samples per block are appended in block order, so three blocks give 6144
    // samples per channel, lined up with the reference signals. A block counts as decoded only if
    // all its bytes are reported consumed.
    std::vector<std::vector<float>> out(static_cast<std::size_t>(channels));
    for (const auto& block : blocks) {
        Output o;
        int samples = -1;
        const int result =
            atrac3p_decode_block(decoder, o.ptrs, samples, block.data(), static_cast<int>(block.size()));
        EXPECT_EQ(result, static_cast<int>(block.size()));
        EXPECT_EQ(samples, 2048);
        for (int c = 0; c < channels; ++c) out[c].insert(out[c].end(), o.rows[c].begin(), o.rows[c].end());
    }
    return out;
}

// Output of the filter bank for one subband signal, from its closed form:
// subband sample i adds x * 2^-10 * p(n) * cos(pi/16 (b + 1/2)(n + 24.5)) to
// output sample 16 i + n.
std::vector<double> filter_bank_reference(int b, const std::vector<double>& subband, int total_blocks) {
    // Each subband sample is spread over the 384-tap prototype, starting 16 output samples after
    // the previous one, so 128 subband samples fill one 2048-sample block. The extra 384 samples
    // catch the tails of the last block and are cut off by the resize; for example, subband sample
    // 127 touches outputs 2032 to 2415.
    const std::vector<double> p = filter_bank_prototype();
    std::vector<double> out(2048 * total_blocks + 384, 0.0);
    for (int i = 0; i < 128 * total_blocks; ++i) {
        // Skipping zero samples only saves time, since they would add nothing.
        if (subband[i] == 0) continue;
        for (int n = 0; n < 384; ++n)
            out[16 * i + n] += subband[i] * std::ldexp(1.0, -10) * p[n] * std::cos(kPi / 16 * (b + 0.5) * (n + 24.5));
    }
    out.resize(2048 * total_blocks);
    return out;
}

// A level code gives the gain exponent 6 - level_code, so code 4 gives a factor of 4 and code 9
// gives 1/8. The location code times 4 is the subband sample of block 1 where the gain starts
// gliding back to 1.
struct GainPoint {
    int level_code = -1;  // -1: no gain point
    int location_code = 0;
};

// Subband signal of a single dequantised coefficient `x` at spectrum index
// `coefficient` in block 0: the transform's cosine with the normal rising
// slope and the normal or steep falling one, heard for `blocks_heard` blocks
// (1: the next block drops the subband's overlap), with block 0's gain point
// scaling its own half and shaping the carried half in block 1.
std::vector<double> single_coefficient_subband(int coefficient, double x, int blocks_heard, int total_blocks,
                                               bool steep_end, GainPoint gain) {
    // Each subband holds 128 coefficients. Coefficient 1500 lies in subband 11, which is odd, so
    // its index within the subband is 127 - 92 = 35.
    const int b = coefficient / 128;
    const int k = (b & 1) ? 127 - coefficient % 128 : coefficient % 128;  // odd subbands are reversed
    std::vector<double> subband(128 * total_blocks, 0.0);
    const double gain_exponent = gain.level_code >= 0 ? 6 - gain.level_code : 0;
    // Two blocks give 256 transform samples. With blocks_heard 1 only the first 128, the rising
    // half, are kept, because the next block dropped the overlap.
    for (int m = 0; m < 128 * blocks_heard && m < 256; ++m) {
        double window;
        if (m < 128) {
            window = std::sin((m + 0.5) * kPi / 256);
        } else if (!steep_end) {
            window = std::sin((255 - m + 0.5) * kPi / 256);
        } else {
            // The steep falling slope stays at 1 for transform samples 128 to 159, falls along a
            // 64-sample sine from 160 to 223, and is zero from 224 on.
            window = m < 160 ? 1.0 : m < 224 ? std::sin((63 - (m - 160) + 0.5) * kPi / 128) : 0.0;
        }
        double factor = 1.0;
        // The gain point scales all of block 0's half. In the carried half it holds up to its
        // position, then its exponent falls linearly to zero over 4 samples; level 4 at location
        // 10 gives a factor of 4 up to sample 39, then 4, 2^1.5, 2 and 2^0.5 for samples 40 to 43,
        // then 1.
        if (m < 128) {
            factor = std::exp2(gain_exponent);
        } else {
            const int i = m - 128, position = 4 * gain.location_code;
            if (i < position) factor = std::exp2(gain_exponent);
            else if (i < position + 4) factor = std::exp2(gain_exponent * (1 - (i - position) / 4.0));
        }
        // The 64-sample phase shift and the half-sample offsets on m and k give the transform's
        // cosine for coefficient k at transform sample m.
        subband[m] = x * std::cos(2 * kPi / 256 * (m + 0.5 + 64) * (k + 0.5)) * window * factor;
    }
    return subband;
}

double max_abs(const std::vector<double>& v) {
    double m = 0;
    for (double x : v) m = std::max(m, std::fabs(x));
    return m;
}

}  // namespace

// Each case writes the empty plan at its own size. The returned count is the size given, capped at
// the block align, so 600 gives 600 and 2000 gives 1024.
TEST(DecodeBlockContract, EmptyBlockGivesSamplesAndCappedByteCount) {
    struct Case {
        int size;
        int expected;
    } cases[] = {{600, 600}, {1024, 1024}, {2000, 1024}};
    for (const Case& c : cases) {
        auto decoder = make_decoder(2);
        ASSERT_TRUE(decoder);
        Atrac3pBlockPlan plan;  // start bit, then the end marker right away
        const std::vector<uint8_t> block = block_bytes(plan, c.size);
        Output o;
        int samples = -1;
        EXPECT_EQ(atrac3p_decode_block(decoder.get(), o.ptrs, samples, block.data(), c.size), c.expected);
        EXPECT_EQ(samples, 2048);
        // No channel block: the channels it lacks are silent, not what the arrays held before.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 2048; ++i) ASSERT_EQ(o.rows[ch][i], 0.0f) << ch << " " << i;
    }
}

TEST(DecodeBlockContract, RejectedBlocksReportTheirMessageAndNoSamples) {
    struct Case {
        const char* name;
        int channels;
        Atrac3pBlockPlan plan;
        int code;
        int level;
        std::string message;
    };
    Atrac3pBlockPlan start_bit;
    start_bit.start_bit = 1;
    Atrac3pBlockPlan mono_in_stereo = block_of(silent_unit(1, 1));
    Atrac3pBlockPlan two_units;
    two_units.units = {silent_unit(2, 1), silent_unit(2, 1)};
    Atrac3pBlockPlan extension;
    extension.extra_kinds = {2};
    Atrac3pBlockPlan stereo_extension;  // kind 2 wins even where the configuration would reject
    stereo_extension.units = {silent_unit(2, 1)};
    stereo_extension.extra_kinds = {2};
    UnitPlan bad_count = silent_unit(1, 1);
    // A count field of 28 is read back as 29 quantisation units, which the decoder rejects, as the
    // expected message shows.
    bad_count.unit_count_field = 28;
    const std::string mismatch = "Frame data doesn't match channel configuration! ch_block ";
    Case cases[] = {
        {"start bit 1", 1, start_bit, ERROR_INVALID_DATA, LOG_LEVEL_ERROR, "Invalid start bit!"},
        {"mono unit in stereo stream", 2, mono_in_stereo, ERROR_INVALID_DATA, LOG_LEVEL_WARNING,
         mismatch + "0 >= num_channel_blocks 1"},
        {"second unit", 2, two_units, ERROR_INVALID_DATA, LOG_LEVEL_WARNING, mismatch + "1 >= num_channel_blocks 1"},
        {"extension", 1, extension, ERROR_MISSING_FEATURE, LOG_LEVEL_ERROR,
         "Missing atrac3p feature: Channel unit extension"},
        {"extension after a unit", 2, stereo_extension, ERROR_MISSING_FEATURE, LOG_LEVEL_ERROR,
         "Missing atrac3p feature: Channel unit extension"},
        {"unit parse fails", 1, block_of(bad_count), ERROR_INVALID_DATA, LOG_LEVEL_ERROR,
         "Invalid number of quantization units: 29!\n"},
    };
    // Every case gets a fresh decoder and log, so no failure carries over. Each case must return
    // its error code, report zero samples, and log the stated message at the stated level.
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        auto decoder = make_decoder(c.channels, kBlockAlign, log.log());
        ASSERT_TRUE(decoder);
        const std::vector<uint8_t> block = block_bytes(c.plan);
        Output o;
        int samples = -1;
        EXPECT_EQ(atrac3p_decode_block(decoder.get(), o.ptrs, samples, block.data(), kBlockAlign), c.code);
        EXPECT_EQ(samples, 0);
        EXPECT_TRUE(log.contains(c.level, c.message));
    }
    auto decoder = make_decoder(1);
    Output o;
    int samples = -1;
    // A null buffer with a nonzero size counts as invalid data too.
    EXPECT_EQ(atrac3p_decode_block(decoder.get(), o.ptrs, samples, nullptr, 10), ERROR_INVALID_DATA);
    EXPECT_EQ(samples, 0);
}

TEST(DecodeBlockContract, SecondUnitFailsAfterFirstUnitWasDelivered) {
    auto decoder = make_decoder(2);
    Atrac3pBlockPlan plan;
    // The first unit carries coefficient 40 with value 20. The second unit exceeds the single
    // channel block of a stereo configuration.
    plan.units = {single_coefficient_unit(2, 40, 20, 7, 45), silent_unit(2, 1)};
    const std::vector<uint8_t> block = block_bytes(plan);
    Output o;
    int samples = -1;
    EXPECT_EQ(atrac3p_decode_block(decoder.get(), o.ptrs, samples, block.data(), kBlockAlign), ERROR_INVALID_DATA);
    EXPECT_EQ(samples, 0);
    double energy = 0;
    for (float v : o.rows[0]) energy += v * v;
    EXPECT_GT(energy, 0.0);  // the first unit's samples are already in the caller's array
    // Channel 1 was written as well: its marker is gone even though the call reports zero samples,
    // so the arrays hold partial output after this failure.
    EXPECT_NE(o.rows[1][5], 7.0f);
}

TEST(DecodeBlockContract, MonoFillsOneChannelStereoBoth) {
    for (int channels : {1, 2}) {
        auto decoder = make_decoder(channels);
        const std::vector<uint8_t> block = block_bytes(block_of(silent_unit(channels, 1)));
        Output o;
        int samples = -1;
        ASSERT_EQ(atrac3p_decode_block(decoder.get(), o.ptrs, samples, block.data(), kBlockAlign), kBlockAlign);
        EXPECT_EQ(o.rows[0][100], 0.0f);
        // Mono writes only channel 0 and leaves channel 1's marker in place.
        EXPECT_EQ(o.rows[1][100], channels == 2 ? 0.0f : 7.0f);
    }
}

TEST(DecodeBlockContract, ShippedBuildRefusesUnlessStandInTablesAreEnabled) {
    int block_align = kBlockAlign;
    Atrac3pDecoder* decoder = atrac3p_create(1, block_align, default_dsp_kernels(), Log{});
#if AT3DEC_ATRAC3P_STANDIN
    EXPECT_NE(decoder, nullptr);
#else
    EXPECT_EQ(decoder, nullptr);
#endif
    atrac3p_destroy(decoder);
    block_align = 0;
    EXPECT_EQ(atrac3p_create(1, block_align, default_dsp_kernels(), Log{}), nullptr);
    block_align = kBlockAlign;
    EXPECT_EQ(atrac3p_create(3, block_align, default_dsp_kernels(), Log{}), nullptr);
}

TEST(DecodeEndToEnd, SingleCoefficientIsAWindowedCosineThroughTheFilterBank) {
    struct Case {
        int coefficient;
        int next_quant_units;  // quantisation units reached by the silent blocks that follow
        int blocks_heard;
        bool steep_end;        // block 0 codes the steep window shape for the subband
        GainPoint gain;        // block 0's gain point in the subband
    } cases[] = {
        {5, 1, 2, false, {}},           // subband 0, heard in both blocks
        {300, 32, 2, false, {}},        // subband 2
        {1500, 32, 2, false, {}},       // subband 11: odd, reversed
        {1500, 8, 1, false, {}},        // the next block reaches only subband 0: the overlap is dropped
        {700, 32, 2, true, {}},         // steep falling slope, so zeros from sample 224 of the transform
        {300, 32, 2, false, {4, 10}},   // gain 4 up to sample 40 of block 1, then back to 1
        {1100, 32, 2, true, {9, 0}},    // gain 1/8 gliding back from sample 0
    };
    // Each case runs in mono and in stereo. In stereo the coefficient sits only in channel 0, so
    // channel 1 must come out all zeros.
    for (int channels : {1, 2}) {
        for (const Case& c : cases) {
            SCOPED_TRACE("channels " + std::to_string(channels) + " coefficient " + std::to_string(c.coefficient) +
                         " next units " + std::to_string(c.next_quant_units));
            auto decoder = make_decoder(channels);
            // The reference below dequantises the quantised value -13 at word length 7 and scale
            // index 45 with the same tables.
            const int word_length = 7, scale_index = 45, value = -13;
            UnitPlan first = single_coefficient_unit(channels, c.coefficient, value, word_length, scale_index);
            const int b = c.coefficient / 128;
            ChannelPlan& ch0 = first.channel[0];
            ch0.window[b] = c.steep_end;
            if (c.gain.level_code >= 0) {
                ch0.gain_plan.present = true;
                // Coding b + 1 gain bands makes subband b the last band with gain data, holding
                // one point.
                ch0.gain_plan.coded_bands = b + 1;
                ch0.gain_plan.band_count = b + 1;
                ch0.gain[b].point_count = 1;
                ch0.gain[b].level_codes[0] = c.gain.level_code;
                ch0.gain[b].location_codes[0] = c.gain.location_code;
            }
            // Block 1 decides whether block 0's overlap is heard: with 8 quantisation units it
            // reaches only subband 0, so subband 11's carried half is dropped. Block 2 reaches
            // every subband.
            std::vector<std::vector<uint8_t>> blocks = {
                block_bytes(block_of(first)),
                block_bytes(block_of(silent_unit(channels, c.next_quant_units))),
                block_bytes(block_of(silent_unit(channels, 32))),
            };
            const auto out = decode_all(decoder.get(), channels, blocks);
            // The dequantised coefficient is the value times the scale factor times the step for
            // the word length.
            const double x = value * double(scale_table[scale_index]) * double(step_table[word_length]);
            const std::vector<double> expected = filter_bank_reference(
                b, single_coefficient_subband(c.coefficient, x, c.blocks_heard, 3, c.steep_end, c.gain), 3);
            const double peak = max_abs(expected);
            ASSERT_GT(peak, 1e-3);
            double max_error = 0;
            for (std::size_t i = 0; i < expected.size(); ++i)
                max_error = std::max(max_error, std::fabs(out[0][i] - expected[i]));
            // The tolerance is relative to the expected peak, because float decoding cannot match
            // the double-precision reference exactly.
            EXPECT_LT(max_error, 1e-4 * peak);
            if (channels == 2) {
                for (float v : out[1]) ASSERT_EQ(v, 0.0f);
            }
        }
    }
}

TEST(DecodeEndToEnd, SwapSignAndMuteFlags) {
    // Reference: the coefficient in channel 0 of a plain stereo unit.
    const UnitPlan base = single_coefficient_unit(2, 700, 11, 7, 44);
    // Each decode uses a fresh decoder and follows the unit with a silent 32-unit block, so the
    // overlap into block 1 is compared too.
    auto decode_one = [&](const UnitPlan& unit) {
        auto decoder = make_decoder(2);
        return decode_all(decoder.get(), 2, {block_bytes(block_of(unit)), block_bytes(block_of(silent_unit(2, 32)))});
    };
    const auto reference = decode_one(base);
    // The flags are per subband, so they are set on subband 5, where coefficient 700 lies.
    const int b = 700 / 128;

    struct Case {
        const char* name;
        bool swap, sign, mute;
        int signal_channel;  // where the signal ends up
        float factor;        // and with what sign; 0 for silence
    } cases[] = {
        {"swap", true, false, false, 1, 1.0f},
        {"swap and sign", true, true, false, 1, -1.0f},
        {"sign only: channel 1 is silent anyway", false, true, false, 0, 1.0f},
        {"muted", false, false, true, 0, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UnitPlan unit = base;
        unit.swap_flags[b] = c.swap;
        unit.sign_flags[b] = c.sign;
        unit.muted = c.mute;
        const auto out = decode_one(unit);
        for (std::size_t i = 0; i < out[0].size(); ++i) {
            // Exact equality: swapping channels and flipping the sign must change nothing but
            // where the value lands and its sign.
            ASSERT_EQ(out[c.signal_channel][i], c.factor * reference[0][i]) << i;
            ASSERT_EQ(out[1 - c.signal_channel][i], 0.0f) << i;
        }
    }
}

TEST(DecodeEndToEnd, FailedBlockLeavesNoTraceInTheHistories) {
    const std::vector<uint8_t> first = block_bytes(block_of(single_coefficient_unit(1, 900, 25, 7, 50)));
    const std::vector<uint8_t> second = block_bytes(block_of(single_coefficient_unit(1, 260, -9, 7, 48)));
    Atrac3pBlockPlan broken;
    broken.start_bit = 1;
    const std::vector<uint8_t> bad = block_bytes(broken);

    // The clean decoder sees only the two good blocks, while the other sees the broken block
    // between them. Identical output shows that the failed block changed no history.
    auto clean = make_decoder(1);
    const auto expected = decode_all(clean.get(), 1, {first, second});

    auto decoder = make_decoder(1);
    const auto a = decode_all(decoder.get(), 1, {first});
    Output o;
    int samples = -1;
    EXPECT_LT(atrac3p_decode_block(decoder.get(), o.ptrs, samples, bad.data(), kBlockAlign), 0);
    EXPECT_EQ(samples, 0);
    const auto b = decode_all(decoder.get(), 1, {second});
    for (int i = 0; i < 2048; ++i) {
        ASSERT_EQ(a[0][i], expected[0][i]);
        ASSERT_EQ(b[0][i], expected[0][2048 + i]);
    }
}

TEST(DecodeEndToEnd, SeedFilesDecodeWithoutFailedBlocks) {
    const auto files = atrac3p_seed_files();
    ASSERT_GE(files.size(), 6u);
    for (const auto& file : files) {
        SCOPED_TRACE(file.first);
        const std::vector<uint8_t>& image = file.second;
        // The writer's layout: RIFF header, a 40-byte fmt body, then the data chunk.
        ASSERT_GT(image.size(), 68u);
        // The channel count is at byte 22 and the block align is a little-endian 16-bit value at
        // bytes 32 and 33. The data chunk's samples start at byte 68, after its 4-byte id and
        // 4-byte size.
        ASSERT_EQ(std::memcmp(&image[60], "data", 4), 0);
        const int channels = image[22];
        const int block_align = image[32] | (image[33] << 8);
        auto decoder = make_decoder(channels, block_align);
        double energy = 0;
        // A trailing partial block is never decoded.
        for (std::size_t pos = 68; pos + block_align <= image.size(); pos += block_align) {
            Output o;
            int samples = -1;
            ASSERT_EQ(atrac3p_decode_block(decoder.get(), o.ptrs, samples, &image[pos], block_align), block_align);
            ASSERT_EQ(samples, 2048);
            for (int c = 0; c < channels; ++c)
                for (float v : o.rows[c]) {
                    ASSERT_TRUE(std::isfinite(v));
                    energy += double(v) * v;
                }
        }
        // Files named as silent must decode to exact zeros, and all others must carry some energy.
        if (file.first.find("silent") == std::string::npos) {
            EXPECT_GT(energy, 0.0);
        } else {
            EXPECT_EQ(energy, 0.0);
        }
    }
}

TEST(DecodeEndToEnd, ToneFadesInThenOutThroughTheFilterBank) {
    const int b = 3, freq = 300, level = 40, phase = 9;
    for (int channels : {1, 2}) {
        SCOPED_TRACE("channels " + std::to_string(channels));
        const int tone_channel = channels - 1;  // stereo: channel 1, with its sign inverted
        UnitPlan first = silent_unit(channels, 32);
        TonePlan& tones = first.tones;
        tones.has_tones = true;
        tones.band_count = b + 1;
        tones.channel[tone_channel].bands[b].tones = {::Tone{freq, level, phase}};
        if (channels == 2) tones.inverted[b] = 1;
        auto decoder = make_decoder(channels);
        const auto out = decode_all(decoder.get(), channels,
                                    {block_bytes(block_of(first)), block_bytes(block_of(silent_unit(channels, 32))),
                                     block_bytes(block_of(silent_unit(channels, 32)))});

        // The tone spans 256 samples from block 0: faded in over block 0, out over block 1.
        std::vector<double> subband(3 * 128, 0.0);
        // Level 40 gives an amplitude of 2^((40 - 3)/4) = 2^9.25, which the inverted flag negates
        // in stereo.
        const double amplitude = std::exp2((level - 3) / 4.0) * (channels == 2 ? -1.0 : 1.0);
        for (int m = 0; m < 256; ++m) {
            // Phase 9 sets 9 * 64 / 2048 = 0.28125 cycles at the middle of the span (m = 128), and
            // each sample advances by freq / 2048 cycles.
            const double phase_cycles = (phase * 64.0 + (m - 128) * double(freq)) / 2048.0;
            // A raised-cosine fade: 0 at m = 0, 1 at m = 128, and falling back towards 0 by m =
            // 255.
            const double fade = (1 - std::cos(2 * kPi * m / 256)) / 2;
            subband[m] = amplitude * std::sin(2 * kPi * phase_cycles) * fade;
        }
        const std::vector<double> expected = filter_bank_reference(b, subband, 3);
        const double peak = max_abs(expected);
        double max_error = 0;
        for (std::size_t i = 0; i < expected.size(); ++i)
            max_error = std::max(max_error, std::fabs(out[tone_channel][i] - expected[i]));
        EXPECT_LT(max_error, 1e-4 * peak) << "peak " << peak;
        if (channels == 2) {
            for (float v : out[0]) ASSERT_EQ(v, 0.0f);
        }
    }
}

TEST(DecodeState, HistoriesAdvancePerCodedChannelAndFilterBankCycles) {
    auto decoder = make_decoder(1);
    const ChannelUnit& unit = decoder->unit;
    const UnitChannel& ch0 = unit.coded_channel[0];
    const UnitChannel& ch1 = unit.coded_channel[1];
    // The filter bank's position repeats every three blocks: 0, 16, 8, then 0 again.
    const int positions[4] = {0, 16, 8, 0};
    for (int n = 0; n < 4; ++n) {
        EXPECT_EQ(unit.filter_bank_history[0].position, positions[n]) << "block " << n;
        // Each channel's current window, gain and tone data point into a two-slot history chosen
        // by block parity. Block n uses slot n % 2, and the previous block's data stays in the
        // other slot.
        EXPECT_EQ(ch0.window, ch0.window_history[n % 2]);
        EXPECT_EQ(ch0.gain, ch0.gain_history[n % 2]);
        EXPECT_EQ(ch0.tones, ch0.tone_history[n % 2]);
        EXPECT_EQ(unit.waves, &unit.wave_history[n % 2]);
        decode_all(decoder.get(), 1, {block_bytes(block_of(single_coefficient_unit(1, 100 * n + 7, 5, 7, 40)))});
    }
    // A one-channel unit never touches channel 1's histories.
    EXPECT_EQ(ch1.window, ch1.window_history[0]);
    EXPECT_EQ(ch1.gain, ch1.gain_history[0]);
    EXPECT_EQ(ch1.tones, ch1.tone_history[0]);
    // Mono never advances channel 1's filter bank either.
    EXPECT_EQ(unit.filter_bank_history[1].position, 0);
}
