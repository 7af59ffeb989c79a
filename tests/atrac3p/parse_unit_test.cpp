// The unit-level fields and the order of the groups: unit counts, the
// all-silent unit, stereo and window flag sets, noise, one-channel units and
// reads past the end of the data.
#include <cstring>

#include "tests/atrac3p/parse_test_support.h"

using namespace at3dec;

namespace {

using parse_test::ParseTest;
using parse_test::silent_plan;

// Adds nothing to ParseTest; each test works on the fixture's unit, log and bytes through its
// round_trip, parse_bits and logged helpers.
class ParseUnit : public ParseTest {};

// The 5-bit count field holds the unit count minus one, as the expected message prints field + 1:
// fields 28, 29 and 30 stand for 29, 30 and 31 units, and all three are refused.
TEST_F(ParseUnit, UnitCountFieldsTwentyEightToThirtyAreRejected) {
    for (int field = 28; field <= 30; ++field) {
        SCOPED_TRACE(field);
        // Clearing the log and taking a fresh unit on each pass stops one field's message or state
        // from satisfying the next field's checks.
        log.clear();
        unit = parse_test::fresh_unit();
        BitWriter out;
        out.put_bits(static_cast<uint32_t>(field), 5);
        // Twenty-seven zero bits fill out 32 bits, so data remains after the count field and the
        // read_bits check shows the parser stopped on its own.
        out.put_bits(0, 27);
        const auto outcome = parse_bits(out, 1);
        EXPECT_EQ(outcome.result, ERROR_INVALID_DATA);
        EXPECT_TRUE(logged("Invalid number of quantization units: " + std::to_string(field + 1) + "!\n"));
        // Only the 5 count bits are consumed, so the rejection comes before the mute bit or
        // anything after it is read.
        EXPECT_EQ(outcome.read_bits, 5);
    }
}

// Each accepted count pairs with the subband count it must reach: 9 units give 2 subbands, so unit
// 8 is the first of subband 1, and 32 units fill all 16.
TEST_F(ParseUnit, UnitCountsUpToTwentyEightAndThirtyTwoAreAccepted) {
    struct Case {
        int units;
        int subbands;
    };
    const Case cases[] = {{1, 1}, {9, 2}, {28, 12}, {32, 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.units);
        unit = parse_test::fresh_unit();
        UnitPlan plan = silent_plan(2, c.units);
        // The mute bit is set so the test can confirm it reaches unit->muted for every accepted
        // count.
        plan.muted = 1;
        const auto outcome = round_trip(plan);
        ASSERT_EQ(outcome.result, 0);
        // Equal bit counts mean the parser consumed exactly what the writer produced.
        EXPECT_EQ(outcome.read_bits, outcome.written_bits);
        EXPECT_EQ(unit->quant_unit_count, c.units);
        EXPECT_EQ(unit->subband_count, c.subbands);
        EXPECT_EQ(unit->muted, 1);
    }
}

// The unit is preloaded with scale index 40, table index 2 and a coefficient of 9 at each unit
// start. After a unit whose word lengths are all zero, the checks can then tell kept values from
// cleared ones.
TEST_F(ParseUnit, AllSilentUnitKeepsIndexesOfTheEarlierBlock) {
    unit->full_table_range = 1;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < QUANT_UNIT_COUNT; ++i) {
            unit->coded_channel[ch].scale_index[i] = 40;
            unit->coded_channel[ch].table_index[i] = 2;
            unit->coded_channel[ch].quant_coeffs[unit_start[i]] = 9;
        }
    UnitPlan plan = silent_plan(2, 20);
    const auto outcome = round_trip(plan);
    ASSERT_EQ(outcome.result, 0);
    EXPECT_EQ(outcome.read_bits, outcome.written_bits);
    EXPECT_EQ(unit->active_unit_count, 0);
    EXPECT_EQ(unit->coded_subband_count, 0);
    EXPECT_EQ(unit->full_table_range, 1);
    for (int ch = 0; ch < 2; ++ch) {
        const UnitChannel& channel = unit->coded_channel[ch];
        for (int i = 0; i < QUANT_UNIT_COUNT; ++i) {
            EXPECT_EQ(channel.scale_index[i], 40);
            EXPECT_EQ(channel.table_index[i], 2);
        }
        // Every coefficient, including the preloaded 9s, must be zero, while the scale and table
        // indexes keep the earlier block's values and every power index reads 15.
        for (int i = 0; i < SPECTRUM_SIZE; ++i) ASSERT_EQ(channel.quant_coeffs[i], 0);
        for (int k = 0; k < POWER_GROUP_COUNT; ++k) EXPECT_EQ(channel.power_index[k], 15);
    }
    // Unit count, mute, 2 x 2 + 3 x 20 word-length bits, then two empty
    // stereo flag sets, two window sets, two gain bits, the tone bit and the noise bit.
    EXPECT_EQ(outcome.written_bits, 5 + 1 + 2 * (2 + 3 * 20) + 2 + 2 + 2 + 1 + 1);
}

// The active count is one more than the highest coded unit of either channel. Channel 0 codes unit
// 3 and channel 1 codes unit 16, which gives 17 units over 4 coded subbands.
TEST_F(ParseUnit, ActiveUnitsReachTheHighestCodedUnitOfEitherChannel) {
    UnitPlan plan = silent_plan(2, 24);
    plan.channel[0].word_length[3] = 2;
    plan.channel[1].word_length[16] = 1;  // unit 16 lies in subband 3
    plan.channel[1].table_index[3] = 1;   // keep channel 1's unit 3 silent
    const auto outcome = round_trip(plan);
    ASSERT_EQ(outcome.result, 0);
    EXPECT_EQ(unit->active_unit_count, 17);
    EXPECT_EQ(unit->coded_subband_count, 4);
}

// The bit totals follow from the cases: an absent set costs 1 bit, a set with every flag on costs
// 2, and a set with one bit per subband costs 2 plus one bit for each coded subband, here 4.
TEST_F(ParseUnit, StereoFlagSets) {
    struct Case {
        const char* name;
        uint8_t swap[SUBBAND_COUNT];
        uint8_t sign[SUBBAND_COUNT];
        int bits;  // both sets together
    };
    // Active units 0..16 reach 4 subbands.
    const Case cases[] = {
        {"both absent", {0}, {0}, 2},
        {"all set, then one bit each", {1, 1, 1, 1}, {0, 1, 1, 0}, 2 + 2 + 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        unit = parse_test::fresh_unit();
        // All flags start at 1. A flag read as 0 then shows an overwrite, and a 1 past subband 3
        // shows the entry was left alone.
        for (int s = 0; s < SUBBAND_COUNT; ++s) unit->swap_flags[s] = unit->sign_flags[s] = 1;
        UnitPlan plan = silent_plan(2, 17);
        // Channel 0 codes unit 16, which makes 17 active units across 4 subbands; channel 1's unit
        // 16 is flagged with table index 1 so it stays silent.
        plan.channel[0].word_length[16] = 1;
        plan.channel[1].table_index[16] = 1;
        for (int s = 0; s < SUBBAND_COUNT; ++s) {
            plan.swap_flags[s] = c.swap[s];
            plan.sign_flags[s] = c.sign[s];
        }
        const auto outcome = round_trip(plan);
        ASSERT_EQ(outcome.result, 0);
        EXPECT_EQ(outcome.read_bits, outcome.written_bits);
        for (int s = 0; s < 4; ++s) {
            EXPECT_EQ(unit->swap_flags[s], c.swap[s]) << s;
            EXPECT_EQ(unit->sign_flags[s], c.sign[s]) << s;
        }
        // Entries past the coded subbands keep their old values.
        for (int s = 4; s < SUBBAND_COUNT; ++s) {
            EXPECT_EQ(unit->swap_flags[s], 1) << s;
            EXPECT_EQ(unit->sign_flags[s], 1) << s;
        }
    }
}

// The two bits 0b10 mark a present set whose flags are all on. The call returns 1, reads just
// those 2 bits and sets exactly the first 5 entries, leaving entries 5 to 15 at zero.
TEST_F(ParseUnit, SubbandFlagSetWithModeZeroSetsExactlyCountFlags) {
    uint8_t flags[SUBBAND_COUNT] = {};
    BitWriter out;
    out.put_bits(0b10, 2);
    // Padding to 4 bytes leaves data after the 2 bits, so the bit_index check shows nothing more
    // was read.
    bytes = out.bytes_padded_to(4);
    BitReader reader;
    init_bit_reader_bytes(reader, bytes.data(), 4);
    EXPECT_EQ(read_subband_flags(reader, flags, 5), 1);
    EXPECT_EQ(reader.bit_index, 2u);
    for (int s = 0; s < SUBBAND_COUNT; ++s) EXPECT_EQ(flags[s], s < 5 ? 1 : 0) << s;
}

TEST_F(ParseUnit, NoiseParameters) {
    UnitPlan plan = silent_plan(1, 3);
    plan.has_noise = true;
    plan.noise_level = 11;
    plan.noise_table = 6;
    auto outcome = round_trip(plan);
    ASSERT_EQ(outcome.result, 0);
    EXPECT_EQ(unit->has_noise, 1);
    EXPECT_EQ(unit->noise_level, 11);
    EXPECT_EQ(unit->noise_table, 6);
    // Without noise the previous values stay.
    plan.has_noise = false;
    // The second parse runs on the same unit, so the old noise level and table are still there for
    // it to keep.
    outcome = round_trip(plan);
    ASSERT_EQ(outcome.result, 0);
    EXPECT_EQ(unit->has_noise, 0);
    EXPECT_EQ(unit->noise_level, 11);
    EXPECT_EQ(unit->noise_table, 6);
}

// Only channel 0 is coded, with word length 3 on all 8 units and one gain point; channel 1 must
// come out byte for byte the same as in a fresh unit.
TEST_F(ParseUnit, OneChannelUnitLeavesChannelOneUntouched) {
    UnitPlan plan = silent_plan(1, 8);
    for (int i = 0; i < 8; ++i) plan.channel[0].word_length[i] = 3;
    plan.channel[0].gain_plan = {true, 1, 1, 0, 0, 0};
    plan.channel[0].gain[0].point_count = 1;
    plan.channel[0].gain[0].level_codes[0] = 4;
    plan.channel[0].gain[0].location_codes[0] = 9;
    // A second fresh unit serves as the reference, which relies on fresh_unit producing identical
    // bytes on each call.
    const auto before = parse_test::fresh_unit();
    const auto outcome = round_trip(plan);
    ASSERT_EQ(outcome.result, 0);
    const UnitChannel& got = unit->coded_channel[1];
    const UnitChannel& fresh = before->coded_channel[1];
    EXPECT_EQ(std::memcmp(got.word_length, fresh.word_length, sizeof got.word_length), 0);
    EXPECT_EQ(std::memcmp(got.quant_coeffs, fresh.quant_coeffs, sizeof got.quant_coeffs), 0);
    EXPECT_EQ(std::memcmp(got.power_index, fresh.power_index, sizeof got.power_index), 0);
    EXPECT_EQ(std::memcmp(got.gain_history, fresh.gain_history, sizeof got.gain_history), 0);
    EXPECT_EQ(std::memcmp(got.window_history, fresh.window_history, sizeof got.window_history), 0);
    EXPECT_EQ(std::memcmp(got.tone_history, fresh.tone_history, sizeof got.tone_history), 0);
}

TEST_F(ParseUnit, ReadsPastTheEndSeeZeroBits) {
    // A unit cut short after its word lengths: the rest reads as zero bits,
    // which code empty groups, and the parse ends without touching memory
    // beyond the data (checked by the sanitizer build).
    UnitPlan plan = silent_plan(2, 32);
    // Word length 7 on every unit of both channels makes the written unit long, so cutting it to
    // 10 bytes drops most of it.
    for (int i = 0; i < 32; ++i) plan.channel[0].word_length[i] = plan.channel[1].word_length[i] = 7;
    BitWriter out;
    std::string error;
    ASSERT_TRUE(write_channel_unit(out, plan, &error)) << error;
    const std::vector<uint8_t> full = out.bytes();
    const std::vector<uint8_t> cut(full.begin(), full.begin() + 10);
    BitReader reader;
    init_bit_reader_bytes(reader, cut.data(), static_cast<int32_t>(cut.size()));
    unit->unit_kind = 1;
    // The parse result is not checked; the test only requires that reading ran past the end
    // without crashing.
    parse_channel_unit(Log{}, reader, *unit, 2);
    // A negative remaining count shows the reader kept counting bits beyond the data instead of
    // stopping at its end.
    EXPECT_LT(bits_remaining(reader), 0);
}

TEST_F(ParseUnit, HistoriesExchangeTheirRoles) {
    UnitChannel& channel = unit->coded_channel[0];
    uint8_t* window = channel.window;
    GainPoints* gain = channel.gain;
    ToneBandInfo* tones = channel.tones;
    ToneUnitInfo* waves = unit->waves;
    // The current and previous window buffers must differ first, or the checks after the exchange
    // would pass without any swap.
    EXPECT_NE(channel.window, channel.prev_window);
    exchange_unit_histories(*unit, 1);
    // After the exchange each previous pointer holds the buffer that was current before: window,
    // gain and tones for channel 0, and the unit's waves.
    EXPECT_EQ(channel.prev_window, window);
    EXPECT_EQ(channel.prev_gain, gain);
    EXPECT_EQ(channel.prev_tones, tones);
    EXPECT_EQ(unit->prev_waves, waves);
    EXPECT_EQ(unit->coded_channel[1].window, unit->coded_channel[1].window_history[0]);
}

}  // namespace

namespace {

using parse_test::ParseTest;

class ParseWrittenWave : public ParseTest {};

// The writer's WAVE file holds blocks of the chosen size: start bit, unit
// type, the unit, the end marker.
TEST_F(ParseWrittenWave, BlocksHoldTheWrittenUnits) {
    // Block 0 stays silent while block 1 codes word lengths 2 and 3 and scale index 33, so the
    // per-block checks can tell the two apart.
    std::vector<UnitPlan> plans(2, parse_test::silent_plan(2, 6));
    for (int i = 0; i < 6; ++i) plans[1].channel[0].word_length[i] = 2;
    for (int i = 0; i < 6; ++i) plans[1].channel[1].word_length[i] = 3;
    plans[1].channel[0].scale_index[0] = 33;
    const int block_size = 96;
    std::string error;
    const std::vector<uint8_t> wave = make_atrac3p_unit_wave(plans, block_size, 44100, &error);
    ASSERT_FALSE(wave.empty()) << error;
    // RIFF header, extensible fmt chunk (40-byte body), data chunk.
    ASSERT_EQ(wave.size(), 12u + 48u + 8u + 2u * block_size);
    // In the standard WAVE fmt layout, bytes 20-21 are the format tag (0xFFFE for the extensible
    // form), byte 22 is the channel count and bytes 32-33 are the block alignment, which must
    // equal the block size.
    EXPECT_EQ(wave[20] | (wave[21] << 8), 0xFFFE);
    EXPECT_EQ(wave[22], 2);
    EXPECT_EQ(wave[32] | (wave[33] << 8), block_size);
    for (int b = 0; b < 2; ++b) {
        SCOPED_TRACE(b);
        BitReader reader;
        init_bit_reader_bytes(reader, wave.data() + 68 + b * block_size, block_size);
        EXPECT_EQ(read_bit(reader), 0u);
        EXPECT_EQ(read_bits(reader, 2), 1u);
        unit = parse_test::fresh_unit();
        ASSERT_EQ(parse_channel_unit(Log{}, reader, *unit, 2), 0);
        // The end marker reads as 3 only if parse_channel_unit stopped exactly at the end of the
        // unit's bits.
        EXPECT_EQ(read_bits(reader, 2), 3u);
        EXPECT_EQ(unit->coded_channel[1].word_length[5], b == 0 ? 0 : 3);
        EXPECT_EQ(unit->coded_channel[0].scale_index[0], b == 0 ? 0 : 33);
    }
}

}  // namespace
