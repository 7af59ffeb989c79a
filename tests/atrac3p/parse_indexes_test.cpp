// Scale-factor and code-table indexes: every mode on both channels
// round-trips through the writer; shapes, weights and counts behave as designed.
#include "tests/atrac3p/parse_test_support.h"

using namespace at3dec;

namespace {

using parse_test::InvalidBitsCase;
using parse_test::ParseTest;
using parse_test::PlanCase;
using parse_test::set_values;
using parse_test::silent_plan;

// Every unit of both channels carries coefficients (word length 1).
UnitPlan coded_plan(int channels, int units) {
    // Starts from a silent plan and gives every unit of every channel word length 1, so all
    // `units` units count as active and each of them has scale and table indexes in the stream.
    UnitPlan plan = silent_plan(channels, units);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < units; ++i) plan.channel[ch].word_length[i] = 1;
    return plan;
}

// Fixture for the scale-factor index parse; it inherits the fresh unit, log capture and round-trip
// helpers of ParseTest.
class ParseScaleIndexes : public ParseTest {};

TEST_F(ParseScaleIndexes, EveryModeRoundTripsOnBothChannels) {
    // Each case names the channel and unit counts and a setup lambda; `sf` is filled positionally,
    // and `scale_index` holds the values the parse must deliver, not the coded fields.
    const PlanCase cases[] = {
        {"mode 0", 1, 6, [](UnitPlan& p) { set_values(p.channel[0].scale_index, {0, 63, 17, 5, 40, 1}); }},
        {"mode 1, shape row 17 with corrections and offsets", 1, 10,
         [](UnitPlan& p) {
             // Ten active units, so the parse must apply the row-17 shape and then the corrections
             // and offsets across all ten.
             p.channel[0].sf = {1, 3, 0, 20, 17, 4, 2, 5};
             // shape of base 20, row 17: 20, 20, 20, 19, 19, 19, 16, 16, 16, 20
             set_values(p.channel[0].scale_index, {13, 28, 20, 19, 18, 20, 15, 16, 17, 21});
         }},
        {"mode 1, shape with more corrections than active units", 1, 3,
         [](UnitPlan& p) {
             // Only three units are active, so the writer and the parse must cope with a
             // correction count that exceeds them.
             p.channel[0].sf = {1, 3, 0, 20, 17, 5, 0, 0};
             set_values(p.channel[0].scale_index, {21, 19, 27});
         }},
        {"mode 1, plain values then offsets, no weights", 1, 6,
         [](UnitPlan& p) {
             // Base 30 with zero in the shape field, so the values come from plain values and
             // offsets alone.
             p.channel[0].sf = {1, 0, 0, 30, 0, 2, 3, 0};
             set_values(p.channel[0].scale_index, {5, 60, 30, 31, 37, 32});
         }},
        {"mode 1, weight 1 with zero-width offsets", 1, 5,
         [](UnitPlan& p) {
             // Weight 1 with no offset bits: the expected values step down from 10 with no
             // transmitted offsets.
             p.channel[0].sf = {1, 1, 0, 10, 0, 0, 0, 0};
             set_values(p.channel[0].scale_index, {10, 10, 9, 9, 8});
         }},
        {"mode 1 on channel 1: deltas to channel 0", 2, 5,
         [](UnitPlan& p) {
             // Channel 0 is coded in mode 0; channel 1's values sit far from it (63 against 10, 0
             // against 20, 2 against 50), so both large positive and large negative differences
             // are covered.
             set_values(p.channel[0].scale_index, {10, 20, 30, 40, 50});
             p.channel[1].sf = {1, 2, 0, 0, 0, 0, 0, 0};
             set_values(p.channel[1].scale_index, {63, 0, 31, 41, 2});
         }},
        {"mode 2, shape row 44 with signed deltas", 1, 8,
         [](UnitPlan& p) {
             p.channel[0].sf = {2, 0, 1, 40, 44, 0, 0, 0};
             // shape of base 40, row 44: 40, 40, 40, 35, 35, 35, 34, 34
             set_values(p.channel[0].scale_index, {47, 33, 40, 36, 28, 35, 41, 27});
         }},
        {"mode 2 on channel 1: corrections to channel 0's steps", 2, 5,
         [](UnitPlan& p) {
             // Channel 0 rises in even steps of 2; channel 1 departs from those steps in both
             // directions, including the extremes 63 and 1.
             set_values(p.channel[0].scale_index, {10, 12, 14, 16, 18});
             p.channel[1].sf = {2, 0, 3, 0, 0, 0, 0, 0};
             set_values(p.channel[1].scale_index, {9, 63, 1, 20, 18});
         }},
        {"mode 3 on channel 1 copies channel 0", 2, 4,
         [](UnitPlan& p) {
             set_values(p.channel[0].scale_index, {1, 2, 3, 4});
             set_values(p.channel[1].scale_index, {1, 2, 3, 4});
             // Only the mode is changed; channel 1's expected values must equal channel 0's one
             // for one.
             p.channel[1].sf.mode = 3;
         }},
        {"mode 3, weight 3: shape row 0 with a running correction that wraps", 1, 16,
         [](UnitPlan& p) {
             // The last expected index, 61, lies at the top of the 6-bit range where the shape is
             // -3; that is the wrap named in the case.
             p.channel[0].sf = {3, 3, 2, 0, 0, 0, 0, 0};
             // shape of base 0, row 0: 0, 0, 0, 3, 3, 3, 2, 2, 2, 1, 1, 1, 0, 0, 0, -3
             set_values(p.channel[0].scale_index, {5, 5, 6, 10, 9, 8, 6, 7, 7, 6, 6, 6, 5, 4, 3, 61});
         }},
        {"mode 3, weight 2: first value and deltas", 1, 9,
         [](UnitPlan& p) {
             p.channel[0].sf = {3, 2, 1, 0, 0, 0, 0, 0};
             set_values(p.channel[0].scale_index, {20, 21, 22, 20, 20, 20, 10, 10, 10});
         }},
        {"mode 3, weight 0", 1, 4,
         [](UnitPlan& p) {
             // Mode 3 with every other field zero; the values include both ends of the range, 0
             // and 63.
             p.channel[0].sf = {3, 0, 0, 0, 0, 0, 0, 0};
             set_values(p.channel[0].scale_index, {63, 0, 1, 62});
         }},
    };
    // Each case builds its own plan and a fresh unit, so nothing parsed by an earlier case can
    // satisfy a later one.
    for (const PlanCase& c : cases) {
        SCOPED_TRACE(c.name);
        UnitPlan plan = coded_plan(c.channels, c.units);
        c.setup(plan);
        unit = parse_test::fresh_unit();
        const auto outcome = round_trip(plan);
        // ASSERT returns from the whole test body, so a failed parse also skips every later case.
        ASSERT_EQ(outcome.result, 0);
        // Equal counts show the parse consumed exactly the writer's bits, neither stopping short
        // nor reading into what follows.
        EXPECT_EQ(outcome.read_bits, outcome.written_bits);
        // Only the first `units` units are compared; units past the count are not checked here.
        for (int ch = 0; ch < c.channels; ++ch)
            for (int i = 0; i < c.units; ++i)
                EXPECT_EQ(unit->coded_channel[ch].scale_index[i], plan.channel[ch].scale_index[i])
                    << "channel " << ch << " unit " << i;
    }
}

// Unit header of a mono unit whose `units` units all have word length 1.
void write_coded_header(BitWriter& w, int units) {
    // The 5-bit field holds units - 1, so 1 gives 2 units and 31 gives 32.
    w.put_bits(static_cast<uint32_t>(units - 1), 5);
    w.put_bits(0, 1);
    // Word-length mode 0, followed by a 3-bit word length of 1 for each unit.
    w.put_bits(0, 2);
    for (int i = 0; i < units; ++i) w.put_bits(1, 3);
}

// Each case stops writing right after the field that must be rejected, so the message alone
// identifies where the parse failed.
TEST_F(ParseScaleIndexes, InvalidValuesFailWithTheirMessages) {
    const InvalidBitsCase cases[] = {
        {"plain count above the active units",
         [](BitWriter& w) {
             write_coded_header(w, 4);
             w.put_bits(1, 2);  // mode 1
             w.put_bits(0, 2);  // x = 0
             w.put_bits(5, 5);  // n = 5 > 4
             // Width field d = 0.
             w.put_bits(0, 3);
             // The 6-bit value field; it is never reached, because n already fails.
             w.put_bits(0, 6);
         },
         "SF mode 1: invalid parameters!\n"},
        {"width 7 even with no offsets to read",
         [](BitWriter& w) {
             write_coded_header(w, 2);
             w.put_bits(1, 2);
             w.put_bits(0, 2);
             w.put_bits(2, 5);  // n = A
             // Rejected on its value alone: with n equal to the active count there are no offsets
             // to read.
             w.put_bits(7, 3);  // d = 7
             w.put_bits(0, 6);
         },
         "SF mode 1: invalid parameters!\n"},
        {"weighted value below 0",
         [](BitWriter& w) {
             write_coded_header(w, 4);
             w.put_bits(1, 2);
             w.put_bits(1, 2);  // x = W = 1: weights 0, 0, 1, 1
             w.put_bits(4, 5);
             w.put_bits(0, 3);
             w.put_bits(0, 6);
             // All four values are 0, so the weight of 1 at position 2 yields 0 - 1 = -1, which is
             // exactly the position and value in the message.
             for (int i = 0; i < 4; ++i) w.put_bits(0, 6);
         },
         "SF index out of range: pos=2, val=-1!\n"},
    };
    // False: the log may also hold other entries besides the expected message.
    expect_each_rejected(cases, false);
}

// Fixture for the code-table index parse.
class ParseTableIndexes : public ParseTest {};

TEST_F(ParseTableIndexes, EveryModeRoundTripsOnBothChannels) {
    const PlanCase cases[] = {
        {"mode 0, two-bit indexes", 1, 4,
         [](UnitPlan& p) {
             // Unit 2 is silent (word length 0) and keeps index 0; the others use 2-bit indexes of
             // the reduced range.
             set_values(p.channel[0].word_length, {1, 2, 0, 3});
             set_values(p.channel[0].table_index, {3, 1, 0, 2});
         }},
        {"mode 0, three-bit indexes, codebook set 1", 1, 4,
         [](UnitPlan& p) {
             // The full range allows 3-bit indexes up to 7, and set 1 is checked against the
             // parse's codebook_set.
             p.full_table_range = 1;
             p.channel[0].codebook_set = 1;
             set_values(p.channel[0].table_index, {7, 0, 5, 2});
         }},
        {"mode 1, full range", 1, 6,
         [](UnitPlan& p) {
             p.full_table_range = 1;
             p.channel[0].ct.mode = 1;
             set_values(p.channel[0].table_index, {0, 7, 6, 1, 2, 3});
         }},
        {"mode 1, reduced range", 1, 4,
         [](UnitPlan& p) {
             p.channel[0].ct.mode = 1;
             set_values(p.channel[0].table_index, {3, 2, 1, 0});
         }},
        {"mode 2, deltas skip silent units; unit 0 silent", 1, 5,
         [](UnitPlan& p) {
             // Silent units 0 and 2 keep index 0, and the deltas run only over units 1, 3 and 4.
             p.full_table_range = 1;
             p.channel[0].ct.mode = 2;
             set_values(p.channel[0].word_length, {0, 2, 0, 3, 1});
             set_values(p.channel[0].table_index, {0, 5, 0, 2, 7});
         }},
        {"mode 2, reduced range", 1, 5,
         [](UnitPlan& p) {
             p.channel[0].ct.mode = 2;
             set_values(p.channel[0].table_index, {2, 1, 0, 3, 3});
         }},
        {"mode 3 on channel 0 reads nothing; channel 1 deltas and reuse flags", 2, 6,
         [](UnitPlan& p) {
             // Channel 0 reads no indexes in mode 3, so all of its indexes stay at the plan's 0.
             p.full_table_range = 1;
             p.channel[0].ct.mode = 3;
             p.channel[1].ct.mode = 3;
             set_values(p.channel[1].word_length, {1, 0, 1, 0, 1, 1});
             set_values(p.channel[1].table_index, {6, 1, 1, 1, 0, 7});
         }},
        {"channel 1 reduced-range deltas to channel 0", 2, 4,
         [](UnitPlan& p) {
             // Reduced range on both channels: channel 1's expected indexes must still fit in
             // 0..3.
             p.channel[0].ct.mode = 1;
             set_values(p.channel[0].table_index, {1, 2, 3, 0});
             p.channel[1].ct.mode = 3;
             set_values(p.channel[1].table_index, {0, 3, 3, 1});
         }},
        {"a transmitted count below the active units leaves the rest 0", 2, 6,
         [](UnitPlan& p) {
             p.full_table_range = 1;
             // Only 3 of the 6 active units get transmitted indexes; units 3..5 must come out 0.
             p.channel[0].ct = {0, true, 3};
             set_values(p.channel[0].table_index, {4, 5, 6, 0, 0, 0});
             // A transmitted count of 0, so every channel-1 index must stay 0.
             p.channel[1].ct = {1, true, 0};
         }},
    };
    for (const PlanCase& c : cases) {
        SCOPED_TRACE(c.name);
        UnitPlan plan = coded_plan(c.channels, c.units);
        c.setup(plan);
        unit = parse_test::fresh_unit();
        const auto outcome = round_trip(plan);
        ASSERT_EQ(outcome.result, 0);
        EXPECT_EQ(outcome.read_bits, outcome.written_bits);
        for (int ch = 0; ch < c.channels; ++ch) {
            // The codebook set is compared per channel.
            EXPECT_EQ(unit->coded_channel[ch].codebook_set, plan.channel[ch].codebook_set);
            // All QUANT_UNIT_COUNT slots are compared, so units past the plan's count must also
            // stay 0 and match the plan.
            for (int i = 0; i < QUANT_UNIT_COUNT; ++i)
                EXPECT_EQ(unit->coded_channel[ch].table_index[i], plan.channel[ch].table_index[i])
                    << "channel " << ch << " unit " << i;
        }
    }
}

// Calls parse_table_indexes directly on a hand-built unit, so its bit cost can be measured
// exactly.
TEST_F(ParseTableIndexes, ModeZeroCostsTwoOrThreeBitsPerIndex) {
    for (int full = 0; full <= 1; ++full) {
        SCOPED_TRACE(full ? "full range" : "reduced range");
        unit = parse_test::fresh_unit();
        // These unit fields are set by hand, because no header is parsed before the table indexes.
        unit->quant_unit_count = 3;
        unit->active_unit_count = 3;
        unit->full_table_range = full;
        for (int i = 0; i < 3; ++i) unit->coded_channel[0].word_length[i] = 2;
        BitWriter out;
        out.put_bits(0, 1);  // codebook set
        out.put_bits(0, 2);  // mode 0
        out.put_bits(0, 1);  // count = active units
        // Values 1, 2, 3 fit in either width, so both ranges can expect the same indexes.
        for (int i = 0; i < 3; ++i) out.put_bits(static_cast<uint32_t>(i + 1), full ? 3 : 2);
        // Trailing ones follow the indexes; any extra read would show in bit_index.
        out.put_bits(0xFF, 8);
        bytes = out.bytes();
        BitReader reader;
        init_bit_reader_bytes(reader, bytes.data(), static_cast<int32_t>(bytes.size()));
        ASSERT_EQ(parse_table_indexes(Log{}, reader, *unit, 0), 0);
        // Four header bits plus three indexes: 4 + 3 × 3 = 13 bits for the full range and 4 + 3 ×
        // 2 = 10 for the reduced range.
        EXPECT_EQ(reader.bit_index, 4u + 3u * (full ? 3u : 2u));
        for (int i = 0; i < 3; ++i) EXPECT_EQ(unit->coded_channel[0].table_index[i], i + 1);
    }
}

// The stream ends right after the explicit count field; the parse has to fail on that field's
// value of 4 against 3 active units.
TEST_F(ParseTableIndexes, CountAboveTheActiveUnitsFails) {
    BitWriter w;
    write_coded_header(w, 3);
    w.put_bits(0, 2);  // scale mode 0
    // Three 6-bit scale values of 10, one for each active unit in mode 0.
    for (int i = 0; i < 3; ++i) w.put_bits(10, 6);
    w.put_bits(0, 1);  // full_table_range
    w.put_bits(0, 1);  // codebook set
    w.put_bits(0, 2);  // mode 0
    w.put_bits(1, 1);  // explicit count
    w.put_bits(4, 5);  // 4 > 3
    // Parsed as a single channel, so only channel 0's fields are read.
    const auto outcome = parse_bits(w, 1);
    EXPECT_EQ(outcome.result, ERROR_INVALID_DATA);
    EXPECT_TRUE(logged("Invalid number of code table indexes: 4!\n"));
}

}  // namespace
