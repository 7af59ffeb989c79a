// Word lengths: every coding mode on both channels round-trips through the
// writer; tail rules, weights and their checks behave as designed.
#include "tests/atrac3p/parse_test_support.h"

using namespace at3dec;

namespace {

using parse_test::InvalidBitsCase;
using parse_test::ParseTest;
using parse_test::PlanCase;
using parse_test::set_values;
using parse_test::silent_plan;

// Adds nothing to ParseTest; the tests use its unit, log and bytes with round_trip and the shared
// helpers.
class ParseWordLengths : public ParseTest {};

// Channel-1 units that are silent while channel 0's are not would take over
// channel 0's coefficients and word length; flag them silent to keep the
// word lengths as written.
void keep_channel1_silences(UnitPlan& plan) {
    // One-channel plans have no channel 1 to adjust, so they are left unchanged.
    if (plan.channels != 2) return;
    for (int i = 0; i < plan.quant_unit_count; ++i)
        if (plan.channel[1].word_length[i] == 0 && plan.channel[0].word_length[i] != 0)
            plan.channel[1].table_index[i] = 1;
}

// Each case picks a word-length mode through the first wl field and sets the values the writer
// must encode. The parser must return exactly those values and consume exactly the written bits.
TEST_F(ParseWordLengths, EveryModeRoundTripsOnBothChannels) {
    const PlanCase cases[] = {
        {"mode 0, one channel", 1, 10,
         [](UnitPlan& p) { set_values(p.channel[0].word_length, {1, 2, 3, 4, 5, 6, 7, 0, 1, 2}); }},
        {"mode 0 on both channels", 2, 6,
         [](UnitPlan& p) {
             set_values(p.channel[0].word_length, {3, 3, 3, 2, 1, 0});
             set_values(p.channel[1].word_length, {0, 7, 1, 2, 3, 4});
         }},
        {"mode 1, channel 0, plain values then offsets to a base", 1, 8,
         [](UnitPlan& p) {
             p.channel[0].wl = {1, 0, 0, 0, 0, 0, 3, 2, 4, 0, false};
             set_values(p.channel[0].word_length, {7, 0, 2, 4, 5, 6, 7, 4});
         }},
        {"mode 1, channel 0, weight 1 and tail mode 1", 1, 12,
         [](UnitPlan& p) {
             p.channel[0].wl = {1, 1, 1, 8, 0, 0, 2, 2, 0, 0, false};
             // coded 0, 1, 2, 0, 1, 2, 0, 1 then zeros, plus the weight curve 5, 5, 4, 4, 3, 3, 2, 2, 1, 1, 0, 0
             set_values(p.channel[0].word_length, {5, 6, 6, 4, 4, 5, 2, 3, 1, 1, 0, 0});
         }},
        {"mode 1, channel 1, deltas to channel 0 and tail bits", 2, 10,
         [](UnitPlan& p) {
             set_values(p.channel[0].word_length, {2, 2, 2, 2, 2, 2, 2, 2, 2, 2});
             p.channel[1].wl = {1, 0, 2, 6, 0, 1, 0, 0, 0, 0, false};
             set_values(p.channel[1].word_length, {2, 3, 4, 0, 1, 2, 1, 0, 1, 1});
         }},
        {"mode 2, channel 0, shape plus deltas", 1, 12,
         [](UnitPlan& p) {
             p.channel[0].wl = {2, 0, 0, 0, 0, 0, 0, 0, 7, 2, false};
             set_values(p.channel[0].word_length, {7, 6, 7, 6, 5, 5, 3, 4, 5, 3, 3, 2});
         }},
        {"mode 2, channel 0, pair flags with an odd count and tail mode 2", 1, 8,
         [](UnitPlan& p) {
             p.channel[0].wl = {2, 0, 2, 5, 0, 1, 0, 0, 2, 15, true};
             // shape D 2, row 15: 2, 2, 2, 5, 5; pair 0-1 kept, pair 2-3 coded, unit 4 coded; tail of ones
             set_values(p.channel[0].word_length, {2, 2, 3, 5, 5, 1, 1, 1});
         }},
        {"mode 2, channel 1, corrections to channel 0's steps", 2, 6,
         [](UnitPlan& p) {
             set_values(p.channel[0].word_length, {1, 2, 3, 4, 5, 6});
             p.channel[1].wl = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, false};
             set_values(p.channel[1].word_length, {0, 3, 3, 7, 2, 6});
         }},
        {"mode 3, channel 0, weight 3 and tail mode 3", 1, 20,
         [](UnitPlan& p) {
             p.channel[0].wl = {3, 3, 3, 10, 1, 3, 0, 0, 0, 0, false};
             // coded 0, 1, 1, 2, 3, 3, 2, 1, 0, 0, ones up to U - 2, zeros; plus weight row 6, 5, 5, 5, 4, ...
             set_values(p.channel[0].word_length,
                        {6, 6, 6, 7, 7, 7, 6, 5, 3, 3, 4, 4, 3, 3, 2, 2, 2, 2, 1, 1});
         }},
        {"mode 3 on both channels, weight 3 uses a channel-specific curve", 2, 8,
         [](UnitPlan& p) {
             p.channel[0].wl = {3, 3, 0, 0, 0, 0, 0, 0, 0, 0, false};
             set_values(p.channel[0].word_length, {6, 5, 5, 5, 4, 4, 4, 4});
             p.channel[1].wl = {3, 3, 0, 0, 0, 0, 0, 0, 0, 0, false};
             set_values(p.channel[1].word_length, {6, 5, 5, 5, 5, 5, 5, 5});
         }},
        {"modes 1 to 3 with no transmitted units: tail mode 2 fills ones", 1, 5,
         [](UnitPlan& p) {
             p.channel[0].wl = {1, 0, 2, 0, 0, 0, 0, 0, 0, 0, false};
             set_values(p.channel[0].word_length, {1, 1, 1, 1, 1});
         }},
    };
    // Each case starts from an all-silent plan with the case's channel and unit counts, and parses
    // into a fresh unit.
    for (const PlanCase& c : cases) {
        SCOPED_TRACE(c.name);
        UnitPlan plan = silent_plan(c.channels, c.units);
        c.setup(plan);
        // The silence fix runs after the case setup, so it sees the final word lengths of both
        // channels.
        keep_channel1_silences(plan);
        unit = parse_test::fresh_unit();
        const auto outcome = round_trip(plan);
        ASSERT_EQ(outcome.result, 0);
        EXPECT_EQ(outcome.read_bits, outcome.written_bits);
        // Only units below the case's count are compared, because entries above it are not part of
        // the plan.
        for (int ch = 0; ch < c.channels; ++ch)
            for (int i = 0; i < c.units; ++i)
                EXPECT_EQ(unit->coded_channel[ch].word_length[i], plan.channel[ch].word_length[i])
                    << "channel " << ch << " unit " << i;
    }
}

TEST_F(ParseWordLengths, PairedShapeWithEveryPairKeptIsTheShapeItself) {
    // D 7, row 2 is 2, 3, 4, 5, ...: units 0..2 get 7, 3..5 get 5, 6..8 get 4, 9 gets 3.
    UnitPlan plan = silent_plan(1, 10);
    plan.channel[0].wl = {2, 0, 0, 0, 0, 0, 0, 0, 7, 2, true};
    set_values(plan.channel[0].word_length, {7, 7, 7, 5, 5, 5, 4, 4, 4, 3});
    const auto outcome = round_trip(plan);
    ASSERT_EQ(outcome.result, 0);
    // Every unit is compared, so each group of three must take its shape value exactly.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(unit->coded_channel[0].word_length[i], plan.channel[0].word_length[i]);
}

// Both blocks push the split point out of range, one above the 32-entry array and one below 0.
// Each expects a logged message rather than a failed parse.
TEST_F(ParseWordLengths, SplitPointBeyondTheArrayIsClampedAndLogged) {
    {
        SCOPED_TRACE("channel 1: transmitted 28 + split 6 = 34");
        UnitPlan plan = silent_plan(2, 32);
        for (int i = 0; i < 32; ++i) plan.channel[0].word_length[i] = 2;
        plan.channel[1].wl = {3, 0, 3, 28, 3, 0, 0, 0, 0, 0, false};
        for (int i = 0; i < 28; ++i) plan.channel[1].word_length[i] = 3;
        // Units 28 to 31 carry the tail value 1, which must survive the clamp.
        for (int i = 28; i < 32; ++i) plan.channel[1].word_length[i] = 1;
        keep_channel1_silences(plan);
        const auto outcome = round_trip(plan);
        ASSERT_EQ(outcome.result, 0);
        EXPECT_TRUE(logged("Split point beyond array"));
        for (int i = 28; i < 32; ++i) EXPECT_EQ(unit->coded_channel[1].word_length[i], 1) << i;
    }
    {
        SCOPED_TRACE("channel 0: U 2 - split 4 lies below 0");
        // The log and unit are reset so the second message check cannot be satisfied by the first
        // block's log.
        log.clear();
        unit = parse_test::fresh_unit();
        // With only 2 units and a split of 4 the start would be -2; after the clamp the tail
        // covers every entry.
        UnitPlan plan = silent_plan(1, 2);
        plan.channel[0].wl = {3, 0, 3, 0, 3, 0, 0, 0, 0, 0, false};
        set_values(plan.channel[0].word_length, {1, 1});
        const auto outcome = round_trip(plan);
        ASSERT_EQ(outcome.result, 0);
        EXPECT_TRUE(logged("Split point beyond array"));
        // All 32 entries, not just the 2 coded units, are expected to read 1.
        for (int i = 0; i < 32; ++i) EXPECT_EQ(unit->coded_channel[0].word_length[i], 1) << i;
        // Units at and above U take no part in the active count.
        EXPECT_EQ(unit->active_unit_count, 2);
    }
}

// Mode 0 costs 2 mode bits and 3 bits per unit, here 2 + 21 = 23 bits. There is no tail reading
// and transmitted_units is left as it was.
TEST_F(ParseWordLengths, ModeZeroReadsThreeBitsPerUnitAndNoTail) {
    // Read the word lengths of channel 1 directly: 2 mode bits and 3 bits per unit.
    unit->quant_unit_count = 7;
    unit->coded_channel[1].transmitted_units = 13;  // must stay as it was
    BitWriter out;
    out.put_bits(0, 2);
    for (int i = 0; i < 7; ++i) out.put_bits(static_cast<uint32_t>(7 - i), 3);
    // Sixteen one-bits follow, so any read past the 23 coded bits would show in bit_index.
    out.put_bits(0xFFFF, 16);  // whatever follows must not be read
    bytes = out.bytes();
    BitReader reader;
    init_bit_reader_bytes(reader, bytes.data(), static_cast<int32_t>(bytes.size()));
    // Channel 1 is parsed on its own, with no channel 0 read before it, and mode 0 still succeeds.
    ASSERT_EQ(parse_word_lengths(Log{}, reader, *unit, 1), 0);
    EXPECT_EQ(reader.bit_index, 2u + 3u * 7u);
    EXPECT_EQ(unit->coded_channel[1].transmitted_units, 13);
    // Unit i holds 7 - i, so the values run 7, 6, ..., 1.
    for (int i = 0; i < 7; ++i) EXPECT_EQ(unit->coded_channel[1].word_length[i], 7 - i);
}

// The unit count field holds U minus 1, as in the unit tests. Each case stops writing at the bit
// where the parse must fail.
TEST_F(ParseWordLengths, InvalidValuesFailWithTheirMessages) {
    const InvalidBitsCase cases[] = {
        {"transmitted units above the unit count",
         [](BitWriter& w) {
             w.put_bits(4, 5);  // U = 5
             w.put_bits(0, 1);
             w.put_bits(1, 2);  // mode 1
             w.put_bits(0, 2);  // W
             w.put_bits(1, 2);  // tail mode 1
             w.put_bits(6, 5);  // T = 6 > U
         },
         "Invalid number of transmitted units!\n"},
        {"mode 1 explicit count above the transmitted units",
         [](BitWriter& w) {
             // T = 3 fits within U = 5, but the explicit count of 4 that follows exceeds T.
             w.put_bits(4, 5);
             w.put_bits(0, 1);
             w.put_bits(1, 2);
             w.put_bits(0, 2);
             w.put_bits(1, 2);
             w.put_bits(3, 5);  // T = 3
             w.put_bits(4, 5);  // n = 4
         },
         "WL mode 1: invalid position!\n"},
        {"weighted value above 7",
         [](BitWriter& w) {
             // The weights are 5, 5, 4. Unit 0 ends at 2 + 5 = 7, which is still valid, but unit 1
             // ends at 3 + 5 = 8, which exceeds 7 and gives pos=1, val=8.
             w.put_bits(2, 5);  // U = 3
             w.put_bits(0, 1);
             w.put_bits(3, 2);  // mode 3
             w.put_bits(1, 2);  // W = 1: weights 5, 5, 4
             w.put_bits(0, 2);  // tail mode 0
             w.put_bits(0, 2);  // table 0
             w.put_bits(2, 3);  // wl[0] = 2
             w.put_bits(2, 2);  // code 10: +1 -> 3
             w.put_bits(0, 1);  // code 0: +0 -> 3
         },
         "WL index out of range: pos=1, val=8!\n"},
    };
    expect_each_rejected(cases, true);
}

}  // namespace
