// Damaged blocks: each failure yields 1024 silent samples per channel, and the
// decoder carries on with the next block.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "atrac3/atrac3_decoder.h"
#include "core/log.h"
#include "tests/atrac3/test_support.h"
#include "tests/core/log_capture.h"

using namespace at3dec;

namespace {

using namespace atrac3_test;

Atrac3SoundUnitDesc good_unit(int seed) {
    Atrac3SoundUnitDesc unit = patterned_unit(20, 5, 36, seed);
    unit.last_coded_band = 3;
    unit.gain[0].points = {{3, 4}, {5, 20}};
    unit.gain[2].points = {{6, 10}};
    return unit;
}

// Tonal fields: `groups` groups in mode 1 over all four bands, one 3-bit
// value per component, `per_quarter` components in each of the 16 quarters.
std::vector<Atrac3RawField> tonal_groups(int groups, int per_quarter, int mode = 1, int selector = 2) {
    std::vector<Atrac3RawField> f;
    f.push_back({static_cast<uint32_t>(groups), 5});
    f.push_back({static_cast<uint32_t>(mode), 2});
    for (int g = 0; g < groups; ++g) {
        f.push_back({0xFu, 4});  // bands 0..3 flagged
        f.push_back({0u, 3});    // one value per component
        f.push_back({static_cast<uint32_t>(selector), 3});
        for (int q = 0; q < 16; ++q) {
            f.push_back({static_cast<uint32_t>(per_quarter), 3});
            for (int c = 0; c < per_quarter; ++c) {
                f.push_back({25u, 6});
                f.push_back({static_cast<uint32_t>(c * 9), 6});
                f.push_back({1u, 3});
            }
        }
    }
    return f;
}

struct Damage {
    const char* name;
    Atrac3SoundUnitDesc unit;
    const char* message;  // the unit's own message, or null
};

std::vector<Damage> damages() {
    std::vector<Damage> list;
    Atrac3SoundUnitDesc bad_id = good_unit(3);
    bad_id.identifier = 0x29;
    list.push_back({"identifier", bad_id, "Sound Unit id 29 != 0x28."});
    Atrac3SoundUnitDesc equal_locations = good_unit(3);
    equal_locations.gain[1].points = {{2, 7}, {9, 7}};
    list.push_back({"gainLocationsEqual", equal_locations, nullptr});
    Atrac3SoundUnitDesc decreasing = good_unit(3);
    decreasing.gain[3].points = {{2, 1}, {9, 8}, {4, 3}};
    list.push_back({"gainLocationsDecreasing", decreasing, nullptr});
    Atrac3SoundUnitDesc too_many = good_unit(3);
    too_many.raw_tonal_fields = tonal_groups(5, 1);  // 80 components
    too_many.spectrum.subbands.resize(2);
    list.push_back({"tooManyTonalComponents", too_many, nullptr});
    Atrac3SoundUnitDesc mode2 = good_unit(3);
    mode2.raw_tonal_fields = tonal_groups(1, 1, 2);
    list.push_back({"tonalMode2", mode2, nullptr});
    Atrac3SoundUnitDesc pairs = good_unit(3);
    pairs.raw_tonal_fields = tonal_groups(1, 1, 1, 1);
    list.push_back({"tonalSelector1", pairs, nullptr});
    return list;
}

class Atrac3DamagedUnit : public ::testing::TestWithParam<int> {};

// Decoder A sees good, damaged, good; decoder B sees only the two good blocks.
// A failure in the first unit changes no state that the next block relies on,
// so both decode the last block to the same samples.
TEST_P(Atrac3DamagedUnit, FirstUnitFailureIsSilentAndChangesNothingTheNextBlockUses) {
    const Damage damage = damages()[static_cast<std::size_t>(GetParam())];
    SCOPED_TRACE(damage.name);
    const int align = 768;
    const std::vector<uint8_t> good0 = stereo_block({good_unit(1), good_unit(2)}, align);
    const std::vector<uint8_t> bad = stereo_block({damage.unit, good_unit(4)}, align);
    const std::vector<uint8_t> good1 = stereo_block({good_unit(5), good_unit(6)}, align);

    LogCapture log;  // decoder a's
    Atrac3Decoder* a = create(2, align, false, 2, log.log());
    Atrac3Decoder* b = create(2, align, false, 2);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    Output out_a, out_b;
    int samples = 0;
    ASSERT_EQ(atrac3_decode_block(a, out_a.pointers, samples, good0.data(), align), align);
    ASSERT_EQ(atrac3_decode_block(b, out_b.pointers, samples, good0.data(), align), align);
    {
        log.clear();
        samples = 0;
        EXPECT_EQ(atrac3_decode_block(a, out_a.pointers, samples, bad.data(), align), ERROR_INVALID_DATA);
        EXPECT_EQ(samples, 1024);
        EXPECT_TRUE(all_zero(out_a.left.data(), 1024));
        EXPECT_TRUE(all_zero(out_a.right.data(), 1024));
        if (damage.message != nullptr) {
            EXPECT_TRUE(log.contains(LOG_LEVEL_ERROR, damage.message));
        }
        ASSERT_FALSE(log.entries().empty());
        EXPECT_EQ(log.entries().back(), std::make_pair(int{LOG_LEVEL_ERROR}, std::string("Frame decoding error!")));
    }
    ASSERT_EQ(atrac3_decode_block(a, out_a.pointers, samples, good1.data(), align), align);
    ASSERT_EQ(atrac3_decode_block(b, out_b.pointers, samples, good1.data(), align), align);
    EXPECT_FALSE(all_zero(out_a.left.data(), 1024));
    EXPECT_EQ(0, std::memcmp(out_a.left.data(), out_b.left.data(), 1024 * sizeof(float)));
    EXPECT_EQ(0, std::memcmp(out_a.right.data(), out_b.right.data(), 1024 * sizeof(float)));
    atrac3_destroy(a);
    atrac3_destroy(b);
}

INSTANTIATE_TEST_SUITE_P(Damages, Atrac3DamagedUnit, ::testing::Range(0, 6),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(damages()[static_cast<std::size_t>(info.param)].name);
                         });

// Decodes `blocks` in order; returns the results.
std::vector<int> decode_all(Atrac3Decoder* decoder, const std::vector<std::vector<uint8_t>>& blocks, Output& out) {
    std::vector<int> results;
    for (const auto& block : blocks) {
        int samples = 0;
        results.push_back(
            atrac3_decode_block(decoder, out.pointers, samples, block.data(), static_cast<int>(block.size())));
        EXPECT_EQ(samples, 1024);
    }
    return results;
}

TEST(Atrac3Damaged, SecondUnitFailureSilencesBothChannels) {
    const int align = 768;
    Atrac3SoundUnitDesc bad = good_unit(4);
    bad.identifier = 0;
    Atrac3Decoder* decoder = create(2, align, false, 2);
    ASSERT_NE(decoder, nullptr);
    Output out;
    int samples = 0;
    const std::vector<uint8_t> first = stereo_block({good_unit(1), good_unit(2)}, align);
    const std::vector<uint8_t> failing = stereo_block({good_unit(3), bad}, align);
    const std::vector<uint8_t> next = stereo_block({good_unit(5), good_unit(6)}, align);
    ASSERT_EQ(atrac3_decode_block(decoder, out.pointers, samples, first.data(), align), align);
    EXPECT_EQ(atrac3_decode_block(decoder, out.pointers, samples, failing.data(), align), ERROR_INVALID_DATA);
    EXPECT_EQ(samples, 1024);
    // Channel 0 had been decoded into band signals; none of it is passed on.
    EXPECT_TRUE(all_zero(out.left.data(), 1024));
    EXPECT_TRUE(all_zero(out.right.data(), 1024));
    EXPECT_EQ(atrac3_decode_block(decoder, out.pointers, samples, next.data(), align), align);
    EXPECT_FALSE(all_zero(out.left.data(), 1024));
    EXPECT_FALSE(all_zero(out.right.data(), 1024));
    EXPECT_TRUE(all_finite(out.left.data(), 1024));
    atrac3_destroy(decoder);
}

// A unit read in full keeps the state its synthesis leaves (overlap and gain
// history) even when the other unit of its block fails; the band merge runs
// for neither channel.
TEST(Atrac3Damaged, SecondUnitFailureStillAdvancesTheFirstUnitsBands) {
    const int align = 768;
    Atrac3SoundUnitDesc bad = good_unit(4);
    bad.identifier = 0;
    const std::vector<uint8_t> first = stereo_block({good_unit(1), good_unit(2)}, align);
    const std::vector<uint8_t> failing = stereo_block({good_unit(3), bad}, align);
    const std::vector<uint8_t> passing = stereo_block({good_unit(3), good_unit(4)}, align);
    Atrac3Decoder* a = create(2, align, false, 2);
    Atrac3Decoder* b = create(2, align, false, 2);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    Output out;
    int samples = 0;
    ASSERT_EQ(atrac3_decode_block(a, out.pointers, samples, first.data(), align), align);
    ASSERT_EQ(atrac3_decode_block(b, out.pointers, samples, first.data(), align), align);
    SoundUnit before[2] = {a->units[0], a->units[1]};
    EXPECT_EQ(atrac3_decode_block(a, out.pointers, samples, failing.data(), align), ERROR_INVALID_DATA);
    ASSERT_EQ(atrac3_decode_block(b, out.pointers, samples, passing.data(), align), align);

    const SoundUnit& unit0 = a->units[0];
    EXPECT_EQ(unit0.gain_switch, b->units[0].gain_switch);
    EXPECT_NE(unit0.gain_switch, before[0].gain_switch);
    EXPECT_EQ(0, std::memcmp(unit0.overlap, b->units[0].overlap, sizeof unit0.overlap));
    EXPECT_EQ(0, std::memcmp(unit0.qmf_delay, before[0].qmf_delay, sizeof unit0.qmf_delay));
    const SoundUnit& unit1 = a->units[1];
    EXPECT_EQ(unit1.gain_switch, before[1].gain_switch);
    EXPECT_EQ(0, std::memcmp(unit1.overlap, before[1].overlap, sizeof unit1.overlap));
    EXPECT_EQ(0, std::memcmp(unit1.qmf_delay, before[1].qmf_delay, sizeof unit1.qmf_delay));
    atrac3_destroy(a);
    atrac3_destroy(b);
}

const int kSteadyMatrix[4] = {3, 3, 3, 3};

TEST(Atrac3Damaged, JointStereoSecondUnitIdentifierMustBeThree) {
    const int align = 384;
    Atrac3SoundUnitDesc second = patterned_unit(6, 3, 30, 1);
    second.identifier = 2;
    const std::vector<uint8_t> bad = joint_block(patterned_unit(8, 4, 30, 0), second, 0, 7, kSteadyMatrix, align);
    const std::vector<uint8_t> good =
        joint_block(patterned_unit(8, 4, 30, 0), patterned_unit(6, 3, 30, 1), 0, 7, kSteadyMatrix, align);
    LogCapture log;
    Atrac3Decoder* decoder = create(2, align, true, 1, log.log());
    ASSERT_NE(decoder, nullptr);
    Output out;
    const std::vector<int> results = decode_all(decoder, {good, bad, good}, out);
    EXPECT_EQ(results, (std::vector<int>{align, ERROR_INVALID_DATA, align}));
    EXPECT_TRUE(log.contains(LOG_LEVEL_ERROR, "Joint Stereo mono Sound Unit id 2 != 3."));
    EXPECT_FALSE(all_zero(out.left.data(), 1024));
    atrac3_destroy(decoder);
}

TEST(Atrac3Damaged, JointStereoPaddingMayNotReachTheLastFourBytes) {
    const int align = 384;
    const Atrac3SoundUnitDesc first = patterned_unit(1, 2, 30, 0);  // a short unit 0 at the front
    struct Case {
        int padding;
        bool padding_fails;
    };
    // The padding loop stops on the first byte that is not 0xF8; it fails once
    // the byte it would look at next lies within the last four.
    const Case cases[] = {{align - 5, false}, {align - 4, false}, {align - 3, true}, {align - 2, true}};
    for (const Case& c : cases) {
        std::vector<uint8_t> block =
            joint_block(first, patterned_unit(1, 2, 30, 1), 0, 7, kSteadyMatrix, align, 0);
        // Two zero bytes end the padding: unit 0 keeps its identifier in byte 0
        // and cannot fail on zeros in bytes 2 and 3.
        block[2] = block[3] = 0x00;
        for (int p = 0; p < c.padding; ++p) block[static_cast<std::size_t>(align - 1 - p)] = 0xF8;
        if (c.padding < align) block[static_cast<std::size_t>(align - 1 - c.padding)] = 0x00;
        LogCapture log;
        Atrac3Decoder* decoder = create(2, align, true, 1, log.log());
        ASSERT_NE(decoder, nullptr);
        Output out;
        int samples = 0;
        const int result = atrac3_decode_block(decoder, out.pointers, samples, block.data(), align);
        EXPECT_EQ(samples, 1024);
        // After the padding, zero bytes give swap 0, weight 0, matrix 0 and a second-unit identifier 0.
        EXPECT_EQ(result, ERROR_INVALID_DATA) << c.padding;
        EXPECT_EQ(log.contains(LOG_LEVEL_ERROR, "Joint Stereo mono Sound Unit id 0 != 3."), !c.padding_fails)
            << c.padding;
        EXPECT_TRUE(all_zero(out.left.data(), 1024));
        EXPECT_TRUE(all_zero(out.right.data(), 1024));
        // The next good block decodes.
        const std::vector<uint8_t> good =
            joint_block(first, patterned_unit(3, 2, 30, 1), 0, 7, kSteadyMatrix, align, 7);
        EXPECT_EQ(atrac3_decode_block(decoder, out.pointers, samples, good.data(), align), align);
        EXPECT_FALSE(all_zero(out.right.data(), 1024));
        atrac3_destroy(decoder);
    }
}

TEST(Atrac3Damaged, ArbitraryBytesNeverCrashAndAlwaysGiveFiniteSamples) {
    std::mt19937 random(12345);
    struct Layout {
        int channels;
        int align;
        bool joint;
        int frame_factor;
    };
    const Layout layouts[] = {{1, 96, false, 1}, {2, 304, false, 1}, {2, 192, true, 1}, {2, 384, true, 1}};
    for (const Layout& l : layouts) {
        Atrac3Decoder* decoder = create(l.channels, l.align, l.joint, l.frame_factor);
        ASSERT_NE(decoder, nullptr);
        Output out;
        for (int block = 0; block < 150; ++block) {
            // Exact-size copies, so a read past the block's end would be caught by the sanitizer.
            std::vector<uint8_t> bytes(static_cast<std::size_t>(l.align));
            for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
            // Half of the blocks start with valid identifiers so that the deeper syntax is reached.
            if (block % 2 == 0) {
                bytes[0] = static_cast<uint8_t>(0xA0 | (bytes[0] & 0x03));
                if (l.joint) bytes.back() = static_cast<uint8_t>((bytes.back() & 0xF0) | 0x0C | (bytes.back() & 0x03));
                if (!l.joint && l.channels == 2)
                    bytes[static_cast<std::size_t>(l.align / 2)] =
                        static_cast<uint8_t>(0xA0 | (bytes[static_cast<std::size_t>(l.align / 2)] & 0x03));
            }
            if (block % 10 == 9) std::fill(bytes.begin(), bytes.end(), static_cast<uint8_t>(block % 20 ? 0xF8 : 0xFF));
            int samples = 0;
            atrac3_decode_block(decoder, out.pointers, samples, bytes.data(), l.align);
            ASSERT_EQ(samples, 1024);
            ASSERT_TRUE(all_finite(out.left.data(), 1024));
            if (l.channels == 2) {
                ASSERT_TRUE(all_finite(out.right.data(), 1024));
            }
        }
        atrac3_destroy(decoder);
    }
}

}  // namespace

namespace {

using namespace atrac3_test;

// A stereo-mode unit that runs past its half of the block reads zeros there,
// never the other unit's bytes.
TEST(Atrac3Damaged, OverlongUnitSeesZerosPastItsShare) {
    const int align = 384;
    BitWriter long_unit;
    atrac3_write_sound_unit(long_unit, patterned_unit(32, 7, 30, 2), false);  // 6144 bits of values alone: far more than 1536
    ASSERT_GT(long_unit.bytes().size(), 192u);
    const std::vector<uint8_t> first_half(long_unit.bytes().begin(), long_unit.bytes().begin() + 192);

    Output out_a, out_b;
    for (int variant = 0; variant < 2; ++variant) {
        BitWriter second;
        atrac3_write_sound_unit(second, patterned_unit(10, variant == 0 ? 7 : 6, 30, 9 * variant), false);
        std::vector<uint8_t> block = first_half;
        const std::vector<uint8_t> tail = second.bytes_padded_to(192, variant == 0 ? 0x00 : 0xFF);
        block.insert(block.end(), tail.begin(), tail.end());
        Atrac3Decoder* decoder = create(2, align);
        ASSERT_NE(decoder, nullptr);
        Output& out = variant == 0 ? out_a : out_b;
        int samples = 0;
        EXPECT_EQ(atrac3_decode_block(decoder, out.pointers, samples, block.data(), align), align);
        atrac3_destroy(decoder);
    }
    EXPECT_FALSE(all_zero(out_a.left.data(), 1024));
    EXPECT_EQ(0, std::memcmp(out_a.left.data(), out_b.left.data(), 1024 * sizeof(float)));
    EXPECT_NE(0, std::memcmp(out_a.right.data(), out_b.right.data(), 1024 * sizeof(float)));
}

}  // namespace
