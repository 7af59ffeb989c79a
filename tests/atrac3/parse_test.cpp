// Sound-unit syntax read from hand-built bits: spectrum, quantised values of
// every code kind, tonal components and gain-control points.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "atrac3/atrac3_decoder.h"
#include "atrac3/atrac3_tables.h"
#include "core/log.h"
#include "dsp/atrac_common_tables.h"
#include "tests/atrac3/test_support.h"
#include "dsp/kernels.h"

using namespace at3dec;

namespace {

using namespace atrac3_test;

// The readers use the decoder's once-per-process tables.
class Atrac3Parse : public ::testing::Test {
protected:
    // Runs once before the suite's first test, so every reader below finds the shared code tables
    // already built no matter which test runs first.
    static void SetUpTestSuite() { atrac3_prepare_tables(); }
};

// Bits are written most significant first, in string order; any character other than '0' or '1' is
// skipped, so spaces can split a string into its code words (for example "0 100" writes four
// bits).
void put_string(BitWriter& w, const std::string& bits) {
    for (char c : bits)
        if (c == '0' || c == '1') w.put_bit(c == '1');
}

// Gives 2^((index - 15) / 3): index 15 gives 1.0, 18 gives 2.0 and 12 gives 0.5, matching the
// decoder's scale factor at 15.
float scale(int index) { return static_cast<float>(std::pow(2.0, (index - 15) / 3.0)); }

// --- Quantised values ---------------------------------------------------------

struct CodeCase {
    int selector;
    const char* bits;  // one code word
    int value;         // for selector 1: the first of the pair
    int second;        // selector 1 only
};

TEST_F(Atrac3Parse, PrefixCodeWordsDecodeToTheirValues) {
    // Code words taken from the code listing: symbol s stands for 0, 1, -1, 2, -2, ...
    const CodeCase cases[] = {
        {1, "0", 0, 0},       {1, "100", 0, 1},        {1, "101", 0, -1},      {1, "1100", 1, 0},
        {1, "1101", -1, 0},   {1, "11100", 1, 1},      {1, "11101", 1, -1},    {1, "11110", -1, 1},
        {1, "11111", -1, -1}, {2, "0", 0, 0},          {2, "111", -2, 0},      {3, "101", -1, 0},
        {3, "1111", -3, 0},   {4, "1100", 2, 0},       {4, "11111", -4, 0},    {5, "00", 0, 0},
        {5, "011", -1, 0},    {5, "1011", -3, 0},      {5, "11101", -4, 0},    {5, "111100", 5, 0},
        {5, "111111", -6, 0}, {5, "1100", 7, 0},       {5, "1101", -7, 0},     {6, "000", 0, 0},
        {6, "0111", -3, 0},   {6, "10100", 4, 0},      {6, "11001", -6, 0},    {6, "110100", 7, 0},
        {6, "111011", -10, 0}, {6, "1111000", 11, 0},  {6, "1111111", -14, 0}, {6, "1000", 15, 0},
        {6, "1001", -15, 0},  {7, "000", 0, 0},        {7, "01000", 1, 0},     {7, "10001", -5, 0},
        {7, "100100", 6, 0},  {7, "110011", -13, 0},   {7, "1101000", 14, 0},  {7, "1110101", -20, 0},
        {7, "11101100", 21, 0}, {7, "11111111", -30, 0}, {7, "0010", 31, 0},   {7, "0011", -31, 0},
    };
    // Each case writes a single code word and then sixteen filler bits, so reading one bit too
    // many or too few shows up in bit_index.
    for (const CodeCase& c : cases) {
        BitWriter w;
        put_string(w, c.bits);
        put_string(w, "1010101010101010");  // what follows must not be consumed
        const std::size_t length = std::strlen(c.bits);
        BitReader reader = reader_over(w.bytes(), w.bit_count());
        // Starting at 99 makes a value the reader never wrote fail the check, instead of passing
        // by chance as 0.
        int32_t values[2] = {99, 99};
        // Fixed-length flag 0 selects the prefix codes; the count is 2 for selector 1 because a
        // single code word there carries a pair.
        atrac3_read_quantised(reader, c.selector, 0, values, c.selector == 1 ? 2 : 1);
        EXPECT_EQ(values[0], c.value) << "selector " << c.selector << " code " << c.bits;
        if (c.selector == 1) {
            EXPECT_EQ(values[1], c.second) << "code " << c.bits;
        }
        // The reader must stop exactly at the code word's end: "11101" for selector 1 leaves
        // bit_index at 5.
        EXPECT_EQ(reader.bit_index, length) << "selector " << c.selector << " code " << c.bits;
    }
}

TEST_F(Atrac3Parse, SelectorTwoPrefixSequence) {
    BitWriter w;
    put_string(w, "0 100 101 110 111");
    BitReader reader = reader_over(w.bytes(), w.bit_count());
    int32_t values[5];
    atrac3_read_quantised(reader, 2, 0, values, 5);
    const int32_t expected[5] = {0, 1, -1, 2, -2};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(values[i], expected[i]);
    EXPECT_EQ(reader.bit_index, 13u);
}

TEST_F(Atrac3Parse, FixedLengthValuesAreTwosComplementAndPairsUseTheirTable) {
    BitWriter w;
    put_string(w, "0110 1111 0000");  // selector 1: (1, -2), (-1, -1), (0, 0)
    BitReader reader = reader_over(w.bytes(), w.bit_count());
    int32_t pairs[6];
    atrac3_read_quantised(reader, 1, 1, pairs, 7);  // an odd count reads 3 pairs
    const int32_t expected_pairs[6] = {1, -2, -1, -1, 0, 0};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(pairs[i], expected_pairs[i]);
    // Each pair is two 2-bit two's complement fields: "0110" splits into 01 = 1 and 10 = -2. Three
    // pairs make the 12 bits.
    EXPECT_EQ(reader.bit_index, 12u);

    // Widths 3, 3, 4, 4, 5, 6 for selectors 2..7: the most negative and the most positive value.
    const int widths[8] = {0, 4, 3, 3, 4, 4, 5, 6};
    for (int s = 2; s <= 7; ++s) {
        BitWriter v;
        // lo is the lowest value a signed field of this width holds: width 3 gives -4, and -lo - 1
        // = 3 is the highest.
        const int lo = -(1 << (widths[s] - 1));
        v.put_signed_bits(lo, widths[s]);
        v.put_signed_bits(-lo - 1, widths[s]);
        // -1 sets every bit of the field, so the reader must sign-extend it rather than return it
        // as a large positive value.
        v.put_signed_bits(-1, widths[s]);
        BitReader r = reader_over(v.bytes(), v.bit_count());
        int32_t got[3];
        atrac3_read_quantised(r, s, 1, got, 3);
        EXPECT_EQ(got[0], lo) << s;
        EXPECT_EQ(got[1], -lo - 1) << s;
        EXPECT_EQ(got[2], -1) << s;
        // Three fields of the selector's width: 9 bits for selector 2 and 18 bits for selector 7.
        EXPECT_EQ(r.bit_index, static_cast<uint32_t>(3 * widths[s])) << s;
    }
}

// --- Spectrum -----------------------------------------------------------------

TEST_F(Atrac3Parse, SpectrumWithOnlySubbandZeroZeroesTheRest) {
    BitWriter w;
    // Field order for a spectrum: 5-bit last coded subband, 1-bit coding flag, one 3-bit selector
    // per subband, then 6-bit scale indices, then values.
    w.put_bits(0, 5);   // last coded subband 0
    w.put_bits(1, 1);   // fixed length
    w.put_bits(7, 3);   // selector 7
    w.put_bits(15, 6);  // scale factor 1.0
    put_string(w, "100000");  // -32
    // Subband 0 holds eight coefficients; this writes -3 through 3 for coefficients 1 to 7.
    for (int k = 1; k < 8; ++k) w.put_signed_bits(k - 4, 6);
    BitReader reader = reader_over(w.bytes(), w.bit_count());
    float spectrum[1024];
    // Filling with 5.0 means any coefficient the parser fails to clear is seen as nonzero.
    for (float& v : spectrum) v = 5.0f;
    // The return value is the last coded subband, here 0.
    EXPECT_EQ(atrac3_parse_spectrum(default_dsp_kernels(), reader, spectrum), 0);
    EXPECT_EQ(reader.bit_index, w.bit_count());
    // Selector 7's step at scale 1.0 (scale index 15).
    EXPECT_EQ(spectrum[0], -32.0f * 0.031746034f);
    for (int k = 1; k < 8; ++k) EXPECT_EQ(spectrum[k], static_cast<float>(k - 4) * 0.031746034f) << k;
    for (int k = 8; k < 1024; ++k) ASSERT_EQ(spectrum[k], 0.0f) << k;
}

TEST_F(Atrac3Parse, SpectrumDequantisesEverySubbandWithItsOwnStep) {
    // All 32 subbands coded; selector 0 subbands carry nothing and become zero.
    BitWriter w;
    // 31 codes every one of the 32 subbands.
    w.put_bits(31, 5);
    w.put_bits(1, 1);
    int selectors[32];
    int scales[32];
    for (int i = 0; i < 32; ++i) {
        // Subbands 5, 13, 21 and 29 get selector 0; the rest cycle through 2 to 7, so subband 0
        // gets 2 and subband 1 gets 3.
        selectors[i] = (i % 8 == 5) ? 0 : 2 + (i % 6);
        // Multiplying by 5 modulo 64 spreads the indices over the whole 6-bit range; subband 13
        // gets 65 % 64 = 1.
        scales[i] = (i * 5) % 64;
        // All 32 selectors are written before any scale index, and scale indices before any
        // values, the order in which the parser reads them.
        w.put_bits(static_cast<uint32_t>(selectors[i]), 3);
    }
    for (int i = 0; i < 32; ++i)
        if (selectors[i] != 0) w.put_bits(static_cast<uint32_t>(scales[i]), 6);
    const int widths[8] = {0, 4, 3, 3, 4, 4, 5, 6};
    std::vector<float> expected(1024, 0.0f);
    int first = 0;
    for (int i = 0; i < 32; ++i) {
        const int n = subband_width(i);
        if (selectors[i] != 0) {
            const float step = scale(scales[i]) * atrac3_inverse_quant_step[selectors[i]];
            for (int k = 0; k < n; ++k) {
                // v walks the field's full signed range: at width 3, k + i = 0 gives -4 and 7
                // gives 3.
                const int v = ((k + i) % (1 << widths[selectors[i]])) - (1 << (widths[selectors[i]] - 1));
                w.put_signed_bits(v, widths[selectors[i]]);
                expected[static_cast<std::size_t>(first + k)] = static_cast<float>(v) * step;
            }
        }
        // first advances past uncoded subbands too, because their coefficients still take up room
        // in the spectrum and stay zero in expected.
        first += n;
    }
    // The 32 subband widths must add up to the 1024-coefficient spectrum.
    ASSERT_EQ(first, 1024);
    BitReader reader = reader_over(w.bytes(), w.bit_count());
    float spectrum[1024];
    for (float& v : spectrum) v = 5.0f;
    EXPECT_EQ(atrac3_parse_spectrum(default_dsp_kernels(), reader, spectrum), 31);
    EXPECT_EQ(reader.bit_index, w.bit_count());
    for (int k = 0; k < 1024; ++k) ASSERT_EQ(spectrum[k], expected[static_cast<std::size_t>(k)]) << k;
}

TEST_F(Atrac3Parse, SelectorOneWithScaleIndexFifteenStepsByTwoThirds) {
    BitWriter w;
    // Last coded subband 1, so two selectors follow.
    w.put_bits(1, 5);  // subbands 0 and 1
    w.put_bits(0, 1);  // prefix codes
    w.put_bits(1, 3);
    w.put_bits(0, 3);  // subband 1 not coded: no scale index, no values
    // Scale index 15 gives a factor of 1.0, leaving the selector's step unchanged.
    w.put_bits(15, 6);
    // Four pairs fill subband 0's eight coefficients.
    put_string(w, "11100 0 101 11111");  // (1,1) (0,0) (0,-1) (-1,-1)
    BitReader reader = reader_over(w.bytes(), w.bit_count());
    float spectrum[1024];
    for (float& v : spectrum) v = 5.0f;
    EXPECT_EQ(atrac3_parse_spectrum(default_dsp_kernels(), reader, spectrum), 1);
    EXPECT_EQ(reader.bit_index, w.bit_count());
    uint32_t step_bits;
    std::memcpy(&step_bits, &spectrum[0], 4);
    // Identical to the bit pattern of atrac3_inverse_quant_step[1], so multiplying by scale 1.0
    // must not change the step by a single bit.
    EXPECT_EQ(step_bits, 0x3F2AAAABu);
    const float two_thirds = spectrum[0];
    const float expected[8] = {two_thirds, two_thirds, 0, 0, 0, -two_thirds, -two_thirds, -two_thirds};
    for (int k = 0; k < 8; ++k) EXPECT_EQ(spectrum[k], expected[k]) << k;
    for (int k = 8; k < 1024; ++k) ASSERT_EQ(spectrum[k], 0.0f) << k;
}

// --- Gain-control points ------------------------------------------------------

GainPoints filled_points() {
    // Leftover counts and codes of 9 show whether the parser rewrote or reset each band.
    GainPoints p;
    p.point_count = 5;
    for (int j = 0; j < 7; ++j) {
        p.level_codes[j] = 9;
        p.location_codes[j] = 9;
    }
    return p;
}

TEST_F(Atrac3Parse, GainDataOfOneBandWithoutPoints) {
    BitWriter w;
    // Band 0 has a point count of 0; the 16 bits after it must remain unread.
    w.put_bits(0, 3);
    w.put_bits(0x5A5A, 16);
    BitReader reader = reader_over(w.bytes(), w.bit_count());
    GainPoints bands[4] = {filled_points(), filled_points(), filled_points(), filled_points()};
    // The third argument is the last band to read; bands above it are not in the stream.
    EXPECT_EQ(atrac3_parse_gain_points(reader, bands, 0), 0);
    EXPECT_EQ(reader.bit_index, 3u);
    // Bands 1 to 3 also end up with 0 points although none were read, so the parser clears every
    // band past the last one.
    for (const GainPoints& b : bands) EXPECT_EQ(b.point_count, 0);
}

TEST_F(Atrac3Parse, GainPointsAreReadBandByBand) {
    BitWriter w;
    // Each point is a 4-bit level code followed by a 5-bit location code.
    w.put_bits(7, 3);  // band 0: seven points at 0..6
    for (int j = 0; j < 7; ++j) {
        w.put_bits(static_cast<uint32_t>(j + 1), 4);
        w.put_bits(static_cast<uint32_t>(j), 5);
    }
    w.put_bits(2, 3);  // band 1: locations 5 and 6
    w.put_bits(0, 4);
    w.put_bits(5, 5);
    w.put_bits(15, 4);
    w.put_bits(6, 5);
    BitReader reader = reader_over(w.bytes(), w.bit_count());
    GainPoints bands[4] = {filled_points(), filled_points(), filled_points(), filled_points()};
    EXPECT_EQ(atrac3_parse_gain_points(reader, bands, 1), 0);
    // 3 + 7 × 9 bits for band 0, then 3 + 2 × 9 bits for band 1, 87 in all.
    EXPECT_EQ(reader.bit_index, 3u + 63u + 3u + 18u);
    EXPECT_EQ(bands[0].point_count, 7);
    for (int j = 0; j < 7; ++j) {
        EXPECT_EQ(bands[0].level_codes[j], j + 1);
        EXPECT_EQ(bands[0].location_codes[j], j);
    }
    EXPECT_EQ(bands[1].point_count, 2);
    EXPECT_EQ(bands[1].level_codes[0], 0);
    EXPECT_EQ(bands[1].location_codes[0], 5);
    EXPECT_EQ(bands[1].level_codes[1], 15);
    EXPECT_EQ(bands[1].location_codes[1], 6);
    // Bands 2 and 3 lie past the last band read and are cleared.
    EXPECT_EQ(bands[2].point_count, 0);
    EXPECT_EQ(bands[3].point_count, 0);
}

TEST_F(Atrac3Parse, GainLocationsMustIncreaseStrictly) {
    struct Case {
        int band_with_fault;
        int first_location;
        int second_location;
        bool valid;
    };
    // Equal locations (5, 5) fail, rising ones (5, 6) pass, and falling ones (9, 3) and (31, 30)
    // fail in later bands.
    const Case cases[] = {{0, 5, 5, false}, {0, 5, 6, true}, {2, 9, 3, false}, {3, 31, 30, false}};
    for (const Case& c : cases) {
        BitWriter w;
        // Every band except the faulty one holds a single point at location 10, which is valid by
        // itself.
        for (int b = 0; b < 4; ++b) {
            if (b == c.band_with_fault) {
                w.put_bits(2, 3);
                w.put_bits(3, 4);
                w.put_bits(static_cast<uint32_t>(c.first_location), 5);
                w.put_bits(4, 4);
                w.put_bits(static_cast<uint32_t>(c.second_location), 5);
            } else {
                w.put_bits(1, 3);
                w.put_bits(2, 4);
                w.put_bits(10, 5);
            }
        }
        BitReader reader = reader_over(w.bytes(), w.bit_count());
        GainPoints bands[4];
        const int result = atrac3_parse_gain_points(reader, bands, 3);
        EXPECT_EQ(result, c.valid ? 0 : ERROR_INVALID_DATA) << c.band_with_fault << " " << c.first_location;
        // Bands before the faulty one keep their new data.
        for (int b = 0; b < c.band_with_fault; ++b) {
            EXPECT_EQ(bands[b].point_count, 1);
            EXPECT_EQ(bands[b].location_codes[0], 10);
        }
    }
}

// --- Tonal components ---------------------------------------------------------

TEST_F(Atrac3Parse, NoTonalGroupsConsumesFiveBits) {
    BitWriter w;
    // Zero tonal groups; the 15 filler bits after them must remain unread.
    w.put_bits(0, 5);
    w.put_bits(0x7FFF, 15);
    BitReader reader = reader_over(w.bytes(), w.bit_count());
    TonalEntry entries[64];
    EXPECT_EQ(atrac3_parse_tonal_entries(reader, entries, 3), 0);
    EXPECT_EQ(reader.bit_index, 5u);
}

TEST_F(Atrac3Parse, FixedLengthGroupReadsAQuarterCountPerQuarterOfFlaggedBands) {
    BitWriter w;
    // Field order: 5-bit group count, 2-bit mode, then for each group one flag bit per band up to
    // the last coded band, a 3-bit value count, and a 3-bit selector.
    w.put_bits(1, 5);  // one group
    w.put_bits(1, 2);  // mode 1: fixed-length values
    w.put_bits(1, 1);  // band 0 flagged (last coded band 0)
    // The stored count is one less than the number of values: 2 means 3.
    w.put_bits(2, 3);  // 3 values per component
    w.put_bits(4, 3);  // selector 4: 4-bit values
    // Quarter 0: one component; quarter 1: none; quarter 2: two; quarter 3: none.
    const int counts[4] = {1, 0, 2, 0};
    struct Expected {
        int position;
        int scale_index;
        int values[3];
    };
    // A position is the quarter times 64 plus its 6-bit offset, so quarter 2 offset 63 gives 191.
    const Expected expected[3] = {{0 * 64 + 17, 15, {7, -8, 1}}, {2 * 64 + 0, 18, {-1, 0, 3}},
                                  {2 * 64 + 63, 12, {2, 2, -2}}};
    int e = 0;
    for (int q = 0; q < 4; ++q) {
        w.put_bits(static_cast<uint32_t>(counts[q]), 3);
        for (int c = 0; c < counts[q]; ++c, ++e) {
            w.put_bits(static_cast<uint32_t>(expected[e].scale_index), 6);
            // Only the offset inside the quarter is written; the quarter comes from where the
            // component appears in the stream.
            w.put_bits(static_cast<uint32_t>(expected[e].position % 64), 6);
            for (int v : expected[e].values) w.put_signed_bits(v, 4);
        }
    }
    BitReader reader = reader_over(w.bytes(), w.bit_count());
    TonalEntry entries[64];
    // The return value is the number of entries filled in.
    ASSERT_EQ(atrac3_parse_tonal_entries(reader, entries, 0), 3);
    EXPECT_EQ(reader.bit_index, w.bit_count());
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(entries[i].position, expected[i].position);
        EXPECT_EQ(entries[i].coef_count, 3);
        // A coefficient is its value times the scale factor times the selector's step.
        const float step = scale(expected[i].scale_index) * atrac3_inverse_quant_step[4];
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(entries[i].coefs[k], static_cast<float>(expected[i].values[k]) * step) << i << " " << k;
    }
}

TEST_F(Atrac3Parse, TonalComponentAtTheLastCoefficientIsCutShort) {
    BitWriter w;
    w.put_bits(1, 5);
    w.put_bits(1, 2);             // fixed length
    // One flag bit for each of bands 0 to 3, the last coded band being 3; only band 3 has
    // components.
    put_string(w, "0001");        // only band 3 flagged
    w.put_bits(7, 3);             // 8 values per component
    w.put_bits(7, 3);             // selector 7
    // Band 3 covers quarters 12 to 15, and each needs its 3-bit count even when it is zero.
    for (int q = 12; q < 16; ++q) {
        w.put_bits(q == 15 ? 1 : 0, 3);
        if (q == 15) {
            w.put_bits(15, 6);
            // Quarter 15 at offset 63 is 15 × 64 + 63 = 1023, the last coefficient.
            w.put_bits(63, 6);  // position 1023
            // Only one value is written: the component is cut short at the spectrum's end, and the
            // reader must not read the other seven.
            w.put_signed_bits(-32, 6);
        }
    }
    BitReader reader = reader_over(w.bytes(), w.bit_count());
    TonalEntry entries[64];
    ASSERT_EQ(atrac3_parse_tonal_entries(reader, entries, 3), 1);
    EXPECT_EQ(reader.bit_index, w.bit_count());
    EXPECT_EQ(entries[0].position, 1023);
    EXPECT_EQ(entries[0].coef_count, 1);
    EXPECT_EQ(entries[0].coefs[0], -32.0f * 0.031746034f);
}

TEST_F(Atrac3Parse, ModeThreeReadsTheCodeKindOfEachGroupAfterItsSelector) {
    BitWriter w;
    w.put_bits(2, 5);  // two groups
    // In mode 3 each group has a 1-bit code kind after its selector; 0 means prefix codes and 1
    // fixed length.
    w.put_bits(3, 2);  // mode 3
    // Group 0: prefix codes, selector 2, 2 values.
    w.put_bits(1, 1);
    // 1 means two values per component.
    w.put_bits(1, 3);
    w.put_bits(2, 3);
    w.put_bits(0, 1);
    w.put_bits(1, 3);  // quarter 0: one component
    w.put_bits(15, 6);
    w.put_bits(3, 6);
    // Selector 2 prefix codes from the sequence test: "110" is 2 and "111" is -2.
    put_string(w, "110 111");  // 2, -2
    for (int q = 1; q < 4; ++q) w.put_bits(0, 3);
    // Group 1: fixed length, selector 3, 1 value.
    w.put_bits(1, 1);
    w.put_bits(0, 3);
    w.put_bits(3, 3);
    w.put_bits(1, 1);
    for (int q = 0; q < 3; ++q) w.put_bits(0, 3);
    w.put_bits(1, 3);  // quarter 3: one component
    w.put_bits(15, 6);
    w.put_bits(40, 6);
    w.put_signed_bits(-4, 3);
    BitReader reader = reader_over(w.bytes(), w.bit_count());
    TonalEntry entries[64];
    ASSERT_EQ(atrac3_parse_tonal_entries(reader, entries, 0), 2);
    EXPECT_EQ(reader.bit_index, w.bit_count());
    EXPECT_EQ(entries[0].position, 3);
    EXPECT_EQ(entries[0].coef_count, 2);
    // 0.4 is selector 2's step at scale 1.0.
    EXPECT_EQ(entries[0].coefs[0], 2.0f * 0.4f);
    EXPECT_EQ(entries[0].coefs[1], -2.0f * 0.4f);
    // Group 1 puts its component in quarter 3 at offset 40.
    EXPECT_EQ(entries[1].position, 3 * 64 + 40);
    EXPECT_EQ(entries[1].coef_count, 1);
    EXPECT_EQ(entries[1].coefs[0], -4.0f * atrac3_inverse_quant_step[3]);
}

TEST_F(Atrac3Parse, TonalModeTwoAndPairSelectorsAreRejected) {
    // Selectors 0 and 1 cannot code tonal values.
    for (int selector : {0, 1}) {
        BitWriter w;
        w.put_bits(1, 5);
        w.put_bits(1, 2);
        w.put_bits(1, 1);
        w.put_bits(0, 3);
        w.put_bits(static_cast<uint32_t>(selector), 3);
        // Zero padding, so running out of data does not cause the failure.
        w.put_bits(0, 12);
        BitReader reader = reader_over(w.bytes(), w.bit_count());
        TonalEntry entries[64];
        EXPECT_EQ(atrac3_parse_tonal_entries(reader, entries, 0), ERROR_INVALID_DATA) << selector;
    }
    BitWriter w;
    w.put_bits(1, 5);
    // Mode 2 is rejected before any band flags are read.
    w.put_bits(2, 2);
    w.put_bits(0, 16);
    BitReader reader = reader_over(w.bytes(), w.bit_count());
    TonalEntry entries[64];
    EXPECT_EQ(atrac3_parse_tonal_entries(reader, entries, 0), ERROR_INVALID_DATA);
}

// Ten groups over all four bands; each quarter holds `per_quarter` components
// with one 3-bit value each; then one more group whose quarter 0 holds `extra`.
std::vector<uint8_t> many_components(int full_groups, int per_quarter, int extra, std::size_t& bits) {
    BitWriter w;
    // Count includes the extra trailing group.
    w.put_bits(static_cast<uint32_t>(full_groups + 1), 5);
    w.put_bits(1, 2);
    auto group = [&](int first_quarter_count, int other_count) {
        // All four bands flagged, which the callers match by passing last coded band 3.
        put_string(w, "1111");
        w.put_bits(0, 3);  // 1 value
        w.put_bits(2, 3);  // selector 2
        // Four bands of four quarters each give 16 quarter counts per group.
        for (int q = 0; q < 16; ++q) {
            const int n = q == 0 ? first_quarter_count : other_count;
            w.put_bits(static_cast<uint32_t>(n), 3);
            for (int c = 0; c < n; ++c) {
                w.put_bits(20, 6);
                w.put_bits(static_cast<uint32_t>(c), 6);
                // Selector 2 fixed-length values are 3 bits wide.
                w.put_signed_bits(1, 3);
            }
        }
    };
    for (int g = 0; g < full_groups; ++g) group(per_quarter, per_quarter);
    group(extra, 0);
    bits = w.bit_count();
    return w.bytes();
}

TEST_F(Atrac3Parse, SixtyFourComponentsAreTheLimit) {
    TonalEntry entries[64];
    std::size_t bits = 0;
    // 4 full groups of 16 quarters x 1 component = 64; then a quarter count of 0 is fine.
    std::vector<uint8_t> ok = many_components(4, 1, 0, bits);
    BitReader reader = reader_over(ok, bits);
    EXPECT_EQ(atrac3_parse_tonal_entries(reader, entries, 3), 64);
    // Every bit is consumed, including the trailing group's zero counts, so reaching 64 entries
    // does not end the reading early.
    EXPECT_EQ(reader.bit_index, bits);
    // The same with a quarter count of 1 after the 64th component fails.
    std::vector<uint8_t> too_many = many_components(4, 1, 1, bits);
    reader = reader_over(too_many, bits);
    // A 65th component is refused, not dropped in silence.
    EXPECT_EQ(atrac3_parse_tonal_entries(reader, entries, 3), ERROR_INVALID_DATA);
}

}  // namespace
