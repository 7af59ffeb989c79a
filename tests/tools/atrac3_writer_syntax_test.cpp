// The stream writer against the decoder's parsing steps: values put in with
// the writer must come back out of the decoder's readers, consuming exactly
// the bits written. Expected dequantised values are computed here from the
// scale-factor formula and the quantiser spans, not taken from the decoder.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "atrac3/atrac3_decoder.h"
#include "core/bit_reader.h"
#include "core/log.h"
#include "tools/atrac3/atrac3_stream_writer.h"
#include "tools/common/bit_writer.h"
#include "dsp/kernels.h"

using namespace at3dec;

namespace {

float expected_scale(int index) { return static_cast<float>(std::pow(2.0, (index - 15) / 3.0)); }

float expected_step(int selector) {
    static const double span[8] = {0.0, 1.5, 2.5, 3.5, 4.5, 7.5, 15.5, 31.5};
    return static_cast<float>(1.0 / span[selector]);
}

float dequantised(int value, int selector, int scale_index) {
    return static_cast<float>(value) * (expected_scale(scale_index) * expected_step(selector));
}

// The decoder's once-per-process tables (codes, window) must exist before its readers run.
void prepare_decoder_tables() {
    static bool done = false;
    if (!done) {
        atrac3_prepare_tables();
        done = true;
    }
}

// Reads back what a writer produced; the bytes get slack for the reader's look-ahead.
struct Readback {
    std::vector<uint8_t> bytes;
    BitReader reader;
    std::size_t written_bits;
    explicit Readback(const BitWriter& w) : bytes(w.bytes()), written_bits(w.bit_count()) {
        bytes.resize(bytes.size() + 8, 0);
        init_bit_reader(reader, bytes.data(), static_cast<int32_t>(written_bits));
    }
};

std::string bit_string(const BitWriter& w) {
    std::string s;
    for (std::size_t k = 0; k < w.bit_count(); ++k) s += ((w.bytes()[k / 8] >> (7 - k % 8)) & 1) ? '1' : '0';
    return s;
}

// Every value a selector's code kind can carry, cycled over `count` entries.
std::vector<int> value_sweep(int selector, bool fixed_length, int count, int offset) {
    const int lo = atrac3_writer_min_value(selector, fixed_length);
    const int hi = atrac3_writer_max_value(selector, fixed_length);
    std::vector<int> values;
    for (int k = 0; k < count; ++k) values.push_back(lo + (k + offset) % (hi - lo + 1));
    return values;
}

TEST(Atrac3WriterCodes, EveryValueOfEverySelectorReadsBack) {
    prepare_decoder_tables();
    for (int selector = 1; selector <= 7; ++selector) {
        for (int fixed = 0; fixed < 2; ++fixed) {
            const int lo = atrac3_writer_min_value(selector, fixed != 0);
            const int hi = atrac3_writer_max_value(selector, fixed != 0);
            std::vector<int> values;
            if (selector == 1) {
                for (int a = lo; a <= hi; ++a)
                    for (int b = lo; b <= hi; ++b) values.insert(values.end(), {a, b});
            } else {
                for (int v = lo; v <= hi; ++v) values.push_back(v);
            }
            BitWriter w;
            atrac3_write_quantised(w, selector, fixed != 0, values);
            Readback r(w);
            std::vector<int32_t> read(values.size());
            // Selector 1 reads n / 2 pairs for n coefficients.
            atrac3_read_quantised(r.reader, selector, fixed, read.data(), static_cast<int>(values.size()));
            for (std::size_t k = 0; k < values.size(); ++k)
                EXPECT_EQ(read[k], values[k]) << "selector " << selector << " fixed " << fixed << " at " << k;
            EXPECT_EQ(r.reader.bit_index, r.written_bits) << "selector " << selector << " fixed " << fixed;
        }
    }
}

// Each prefix code is complete: the code lengths of all its symbols satisfy
// Kraft's equality (one code word per symbol, no bit string left over).
TEST(Atrac3WriterCodes, PrefixCodesAreComplete) {
    for (int selector = 1; selector <= 7; ++selector) {
        double kraft = 0.0;
        auto add = [&](const std::vector<int>& values) {
            BitWriter w;
            atrac3_write_quantised(w, selector, false, values);
            kraft += std::ldexp(1.0, -static_cast<int>(w.bit_count()));
        };
        if (selector == 1) {
            for (int a = -1; a <= 1; ++a)
                for (int b = -1; b <= 1; ++b) add({a, b});
        } else {
            const int hi = atrac3_writer_max_value(selector, false);
            for (int v = -hi; v <= hi; ++v) add({v});
        }
        EXPECT_DOUBLE_EQ(kraft, 1.0) << "selector " << selector;
    }
}

TEST(Atrac3WriterCodes, KnownBitPatterns) {
    struct Case {
        int selector;
        bool fixed_length;
        std::vector<int> values;
        std::string bits;
    };
    const Case cases[] = {
        {2, false, {0, 1, -1, 2, -2}, "0100101110111"},
        {1, true, {1, -2}, "0110"},
        {7, true, {-32}, "100000"},
        {7, true, {31}, "011111"},
        {3, true, {-1}, "111"},
        {1, false, {-1, -1}, "11111"},
        {7, false, {-30}, "11111111"},
        {7, false, {31}, "0010"},  // symbols 61 and 62: the 4-bit words after the 8-bit ones
        {7, false, {-31}, "0011"},
        {6, false, {0}, "000"},
        {5, false, {7, -7}, "11001101"},  // symbols 13 and 14: the 4-bit words after the 5- and 6-bit ones
    };
    for (const Case& c : cases) {
        BitWriter w;
        atrac3_write_quantised(w, c.selector, c.fixed_length, c.values);
        EXPECT_EQ(bit_string(w), c.bits) << "selector " << c.selector;
    }
}

TEST(Atrac3WriterCodes, RefusesValuesItCannotCarry) {
    BitWriter w;
    EXPECT_THROW(atrac3_write_quantised(w, 7, false, {-32}), std::invalid_argument);  // coded range is -31..31
    EXPECT_THROW(atrac3_write_quantised(w, 1, false, {-2, 0}), std::invalid_argument);
    EXPECT_THROW(atrac3_write_quantised(w, 1, true, {0}), std::invalid_argument);  // pairs only
    EXPECT_THROW(atrac3_write_quantised(w, 2, true, {4}), std::invalid_argument);
    EXPECT_THROW(atrac3_write_quantised(w, 0, true, {0}), std::invalid_argument);
}

// A spectrum whose coded subbands use one selector throughout.
Atrac3Spectrum sweep_spectrum(int last_subband, int selector, bool fixed_length) {
    Atrac3Spectrum spectrum;
    spectrum.fixed_length = fixed_length;
    for (int i = 0; i <= last_subband; ++i) {
        const int width = atrac3_writer_subband_start[i + 1] - atrac3_writer_subband_start[i];
        Atrac3Subband s;
        // Every third subband is left out, so that gaps between coded ones are covered.
        if (i % 3 != 2) {
            s.selector = selector;
            s.scale_index = (i * 7 + selector) % 64;
            s.values = value_sweep(selector, fixed_length, width, i);
        }
        spectrum.subbands.push_back(s);
    }
    return spectrum;
}

void expect_spectrum_reads_back(const Atrac3Spectrum& spectrum) {
    Atrac3SoundUnitDesc unit;
    unit.spectrum = spectrum;
    BitWriter whole;
    atrac3_write_sound_unit(whole, unit, false);
    // The spectrum follows the 6-bit identifier, 2-bit band, 3-bit gain count and 5-bit tonal count.
    const std::size_t header_bits = 6 + 2 + 3 + 5;
    Readback r(whole);
    advance_bits(r.reader, static_cast<int>(header_bits));
    std::vector<float> read(1024, 99.0f);
    const int last = atrac3_parse_spectrum(default_dsp_kernels(), r.reader, read.data());
    EXPECT_EQ(last, static_cast<int>(spectrum.subbands.size()) - 1);
    EXPECT_EQ(r.reader.bit_index, r.written_bits);
    for (std::size_t i = 0; i < ATRAC3_SUBBAND_COUNT; ++i) {
        for (int k = atrac3_writer_subband_start[i]; k < atrac3_writer_subband_start[i + 1]; ++k) {
            float expected = 0.0f;
            if (i < spectrum.subbands.size() && spectrum.subbands[i].selector != 0) {
                const Atrac3Subband& s = spectrum.subbands[i];
                expected = dequantised(s.values[static_cast<std::size_t>(k - atrac3_writer_subband_start[i])],
                                       s.selector, s.scale_index);
            }
            ASSERT_EQ(read[static_cast<std::size_t>(k)], expected) << "coefficient " << k;
        }
    }
}

TEST(Atrac3WriterSpectrum, EverySelectorAndCodeKindReadsBack) {
    prepare_decoder_tables();
    for (int selector = 1; selector <= 7; ++selector) {
        for (int fixed = 0; fixed < 2; ++fixed) {
            SCOPED_TRACE("selector " + std::to_string(selector) + " fixed " + std::to_string(fixed));
            expect_spectrum_reads_back(sweep_spectrum(31, selector, fixed != 0));
        }
    }
}

TEST(Atrac3WriterSpectrum, ShortSpectraZeroTheRest) {
    prepare_decoder_tables();
    for (int last : {0, 1, 17, 18, 30}) {
        SCOPED_TRACE("last subband " + std::to_string(last));
        expect_spectrum_reads_back(sweep_spectrum(last, 4, false));
    }
    // Subband 0 with selector 0: only the header of the spectrum is coded.
    Atrac3Spectrum empty;
    empty.subbands.resize(1);
    expect_spectrum_reads_back(empty);
}

TEST(Atrac3WriterGain, PointsReadBackPerBand) {
    Atrac3SoundUnitDesc unit;
    unit.last_coded_band = 2;
    unit.gain[0].points = {{0, 0}, {15, 1}, {4, 31}};
    unit.gain[1].points = {};
    unit.gain[2].points = {{1, 0}, {2, 1}, {3, 2}, {5, 3}, {6, 4}, {7, 5}, {8, 6}};  // seven points
    unit.gain[3].points = {{9, 9}};  // above the last coded band: not written
    unit.spectrum.subbands.resize(1);
    BitWriter w;
    atrac3_write_sound_unit(w, unit, false);
    Readback r(w);
    advance_bits(r.reader, 8);
    GainPoints bands[4] = {};
    bands[3].point_count = 5;
    ASSERT_EQ(atrac3_parse_gain_points(r.reader, bands, unit.last_coded_band), 0);
    EXPECT_EQ(r.reader.bit_index, 8u + 3 * 3 + 9 * (3 + 0 + 7));
    for (int b = 0; b < 3; ++b) {
        const auto& points = unit.gain[static_cast<std::size_t>(b)].points;
        ASSERT_EQ(bands[b].point_count, static_cast<int>(points.size())) << "band " << b;
        for (std::size_t j = 0; j < points.size(); ++j) {
            EXPECT_EQ(bands[b].level_codes[j], points[j].level_code);
            EXPECT_EQ(bands[b].location_codes[j], points[j].location_code);
        }
    }
    EXPECT_EQ(bands[3].point_count, 0);
}

Atrac3TonalComponent component(int position, int scale_index, std::vector<int> values) {
    Atrac3TonalComponent c;
    c.position = position;
    c.scale_index = scale_index;
    c.values = std::move(values);
    return c;
}

// Components as the decoder should list them: group by group, quarter by quarter.
struct ExpectedEntry {
    int position;
    std::vector<float> coefs;
};

void expect_tonal_reads_back(const Atrac3SoundUnitDesc& unit, const std::vector<ExpectedEntry>& expected) {
    prepare_decoder_tables();
    BitWriter w;
    atrac3_write_sound_unit(w, unit, false);
    Readback r(w);
    advance_bits(r.reader, 8);
    GainPoints gain[4] = {};
    ASSERT_EQ(atrac3_parse_gain_points(r.reader, gain, unit.last_coded_band), 0);
    TonalEntry entries[ATRAC3_MAX_TONAL_ENTRIES] = {};
    const int count = atrac3_parse_tonal_entries(r.reader, entries, unit.last_coded_band);
    ASSERT_EQ(count, static_cast<int>(expected.size()));
    for (int i = 0; i < count; ++i) {
        const ExpectedEntry& e = expected[static_cast<std::size_t>(i)];
        EXPECT_EQ(entries[i].position, e.position) << "component " << i;
        ASSERT_EQ(entries[i].coef_count, static_cast<int>(e.coefs.size())) << "component " << i;
        for (std::size_t k = 0; k < e.coefs.size(); ++k) EXPECT_EQ(entries[i].coefs[k], e.coefs[k]) << "component " << i;
    }
    // The spectrum follows directly.
    std::vector<float> spectrum(1024);
    EXPECT_EQ(atrac3_parse_spectrum(default_dsp_kernels(), r.reader, spectrum.data()), 0);
    EXPECT_EQ(r.reader.bit_index, r.written_bits);
}

TEST(Atrac3WriterTonal, EveryModeReadsBack) {
    for (int mode : {0, 1, 3}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        Atrac3SoundUnitDesc unit;
        unit.last_coded_band = 3;
        unit.spectrum.subbands.resize(1);
        unit.tonal.mode = mode;
        Atrac3TonalGroup a;
        a.band_flags = {true, false, true, true};
        a.coded_values = 3;
        a.selector = 5;
        // Modes 0 and 1 set the code kind of every group; in mode 3 the two groups differ.
        a.fixed_length = mode == 1;
        // Out of order on purpose: the writer sorts by quarter, keeping order within one.
        a.components = {component(700, 40, {7, -7, 0}), component(5, 20, {1, 2, 3}), component(60, 21, {-1, 0, 1}),
                        component(1023, 63, {-7})};
        Atrac3TonalGroup b;
        b.band_flags = {false, true, false, false};
        b.coded_values = 8;
        b.selector = 7;
        b.fixed_length = mode != 0;
        b.components = {component(256, 0, value_sweep(7, b.fixed_length, 8, 3))};
        unit.tonal.groups = {a, b};
        std::vector<ExpectedEntry> expected = {
            {5, {dequantised(1, 5, 20), dequantised(2, 5, 20), dequantised(3, 5, 20)}},
            {60, {dequantised(-1, 5, 21), dequantised(0, 5, 21), dequantised(1, 5, 21)}},
            {700, {dequantised(7, 5, 40), dequantised(-7, 5, 40), dequantised(0, 5, 40)}},
            {1023, {dequantised(-7, 5, 63)}},  // cut short at the end of the spectrum
            {256, {}},
        };
        for (int v : value_sweep(7, b.fixed_length, 8, 3)) expected[4].coefs.push_back(dequantised(v, 7, 0));
        expect_tonal_reads_back(unit, expected);
    }
}

TEST(Atrac3WriterTonal, SixtyFourComponentsAreTheLimit) {
    Atrac3SoundUnitDesc unit;
    unit.last_coded_band = 3;
    unit.spectrum.subbands.resize(1);
    unit.tonal.mode = 1;
    Atrac3TonalGroup g;
    g.band_flags = {true, true, true, true};
    g.coded_values = 1;
    g.selector = 2;
    std::vector<ExpectedEntry> expected;
    for (int q = 0; q < 16; ++q)
        for (int k = 0; k < 4; ++k) {
            g.components.push_back(component(64 * q + 10 * k, 15, {k - 2}));
            expected.push_back({64 * q + 10 * k, {dequantised(k - 2, 2, 15)}});
        }
    unit.tonal.groups = {g};
    expect_tonal_reads_back(unit, expected);

    // One more is written as asked, and the decoder refuses it.
    unit.tonal.groups[0].components.push_back(component(1000, 15, {0}));
    BitWriter w;
    atrac3_write_sound_unit(w, unit, false);
    Readback r(w);
    advance_bits(r.reader, 8 + 4 * 3);
    TonalEntry entries[ATRAC3_MAX_TONAL_ENTRIES] = {};
    EXPECT_EQ(atrac3_parse_tonal_entries(r.reader, entries, 3), ERROR_INVALID_DATA);
}

TEST(Atrac3WriterTonal, RefusesComponentsItCannotPlace) {
    Atrac3SoundUnitDesc unit;
    unit.spectrum.subbands.resize(1);
    Atrac3TonalGroup g;
    g.band_flags = {true, false, false, false};
    g.coded_values = 2;
    g.selector = 3;
    g.components = {component(300, 0, {0, 0})};  // band 1 is not flagged
    unit.tonal.groups = {g};
    BitWriter w;
    EXPECT_THROW(atrac3_write_sound_unit(w, unit, false), std::invalid_argument);
    unit.tonal.groups[0].components = {component(10, 0, {0})};  // two values expected
    EXPECT_THROW(atrac3_write_sound_unit(w, unit, false), std::invalid_argument);
    unit.tonal.groups[0].components.assign(8, component(10, 0, {0, 0}));  // eight in one quarter
    EXPECT_THROW(atrac3_write_sound_unit(w, unit, false), std::invalid_argument);
}

}  // namespace
