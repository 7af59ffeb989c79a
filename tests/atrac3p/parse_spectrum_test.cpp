// Quantised spectrum and power indexes: every spectrum entry round-trips,
// the stated unpacking examples decode as designed, channel 1 reuses
// channel 0's units where flagged, power indexes follow the active units.
#include <set>

#include "tests/atrac3p/parse_test_support.h"

using namespace at3dec;

namespace {

using parse_test::ParseTest;
using parse_test::silent_plan;

// Small deterministic generator for test values.
struct Lcg {
    uint32_t state;
    explicit Lcg(uint32_t seed) : state(seed * 2654435761u + 1) {}
    uint32_t next() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
    int range(int lo, int hi) { return lo + static_cast<int>(next() % static_cast<uint32_t>(hi - lo + 1)); }
};

// The symbols an entry's code can produce.
std::vector<int> code_symbols(int entry) {
    const VlcTable& table = spectrum_code_for(entry);
    std::set<int> symbols;
    for (int i = 0; i < (1 << table.root_bits); ++i)
        if (table.entries[i].length > 0) symbols.insert(table.entries[i].symbol);
    return {symbols.begin(), symbols.end()};
}

// Writes the header of a mono unit with one coded unit (unit 0: 16
// coefficients), full table range, the given set, table and word length.
void write_single_unit_header(BitWriter& w, int set, int table, int word_length) {
    w.put_bits(0, 5);  // one quantisation unit
    w.put_bits(0, 1);
    w.put_bits(0, 2);  // word lengths: mode 0
    w.put_bits(static_cast<uint32_t>(word_length), 3);
    w.put_bits(0, 2);  // scale indexes: mode 0
    w.put_bits(30, 6);
    w.put_bits(1, 1);  // full table range
    w.put_bits(static_cast<uint32_t>(set), 1);
    w.put_bits(0, 2);  // table indexes: mode 0
    w.put_bits(0, 1);
    w.put_bits(static_cast<uint32_t>(table), 3);
}

// Window flags, gain, tones and noise all absent.
void write_empty_tail(BitWriter& w) { w.put_bits(0, 4); }

void put_string(BitWriter& w, const char* code) {
    for (const char* c = code; *c; ++c) w.put_bit(*c == '1');
}

class ParseSpectrum : public ParseTest {};

TEST_F(ParseSpectrum, EveryEntryRoundTripsRandomCoefficients) {
    for (int entry = 0; entry < SPECTRUM_CODE_ENTRIES; ++entry) {
        SCOPED_TRACE("entry " + std::to_string(entry));
        const SpectrumCodebook& book = spectrum_books[entry];
        const int set = entry / 56, table = (entry / 7) % 8, word_length = entry % 7 + 1;
        const std::vector<int> symbols = code_symbols(entry);
        Lcg random(static_cast<uint32_t>(entry));

        UnitPlan plan = silent_plan(1, 12);  // units of 16 and 32 coefficients
        plan.full_table_range = 1;
        ChannelPlan& channel = plan.channel[0];
        channel.codebook_set = set;
        for (int u = 0; u < 12; ++u) {
            channel.word_length[u] = word_length;
            channel.table_index[u] = table;
        }
        // Coefficients made by unpacking random code symbols; every third
        // group is left silent.
        const int per_group = book.group_size * book.values_per_symbol;
        const int mask = (1 << book.value_bits) - 1;
        for (int p = 0; p < unit_start[12]; p += per_group) {
            if (random.range(0, 2) == 0) continue;
            for (int k = 0; k < per_group; k += book.values_per_symbol) {
                int symbol = symbols[static_cast<size_t>(random.range(0, static_cast<int>(symbols.size()) - 1))];
                for (int v = 0; v < book.values_per_symbol; ++v, symbol >>= book.value_bits) {
                    int value = symbol & mask;
                    if (book.is_signed && value >= (1 << (book.value_bits - 1))) value -= 1 << book.value_bits;
                    if (!book.is_signed && random.range(0, 1)) value = -value;
                    channel.quant_coeffs[static_cast<size_t>(p + k + v)] = static_cast<int16_t>(value);
                }
            }
        }
        unit = parse_test::fresh_unit();
        const auto outcome = round_trip(plan);
        ASSERT_EQ(outcome.result, 0);
        EXPECT_EQ(outcome.read_bits, outcome.written_bits);
        for (int i = 0; i < SPECTRUM_SIZE; ++i)
            ASSERT_EQ(unit->coded_channel[0].quant_coeffs[i], channel.quant_coeffs[static_cast<size_t>(i)])
                << "coefficient " << i;
    }
}

TEST_F(ParseSpectrum, SignedPairsUnpackLowBitsFirst) {
    // Entry 21 (set 0, table 3, w 1): two signed 2-bit values per symbol;
    // code 100 is symbol 4 (pair 0, 1), 101 is symbol 12 (pair 0, -1), 0 is symbol 0.
    BitWriter w;
    write_single_unit_header(w, 0, 3, 1);
    put_string(w, "100");
    put_string(w, "101");
    for (int i = 0; i < 6; ++i) put_string(w, "0");
    write_empty_tail(w);
    const auto outcome = parse_bits(w, 1);
    ASSERT_EQ(outcome.result, 0);
    EXPECT_EQ(outcome.read_bits, outcome.written_bits);
    const int16_t expected[4] = {0, 1, 0, -1};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(unit->coded_channel[0].quant_coeffs[i], i < 4 ? expected[i] : 0) << i;
}

TEST_F(ParseSpectrum, UnsignedValuesTakeASignBitOnlyWhenNonZero) {
    // Entry 3 (set 0, table 0, w 4): one unsigned 3-bit value per symbol;
    // 101 is 3, 100 is 0, 00 is 1.
    BitWriter w;
    write_single_unit_header(w, 0, 0, 4);
    put_string(w, "101");
    put_string(w, "1");  // negative
    put_string(w, "100");
    put_string(w, "00");
    put_string(w, "0");  // positive
    for (int i = 0; i < 13; ++i) put_string(w, "100");
    write_empty_tail(w);
    const auto outcome = parse_bits(w, 1);
    ASSERT_EQ(outcome.result, 0);
    EXPECT_EQ(outcome.read_bits, outcome.written_bits);
    EXPECT_EQ(unit->coded_channel[0].quant_coeffs[0], -3);
    EXPECT_EQ(unit->coded_channel[0].quant_coeffs[1], 0);
    EXPECT_EQ(unit->coded_channel[0].quant_coeffs[2], 1);
}

TEST_F(ParseSpectrum, AbsentGroupCostsOneBit) {
    // Entry 7 (set 0, table 1, w 1) groups 4 symbols of 4 values: one 0 bit
    // covers all 16 coefficients of the unit.
    BitWriter w;
    write_single_unit_header(w, 0, 1, 1);
    put_string(w, "0");
    write_empty_tail(w);
    const auto outcome = parse_bits(w, 1);
    ASSERT_EQ(outcome.result, 0);
    EXPECT_EQ(outcome.read_bits, outcome.written_bits);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(unit->coded_channel[0].quant_coeffs[i], 0);
}

TEST_F(ParseSpectrum, ReducedRangeIndexesAreRemapped) {
    // Set 0, w 1, index 1 selects table 5 (entry 35: one symbol per group),
    // not table 1 (entry 7, which would first read a present bit).
    BitWriter w;
    w.put_bits(0, 5);
    w.put_bits(0, 1);
    w.put_bits(0, 2);
    w.put_bits(1, 3);   // word length 1
    w.put_bits(0, 2);
    w.put_bits(30, 6);
    w.put_bits(0, 1);   // reduced table range
    w.put_bits(0, 1);   // set 0
    w.put_bits(0, 2);
    w.put_bits(0, 1);
    w.put_bits(1, 2);   // index 1
    ASSERT_TRUE(put_code(w, spectrum_codes[35], 0x01));  // values 1, 0, 0, 0
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(put_code(w, spectrum_codes[35], 0));
    write_empty_tail(w);
    const auto outcome = parse_bits(w, 1);
    ASSERT_EQ(outcome.result, 0);
    EXPECT_EQ(outcome.read_bits, outcome.written_bits);
    EXPECT_EQ(unit->coded_channel[0].quant_coeffs[0], 1);
    for (int i = 1; i < 16; ++i) EXPECT_EQ(unit->coded_channel[0].quant_coeffs[i], 0);
}

TEST_F(ParseSpectrum, ChannelOneReusesChannelZeroUnitsWhenFlagged) {
    UnitPlan plan = silent_plan(2, 4);
    plan.full_table_range = 1;
    ChannelPlan& left = plan.channel[0];
    ChannelPlan& right = plan.channel[1];
    for (int u = 0; u < 4; ++u) {
        left.word_length[u] = 5;
        left.table_index[u] = 0;
    }
    for (int i = 0; i < 64; ++i) left.quant_coeffs[static_cast<size_t>(i)] = static_cast<int16_t>((i % 15) - 7);
    // Unit 0 coded in channel 1, unit 1 reused, unit 2 silent, unit 3 reused
    // although its index lies beyond the transmitted count.
    right.word_length[0] = 1;
    right.table_index[1] = 0;
    right.table_index[2] = 1;
    right.ct = {0, true, 3};
    const auto outcome = round_trip(plan);
    ASSERT_EQ(outcome.result, 0);
    EXPECT_EQ(outcome.read_bits, outcome.written_bits);
    const UnitChannel& got = unit->coded_channel[1];
    EXPECT_EQ(got.word_length[0], 1);
    EXPECT_EQ(got.word_length[1], 5);
    EXPECT_EQ(got.word_length[2], 0);
    EXPECT_EQ(got.word_length[3], 5);
    for (int i = 16; i < 32; ++i) EXPECT_EQ(got.quant_coeffs[i], left.quant_coeffs[static_cast<size_t>(i)]) << i;
    for (int i = 32; i < 48; ++i) EXPECT_EQ(got.quant_coeffs[i], 0) << i;
    for (int i = 48; i < 64; ++i) EXPECT_EQ(got.quant_coeffs[i], left.quant_coeffs[static_cast<size_t>(i)]) << i;
}

TEST_F(ParseSpectrum, PowerIndexesFollowTheActiveUnits) {
    struct Case {
        int active;
        int transmitted;  // power indexes expected in the stream
    };
    // Units 0..7 lie in subband 0, unit 8 in 1, unit 16 in 3, unit 31 in 15.
    const Case cases[] = {{2, 0}, {3, 1}, {9, 2}, {17, 3}, {32, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE("active units " + std::to_string(c.active));
        UnitPlan plan = silent_plan(1, c.active);
        for (int u = 0; u < c.active; ++u) plan.channel[0].word_length[u] = 1;
        for (int k = 0; k < POWER_GROUP_COUNT; ++k)
            plan.channel[0].power_index[k] = static_cast<uint8_t>(k < c.transmitted ? k + 3 : 15);
        unit = parse_test::fresh_unit();
        const auto outcome = round_trip(plan);
        ASSERT_EQ(outcome.result, 0);
        EXPECT_EQ(outcome.read_bits, outcome.written_bits);
        for (int k = 0; k < POWER_GROUP_COUNT; ++k)
            EXPECT_EQ(unit->coded_channel[0].power_index[k], k < c.transmitted ? k + 3 : 15) << k;
    }
}

}  // namespace
