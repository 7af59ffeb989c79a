// Decoder set-up: accepted and rejected codec settings with their messages,
// the once-per-process tables, and the decode-call contract.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "atrac3/atrac3_decoder.h"
#include "atrac3/atrac3_tables.h"
#include "core/log.h"
#include "dsp/atrac_common_tables.h"
#include "tests/atrac3/test_support.h"
#include "tests/core/log_capture.h"
#include "dsp/kernels.h"

using namespace at3dec;

namespace {

using namespace atrac3_test;

// One rejected setting. name becomes the test's suffix, and message is the text expected in the
// error log.
struct RejectCase {
    const char* name;
    int channels;
    int block_align;
    bool joint_stereo;
    int frame_factor;
    // The built settings are cut or zero-padded to this length, so sizes other than 14 can be
    // tried.
    int extradata_size;
    const char* message;
};

class Atrac3CreateRejects : public ::testing::TestWithParam<RejectCase> {};

TEST_P(Atrac3CreateRejects, ReturnsNullAndLogsItsMessage) {
    const RejectCase& c = GetParam();
    // resize pads with zeros or truncates the 14 bytes that extradata returns.
    std::vector<uint8_t> e = extradata(c.joint_stereo, c.frame_factor);
    e.resize(static_cast<std::size_t>(c.extradata_size), 0);
    LogCapture log;
    int align = c.block_align;
    Atrac3Decoder* decoder =
        atrac3_create(c.channels, align, e.data(), c.extradata_size, default_dsp_kernels(), log.log());
    EXPECT_EQ(decoder, nullptr);
    EXPECT_TRUE(log.contains(LOG_LEVEL_ERROR, c.message)) << "expected: " << c.message;
    EXPECT_EQ(align, c.block_align);  // only read
}

// The lambda names each instance after its case so that failures identify the setting.
INSTANTIATE_TEST_SUITE_P(
    Settings, Atrac3CreateRejects,
    ::testing::Values(
        RejectCase{"extradata16", 2, 384, false, 1, 16, "Unknown extradata size 16."},
        RejectCase{"extradata13", 2, 384, false, 1, 13, "Unknown extradata size 13."},
        RejectCase{"stereo200", 2, 200, false, 1, 14, "Unknown frame/channel/frame_factor configuration 200/2/1"},
        RejectCase{"monoHalfUnit", 1, 96 * 2 + 1, false, 2, 14,
                   "Unknown frame/channel/frame_factor configuration 193/1/2"},
        RejectCase{"frameFactor0", 2, 384, false, 0, 14, "Unknown frame/channel/frame_factor configuration 384/2/0"},
        RejectCase{"stereoSizeForMono", 1, 384, false, 1, 14,
                   "Unknown frame/channel/frame_factor configuration 384/1/1"},
        RejectCase{"jointMono", 1, 192, true, 1, 14, "Invalid coding mode"},
        RejectCase{"threeChannels", 3, 576, false, 1, 14,
                   "Unknown frame/channel/frame_factor configuration 576/3/1"}),
    [](const ::testing::TestParamInfo<RejectCase>& info) { return std::string(info.param.name); });

TEST(Atrac3Create, AcceptsEveryUnitSizeAndFrameFactor) {
    struct Case {
        int channels;
        int block_align;
        bool joint_stereo;
        int frame_factor;
        int coding_mode;
    };
    // Mono accepts 96, 152 and 192 bytes and stereo twice those; frame factor 2 doubles 384 to
    // 768.
    const Case cases[] = {
        {2, 192, false, 1, CODING_MODE_STEREO},       {2, 304, false, 1, CODING_MODE_STEREO},
        {2, 384, false, 1, CODING_MODE_STEREO},       {1, 96, false, 1, CODING_MODE_STEREO},
        {1, 152, false, 1, CODING_MODE_STEREO},       {1, 192, false, 1, CODING_MODE_STEREO},
        {2, 768, false, 2, CODING_MODE_STEREO},       {2, 192, true, 1, CODING_MODE_JOINT_STEREO},
        {2, 304, true, 1, CODING_MODE_JOINT_STEREO},  {2, 384, true, 1, CODING_MODE_JOINT_STEREO},
    };
    for (const Case& c : cases) {
        Atrac3Decoder* decoder = create(c.channels, c.block_align, c.joint_stereo, c.frame_factor);
        ASSERT_NE(decoder, nullptr) << c.channels << " " << c.block_align;
        EXPECT_EQ(decoder->coding_mode, c.coding_mode);
        EXPECT_EQ(decoder->channels, c.channels);
        EXPECT_EQ(decoder->block_align, c.block_align);
        // Every stored matrix selector starts at 3.
        for (const auto& row : decoder->matrix_history)
            for (int32_t selector : row) EXPECT_EQ(selector, 3);
        // Each weighting history row starts as the pair (0, 7).
        for (const auto& row : decoder->weighting_history) {
            EXPECT_EQ(row[0], 0);
            EXPECT_EQ(row[1], 7);
        }
        EXPECT_EQ(decoder->gain_compensator.level_offset, 4);
        EXPECT_EQ(decoder->gain_compensator.location_shift, 3);
        // Unit 0's spectrum buffer must begin on a 32-byte boundary.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(decoder->units[0].spectrum) % 32, 0u);
        atrac3_destroy(decoder);
    }
}

// Bytes 0-1, 8-9 and 12-13 of the codec settings are only reported, never
// used: a stream whose encoder filled them with anything decodes the same.
TEST(Atrac3Create, SettingsBytesItOnlyReportsChangeNothing) {
    for (int channels : {1, 2}) {
        SCOPED_TRACE(channels);
        const int block_align = 192 * channels;
        const std::vector<uint8_t> plain = extradata(false, 1, 0, 0, 0);
        // The same settings except for the three reported fields, filled with nonzero values.
        const std::vector<uint8_t> filled = extradata(false, 1, 0x1234, 513, 65535);
        int align = block_align;
        const DspKernels& kernels = default_dsp_kernels();
        Atrac3Decoder* a = atrac3_create(channels, align, plain.data(), 14, kernels, Log{});
        Atrac3Decoder* b = atrac3_create(channels, align, filled.data(), 14, kernels, Log{});
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        std::vector<Atrac3SoundUnitDesc> units;
        // Each channel gets its own pattern, so swapped or mixed channels would differ.
        for (int c = 0; c < channels; ++c) units.push_back(patterned_unit(20, 3 + c, 30, 1 + c));
        const std::vector<uint8_t> block = stereo_block(units, block_align);
        Output out_a, out_b;
        // Two blocks are decoded, so state carried over from the first block is compared as well.
        for (int n = 0; n < 2; ++n) {
            int samples_a = 0, samples_b = 0;
            ASSERT_EQ(atrac3_decode_block(a, out_a.pointers, samples_a, block.data(), block_align), block_align);
            ASSERT_EQ(atrac3_decode_block(b, out_b.pointers, samples_b, block.data(), block_align), block_align);
            EXPECT_EQ(samples_a, samples_b);
            // Checks that the output is not silent, since two silent outputs would compare equal
            // without proving anything.
            EXPECT_FALSE(all_zero(out_a.left.data(), 1024));
            EXPECT_EQ(0, std::memcmp(out_a.left.data(), out_b.left.data(), 1024 * sizeof(float)));
            EXPECT_EQ(0, std::memcmp(out_a.right.data(), out_b.right.data(), 1024 * sizeof(float)));
        }
        atrac3_destroy(a);
        atrac3_destroy(b);
    }
}

TEST(Atrac3Create, BuildsTheStaticTablesEvenWhenRejecting) {
    std::vector<uint8_t> e = extradata(false, 1);
    // Size 16 makes create reject the settings.
    e.resize(16, 0);
    int align = 384;
    EXPECT_EQ(atrac3_create(2, align, e.data(), 16, default_dsp_kernels(), Log{}), nullptr);
    // Index 63 is 2^((63 - 15) / 3) = 2^16.
    EXPECT_EQ(atrac_scale_factors[15], 1.0f);
    EXPECT_EQ(atrac_scale_factors[63], 65536.0f);
    EXPECT_NE(atrac3_band_window[0], 0.0f);
    EXPECT_EQ(atrac3_spectral_codes[6].used_entries, ATRAC3_CODE_TABLE_ENTRIES);
}

TEST(Atrac3Tables, BandWindowHasItsTellingValues) {
    // Creating a decoder builds the tables; the window is read after the decoder is destroyed, so
    // the tables outlive it.
    Atrac3Decoder* decoder = create(2, 384);
    ASSERT_NE(decoder, nullptr);
    atrac3_destroy(decoder);
    EXPECT_NEAR(atrac3_band_window[0], 9.4125e-06f, 1e-9f);
    EXPECT_NEAR(atrac3_band_window[255], 1.0000094f, 2e-7f);
    EXPECT_NEAR(atrac3_band_window[256], 1.0000094f, 2e-7f);
    EXPECT_NEAR(atrac3_band_window[200], 1.108f, 0.001f);
    int peak = 0;
    for (int i = 0; i < 512; ++i) {
        // The 512-point window is symmetric about its middle.
        EXPECT_EQ(atrac3_band_window[i], atrac3_band_window[511 - i]) << i;
        if (atrac3_band_window[i] > atrac3_band_window[peak]) peak = i;
    }
    // With b = 2 - a the window is a / (a^2 - 2a + 2), largest where a = sqrt(2): 1 / (2 sqrt(2) - 2).
    EXPECT_EQ(peak, 162);
    EXPECT_NEAR(atrac3_band_window[peak], 1.0 / (2.0 * std::sqrt(2.0) - 2.0), 1e-4);
    // The window rises strictly from index 0 up to the peak.
    for (int i = 1; i <= peak; ++i) EXPECT_GT(atrac3_band_window[i], atrac3_band_window[i - 1]) << i;
    // Computed independently in double precision from its definition: w(i) = a(i) / ((a(i)^2 + a(255-i)^2) / 2).
    for (int i = 0; i < 256; ++i) {
        const double pi = std::acos(-1.0);
        // a(i) is sin(((i + 0.5) / 256 - 0.5) × pi) + 1, and b is the same taken at 255 - i.
        const double a = std::sin(((i + 0.5) / 256 - 0.5) * pi) + 1.0;
        const double b = std::sin(((255 - i + 0.5) / 256 - 0.5) * pi) + 1.0;
        EXPECT_NEAR(atrac3_band_window[i], a / (0.5 * (a * a + b * b)), 1e-6) << i;
    }
}

TEST(Atrac3Tables, QuantiserStepsAreTheExactSinglePrecisionReciprocals) {
    // Selector 0's step is 0.0, so subbands with selector 0 dequantise to zero.
    const uint32_t bits[8] = {0x00000000, 0x3F2AAAAB, 0x3ECCCCCD, 0x3E924925,
                              0x3E638E39, 0x3E088889, 0x3D842108, 0x3D020821};
    for (int s = 0; s < 8; ++s) {
        uint32_t actual;
        std::memcpy(&actual, &atrac3_inverse_quant_step[s], 4);
        EXPECT_EQ(actual, bits[s]) << "selector " << s;
    }
}

TEST(Atrac3Tables, SpectralCodesAreCompleteAndResolveInOneLookup) {
    Atrac3Decoder* decoder = create(2, 384);
    ASSERT_NE(decoder, nullptr);
    atrac3_destroy(decoder);
    // Symbol counts for selectors 1 to 7.
    const int symbol_counts[7] = {9, 5, 7, 9, 15, 31, 63};
    for (int s = 0; s < 7; ++s) {
        const VlcTable& table = atrac3_spectral_codes[s];
        // A 9-bit root with no code longer than 8 bits means every code resolves in a single table
        // lookup.
        EXPECT_EQ(table.root_bits, 9);
        EXPECT_EQ(table.used_entries, 512);
        std::vector<int> seen(static_cast<std::size_t>(symbol_counts[s]), 0);
        for (int i = 0; i < 512; ++i) {
            const VlcEntry e = table.entries[i];
            // No root entry may be empty, so the codes fill all 512 slots.
            ASSERT_GT(e.length, 0) << "selector " << s + 1 << " entry " << i;
            ASSERT_LE(e.length, 8);
            ASSERT_GE(e.symbol, 0);
            ASSERT_LT(e.symbol, symbol_counts[s]);
            ++seen[static_cast<std::size_t>(e.symbol)];
        }
        // Each symbol covers 2^(9 - length) root entries, and every symbol has a code.
        for (int sym = 0; sym < symbol_counts[s]; ++sym) EXPECT_GT(seen[static_cast<std::size_t>(sym)], 0);
    }
}

TEST(Atrac3DecodeBlock, FailedBlockReportsSilentSamplesForEveryChannel) {
    LogCapture log;
    Atrac3Decoder* decoder = create(2, 384, false, 1, log.log());
    ASSERT_NE(decoder, nullptr);
    // A block of all zeros starts with identifier 0, which fails the unit check.
    std::vector<uint8_t> block(384, 0);  // identifier 0, not 0x28
    Output out;
    // -5 shows whether the call writes the sample count at all.
    int samples = -5;
    const int result = atrac3_decode_block(decoder, out.pointers, samples, block.data(), 384);
    EXPECT_EQ(result, ERROR_INVALID_DATA);
    // A failed block still reports a full 1024 samples, filled with silence.
    EXPECT_EQ(samples, 1024);
    EXPECT_TRUE(all_zero(out.left.data(), 1024));
    EXPECT_TRUE(all_zero(out.right.data(), 1024));
    // Output's arrays hold 7.0 before decoding (as the mono test relies on), so index 1024 still
    // at 7.0 means nothing was written past the block.
    EXPECT_EQ(out.left[1024], 7.0f);  // nothing beyond the block's samples
    EXPECT_TRUE(log.contains(LOG_LEVEL_ERROR, "Sound Unit id 00 != 0x28."));
    EXPECT_TRUE(log.contains(LOG_LEVEL_ERROR, "Frame decoding error!"));
    atrac3_destroy(decoder);
}

TEST(Atrac3DecodeBlock, MonoWritesOnlyTheFirstArrayAndReturnsTheBlockSize) {
    Atrac3Decoder* decoder = create(1, 192);
    ASSERT_NE(decoder, nullptr);
    const std::vector<uint8_t> block = stereo_block({patterned_unit(12, 5, 30, 1)}, 192);
    Output out;
    int samples = 0;
    EXPECT_EQ(atrac3_decode_block(decoder, out.pointers, samples, block.data(), 192), 192);
    EXPECT_EQ(samples, 1024);
    EXPECT_TRUE(all_finite(out.left.data(), 1024));
    EXPECT_FALSE(all_zero(out.left.data(), 1024));
    // With one channel the second array is left untouched.
    for (float v : out.right) ASSERT_EQ(v, 7.0f);
    atrac3_destroy(decoder);
}

TEST(Atrac3DecodeBlock, ShortBlockIsRefusedWithoutReadingIt) {
    Atrac3Decoder* decoder = create(1, 192);
    ASSERT_NE(decoder, nullptr);
    const std::vector<uint8_t> block = stereo_block({patterned_unit(4, 5, 30, 1)}, 192);
    // 100 bytes, fewer than the 192 the decoder expects.
    const std::vector<uint8_t> short_block(block.begin(), block.begin() + 100);
    Output out;
    int samples = 0;
    EXPECT_LT(atrac3_decode_block(decoder, out.pointers, samples, short_block.data(), 100), 0);
    // Even a refused block reports 1024 silent samples.
    EXPECT_EQ(samples, 1024);
    EXPECT_TRUE(all_zero(out.left.data(), 1024));
    atrac3_destroy(decoder);
}

}  // namespace
