// The synthesis stages checked against references written here from the
// defining formulas: a direct inverse-MDCT sum with the window slopes, the
// filter bank's closed form from its prototype, tones against sin(), and the
// noise fill against its formula.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "atrac3p/atrac3p_data_tables.h"
#include "atrac3p/atrac3p_decoder.h"
#include "atrac3p/dequantise.h"
#include "atrac3p/filter_bank.h"
#include "atrac3p/subband_synthesis.h"
#include "atrac3p/tone_synthesis.h"
#include "dsp/mdct.h"
#include "tests/dsp/simd_paths.h"
#include "tools/atrac3p/atrac3p_encoder.h"
#include "dsp/kernels.h"

using namespace at3dec;

namespace {

const double kPi = 3.14159265358979323846;

// Every byte of the unit is zeroed before init_channel_unit runs, so any field the initialiser
// leaves alone starts at zero. Each test gets its own heap unit.
std::unique_ptr<ChannelUnit> fresh_unit() {
    auto unit = std::make_unique<ChannelUnit>();
    std::memset(unit.get(), 0, sizeof(ChannelUnit));
    init_channel_unit(*unit);
    return unit;
}

// Window factor of sample m (0..255) of a subband transform for a shape index.
double window_factor(int m, int shape) {
    if (m < 128) {
        if (shape & 2) {
            if (m < 32) return 0.0;
            if (m < 96) return std::sin((m - 32 + 0.5) * kPi / 128);
            return 1.0;
        }
        return std::sin((m + 0.5) * kPi / 256);
    }
    if (shape & 1) {
        if (m < 160) return 1.0;
        if (m < 224) return std::sin((63 - (m - 160) + 0.5) * kPi / 128);
        return 0.0;
    }
    return std::sin((255 - m + 0.5) * kPi / 256);
}

}  // namespace

// scale_table[i] is a mantissa cycling through 29205, 36796 and 46360, times 2^(i/3 - 20). Index
// 63 gives 29205 × 2 = 58410, and index 3 is twice index 0.
TEST(SynthesisTables, ExactValuesFromTheirDefinitions) {
    // build_window_tables fills the tables, so it runs before any value is read.
    build_window_tables();
    EXPECT_EQ(scale_table[0], 0.0278520584f);
    EXPECT_EQ(scale_table[3], 0.0557041168f);
    EXPECT_EQ(scale_table[63], 58410.0f);
    for (int i = 0; i < 64; ++i) {
        const double expected = std::ldexp(double(i % 3 == 0 ? 29205 : i % 3 == 1 ? 36796 : 46360), i / 3 - 20);
        // The mantissas fit in 16 bits and the scale is a power of two, so each value is exact in
        // float and the test uses equality, not a tolerance.
        EXPECT_EQ(double(scale_table[i]), expected) << i;  // exact in single precision
    }
    EXPECT_EQ(tone_amp[3], 1.0f);
    EXPECT_EQ(tone_amp[7], 2.0f);
    EXPECT_EQ(tone_fade[0], 0.0f);
    // tone_fade follows (1 - cos(πi/128))/2: index 32 gives (1 - cos(π/4))/2 ≈ 0.1464466, index 64
    // gives 0.5 and index 96 gives ≈ 0.8535534.
    EXPECT_NEAR(tone_fade[32], 0.1464466, 1e-7);
    EXPECT_EQ(tone_fade[64], 0.5f);
    EXPECT_NEAR(tone_fade[96], 0.8535534, 1e-7);
    EXPECT_NEAR(tone_sine[512], 1.0, 1e-7);
    for (int i = 0; i < 64; ++i) EXPECT_NEAR(sine_rise_64[i], std::sin((i + 0.5) * kPi / 128), 1e-7);
    for (int i = 0; i < 128; ++i) EXPECT_NEAR(sine_rise_128[i], std::sin((i + 0.5) * kPi / 256), 1e-7);
}

// The single-precision values are the correctly rounded ones, whatever the C
// library's single-precision functions give: the reference here rounds a
// long double result (the angles are the single-precision ones the tables use).
TEST(SynthesisTables, SinglePrecisionValuesAreCorrectlyRounded) {
    build_window_tables();
    for (int i = 0; i < 64; ++i) {
        // The angle is rounded to float first, as the tables form it, then its sine is taken in
        // long double and rounded once to float.
        const float angle = static_cast<float>((i + 0.5) * 0.02454369260617026);
        EXPECT_EQ(sine_rise_64[i], static_cast<float>(std::sin(static_cast<long double>(angle)))) << i;
    }
    for (int i = 0; i < 128; ++i) {
        const float angle = static_cast<float>((i + 0.5) * 0.01227184630308513);
        EXPECT_EQ(sine_rise_128[i], static_cast<float>(std::sin(static_cast<long double>(angle)))) << i;
    }
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(tone_amp[i], static_cast<float>(std::pow(2.0L, static_cast<long double>(i - 3) / 4))) << i;
}

// The unit synthesis as blocks run it (every subband's transform at once, then
// each window), from a fresh unit with no gain points or tones: the second half
// of each subband's windowed transform is left as the overlap for the next
// block, and the first half goes through the filter bank into the output.
// Both are checked against a direct sum with the window slopes and the filter
// bank's closed form, for every window shape in both channels.
TEST(SubbandTransform, UnitSynthesisMatchesDirectSumForEveryWindowShape) {
    int block_align = 1024;
    std::unique_ptr<Atrac3pDecoder, void (*)(Atrac3pDecoder*)> decoder(
        atrac3p_create(2, block_align, default_dsp_kernels(), Log{}),
                                                                     atrac3p_destroy);
    // A build without the ATRAC3+ decoder returns null from atrac3p_create, and the test is then
    // skipped.
    if (!decoder) GTEST_SKIP() << "this build does not decode ATRAC3+";
    auto unit = fresh_unit();
    // All 16 subbands are synthesised, so every shape is exercised in every channel.
    unit->subband_count = SUBBAND_COUNT;
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    alignas(32) float spectrum[2][SPECTRUM_SIZE];
    for (auto& row : spectrum)
        for (float& v : row) v = dist(rng);
    // The reference sums read from this copy, so no change synthesise_unit makes to spectrum can
    // reach them.
    const std::vector<std::vector<float>> original = {{spectrum[0], spectrum[0] + SPECTRUM_SIZE},
                                                      {spectrum[1], spectrum[1] + SPECTRUM_SIZE}};
    // (b + c) % 4 cycles through the four shapes four times per channel, shifted by one between
    // the channels.
    auto shape_of = [](int c, int b) { return (b + c) % 4; };  // every shape in every channel
    for (int c = 0; c < 2; ++c)
        for (int b = 0; b < SUBBAND_COUNT; ++b) {
            // Bit 0 of the shape becomes the current block's window flag, which window_factor
            // applies to the falling half. Bit 1 becomes the previous block's flag, which it
            // applies to the rising half.
            unit->coded_channel[c].window[b] = static_cast<uint8_t>(shape_of(c, b) & 1);
            unit->coded_channel[c].prev_window[b] = static_cast<uint8_t>(shape_of(c, b) >> 1);
        }
    std::vector<float> left(2048), right(2048);
    float* const output[2] = {left.data(), right.data()};
    synthesise_unit(decoder->synthesis, *unit, spectrum, output, 2);

    const std::vector<double> p = filter_bank_prototype();
    for (int c = 0; c < 2; ++c) {
        // The 384 extra entries hold the spill of late samples' responses past 2048; only the
        // first 2048 are compared.
        std::vector<double> expected_output(2048 + 384, 0.0);
        double overlap_error = 0;
        for (int b = 0; b < SUBBAND_COUNT; ++b) {
            const int shape = shape_of(c, b);
            for (int m = 0; m < 256; ++m) {
                double sum = 0;
                for (int k = 0; k < 128; ++k) {
                    // Odd subbands take their 128 coefficients in reverse order.
                    const double x = original[c][b * 128 + ((b & 1) ? 127 - k : k)];
                    // This is a direct inverse MDCT of length 256 from 128 coefficients, with the
                    // sample index offset by 64 plus one half.
                    sum += x * std::cos(2 * kPi / 256 * (m + 0.5 + 64) * (k + 0.5));
                }
                const double windowed = sum * window_factor(m, shape);
                // The second half is not output here. It must equal the overlap buffer kept for
                // the next block, and be exactly 0 wherever the window is 0.
                if (m >= 128) {
                    const float kept = unit->overlap_buf[c][b * 128 + m - 128];
                    overlap_error = std::max(overlap_error, std::fabs(windowed - kept));
                    if (window_factor(m, shape) == 0.0) {
                        EXPECT_EQ(kept, 0.0f) << "shape " << shape << " m " << m;
                    }
                    continue;
                }
                // Windowed sample m of subband b feeds 384 output samples starting at 16m. Each is
                // weighted by the prototype, the subband's cosine and 2^-10, so m = 127 reaches
                // outputs 2032 to 2415.
                for (int n = 0; n < 384; ++n)
                    expected_output[16 * m + n] +=
                        windowed * std::ldexp(1.0, -10) * p[n] * std::cos(kPi / 16 * (b + 0.5) * (n + 24.5));
            }
        }
        // The overlap check uses an absolute bound, while the output check uses a bound relative
        // to the channel's peak.
        EXPECT_LT(overlap_error, 2e-4) << "channel " << c;
        double peak = 0, output_error = 0;
        for (int s = 0; s < 2048; ++s) {
            peak = std::max(peak, std::fabs(expected_output[s]));
            output_error = std::max(output_error, std::fabs(output[c][s] - expected_output[s]));
        }
        EXPECT_LE(output_error, 1e-4 * peak) << "channel " << c << " peak " << peak;
    }
}

// The reference adds each nonzero subband sample's 384-sample response at 16 times its running
// step, across all blocks. Each block's 2048 outputs are then compared with the matching slice of
// that sum.
class FilterBankTest : public ::testing::Test {
protected:
    // Runs `blocks` blocks of the filter bank over the subband input and
    // compares with the closed form, summed over every subband sample.
    static void check(const std::vector<std::vector<float>>& input_blocks) {
        MdctPlanGuard guard;
        ASSERT_EQ(mdct_plan_init(guard.plan, 5, 1, 1.0 / 1024), 0);
        auto unit = fresh_unit();
        FilterBankHistory& history = unit->filter_bank_history[0];
        const std::vector<double> p = filter_bank_prototype();
        const int blocks = static_cast<int>(input_blocks.size());
        std::vector<double> expected(2048 * blocks + 384, 0.0);
        for (int blk = 0; blk < blocks; ++blk)
            for (int b = 0; b < 16; ++b)
                for (int i = 0; i < 128; ++i) {
                    const double x = input_blocks[blk][b * 128 + i];
                    if (x == 0) continue;
                    // Steps run on across blocks at 128 per block, so responses from one block
                    // spill into the next block's slice.
                    const int step = blk * 128 + i;
                    for (int n = 0; n < 384; ++n)
                        expected[16 * step + n] +=
                            x * std::ldexp(1.0, -10) * p[n] * std::cos(kPi / 16 * (b + 0.5) * (n + 24.5));
                }
        // The history position is checked before each call and must read 0, then 16, then 8,
        // repeating every three blocks.
        const int expected_positions[3] = {0, 16, 8};
        double peak = 0;
        for (double v : expected) peak = std::max(peak, std::fabs(v));
        for (int blk = 0; blk < blocks; ++blk) {
            EXPECT_EQ(history.position, expected_positions[blk % 3]) << "block " << blk;
            std::vector<float> output(2048);
            default_dsp_kernels().filter_bank_synthesis(guard.plan, history, filter_bank_window(),
                                                        input_blocks[blk].data(), output.data());
            double max_error = 0;
            for (int s = 0; s < 2048; ++s)
                max_error = std::max(max_error, std::fabs(output[s] - expected[2048 * blk + s]));
            // The error bound is relative to the peak over all blocks.
            EXPECT_LE(max_error, 2e-5 * peak) << "block " << blk << " peak " << peak;
        }
    }
};

TEST_F(FilterBankTest, ImpulseInEachSubbandGivesTheModulatedPrototype) {
    for (int b : {0, 1, 7, 15}) {
        // Subbands 0, 1, 7 and 15 cover both ends and both parities. Sample 120 starts its
        // response at output 1920 and ends it at 2303, inside block 1.
        std::vector<std::vector<float>> blocks(2, std::vector<float>(2048, 0.0f));
        blocks[0][b * 128 + 120] = 1000.0f;  // late in the block: the response runs into the next one
        check(blocks);
    }
}

// Three blocks take the history through all three positions.
TEST_F(FilterBankTest, RandomInputOverThreeBlocks) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> dist(-1000.0f, 1000.0f);
    std::vector<std::vector<float>> blocks(3, std::vector<float>(2048));
    for (auto& block : blocks)
        for (float& v : block) v = dist(rng);
    check(blocks);
}

TEST_F(FilterBankTest, SilenceIntoFreshHistoryIsSilent) {
    MdctPlanGuard guard;
    ASSERT_EQ(mdct_plan_init(guard.plan, 5, 1, 1.0 / 1024), 0);
    auto unit = fresh_unit();
    // The output starts at 1, so every sample must be overwritten with 0.
    std::vector<float> input(2048, 0.0f), output(2048, 1.0f);
    default_dsp_kernels().filter_bank_synthesis(guard.plan, unit->filter_bank_history[0], filter_bank_window(),
                                                input.data(), output.data());
    for (float v : output) ASSERT_EQ(v, 0.0f);
}

namespace {

// One tone of level 3 (amplitude 1) in tone band `band`, written into `waves` and `info`.
void set_tone(ToneUnitInfo& waves, ToneBandInfo& info, int freq, int phase) {
    waves.has_tones = 1;
    waves.tone[waves.tone_count] = Tone{freq, 3, phase};
    info.first = waves.tone_count;
    info.count = 1;
    waves.tone_count += 1;
}

// Sample j (0..127) of a tone at a given offset in its 256-sample span, from sin().
double tone_sample(int freq, int phase, int offset, int j) {
    const double cycles = (phase * 64.0 + (offset - 128 + j) * double(freq)) / 2048.0;
    return std::sin(2 * kPi * cycles);
}

// Neither start nor stop is flagged, so the cases that use this envelope expect the Hann fades.
ToneEnvelope absent_envelope() { return ToneEnvelope{0, 0, -1, 32}; }

}  // namespace

class ToneTest : public ::testing::Test {};

TEST_F(ToneTest, RenderOneToneMatchesSine) {
    for (int offset : {0, 128}) {
        ToneUnitInfo waves{};
        ToneBandInfo band{};
        set_tone(waves, band, 37, 5);
        float reg[128] = {};
        // With no start or stop flag and stop 64, the tone is rendered without fades, so it must
        // match sin() in both halves of the span.
        render_tones(waves, band, ToneEnvelope{0, 0, 0, 64}, false, offset, reg);
        for (int j = 0; j < 128; ++j) EXPECT_NEAR(reg[j], tone_sample(37, 5, offset, j), 2e-6) << j;
    }
    // Level 3, freq 512, phase 8, offset 0: 1, 0, -1, 0, ...
    ToneUnitInfo waves{};
    ToneBandInfo band{};
    set_tone(waves, band, 512, 8);
    float reg[128] = {};
    render_tones(waves, band, ToneEnvelope{0, 0, 0, 64}, false, 0, reg);
    EXPECT_NEAR(reg[0], 1.0, 1e-7);
    EXPECT_NEAR(reg[1], 0.0, 1e-7);
    EXPECT_NEAR(reg[2], -1.0, 1e-7);
}

// prev_effective is the previous block's resolved envelope, and its stop flag shapes the fade-out.
// prev_coded supplies the start flag for the current block's fade-in.
struct ToneCase {
    const char* name;
    bool prev_tone, cur_tone;
    ToneEnvelope prev_coded, prev_effective, cur_coded;
    int channel;
    bool inverted;
};

TEST_F(ToneTest, CrossFadesAndRampsMatchTheirDefinitions) {
    const ToneEnvelope none = absent_envelope();
    const ToneEnvelope prev_full{0, 0, 0, 64};
    const ToneCase cases[] = {
        {"both blocks, no envelope: Hann cross-fade", true, true, none, prev_full, none, 0, false},
        {"previous only, no stop: Hann fade-out", true, false, none, prev_full, none, 0, false},
        {"previous only, stop at 40: ramp at 32..35", true, false, none, ToneEnvelope{0, 1, 0, 40}, none, 0, false},
        {"current only, no start: Hann fade-in", false, true, none, prev_full, none, 0, false},
        {"current only, previous coded start 5: ramp at 20..23", false, true, ToneEnvelope{1, 0, 5, 32},
         prev_full, none, 0, false},
        {"channel 1 inverted", true, true, none, prev_full, none, 1, true},
        {"channel 0 not inverted", true, true, none, prev_full, none, 0, true},
    };
    const int b = 3;
    const int prev_freq = 100, prev_phase = 3, cur_freq = 211, cur_phase = 17;
    for (const ToneCase& tc : cases) {
        SCOPED_TRACE(tc.name);
        auto unit = fresh_unit();
        UnitChannel& ch = unit->coded_channel[tc.channel];
        ToneBandInfo& prev = ch.prev_tones[b];
        ToneBandInfo& cur = ch.tones[b];
        // The envelopes go into the previous and current band info before resolve_band_envelope
        // combines them.
        prev.coded = tc.prev_coded;
        prev.effective = tc.prev_effective;
        cur.coded = tc.cur_coded;
        // Tones are placed in the previous and current wave sets only when the case asks for them.
        if (tc.prev_tone) set_tone(*unit->prev_waves, prev, prev_freq, prev_phase);
        if (tc.cur_tone) set_tone(*unit->waves, cur, cur_freq, cur_phase);
        unit->prev_waves->inverted[b] = tc.inverted;
        unit->waves->inverted[b] = tc.inverted;

        float out[128];
        for (int i = 0; i < 128; ++i) out[i] = 0.25f;  // tones are added to what is there
        // The envelope is resolved first; synthesise_band_tones then works from the result stored
        // in cur.effective.
        resolve_band_envelope(*unit, tc.channel, b);
        synthesise_band_tones(default_dsp_kernels(), *unit, tc.channel, b, out);

        // Inversion negates only channel 1: the last case sets the flag on channel 0 and expects
        // no change.
        const double sign = (tc.inverted && tc.channel == 1) ? -1.0 : 1.0;
        for (int j = 0; j < 128; ++j) {
            // The two Hann halves add up to 1 at every j, so the cross-fade keeps a steady level.
            const double fade_in = (1 - std::cos(2 * kPi * j / 256)) / 2;
            const double fade_out = (1 - std::cos(2 * kPi * (128 + j) / 256)) / 2;
            // Previous tones are rendered at offset 128, the second half of their span, and
            // current tones at offset 0.
            double prev_part = tc.prev_tone ? tone_sample(prev_freq, prev_phase, 128, j) : 0.0;
            double cur_part = tc.cur_tone ? tone_sample(cur_freq, cur_phase, 0, j) : 0.0;
            if (tc.prev_effective.has_stop) {  // stop at 40: p = 32 in the previous tones' second half
                // The fall steps through tone_fade at 96, 64, 32 and 0 over samples 32..35, and
                // silence follows.
                const double ramp[4] = {0.8535534, 0.5, 0.1464466, 0.0};
                prev_part = j < 32 ? prev_part : j < 36 ? prev_part * ramp[j - 32] : 0.0;
            } else {
                prev_part *= fade_out;
            }
            if (tc.prev_coded.has_start) {  // effective start 5: p = 20
                // The rise mirrors the fall over samples 20..23. At 4 samples per step, start 5
                // lands at 20 and stop 40 lands at 160, which is 32 into the second half.
                const double ramp[4] = {0.0, 0.1464466, 0.5, 0.8535534};
                cur_part = j < 20 ? 0.0 : j < 24 ? cur_part * ramp[j - 20] : cur_part;
            } else {
                cur_part *= fade_in;
            }
            EXPECT_NEAR(out[j], 0.25 + sign * (prev_part + cur_part), 3e-6) << j;
        }
        // The resolved envelope is kept for the next block.
        EXPECT_EQ(cur.effective.has_start, tc.prev_coded.has_start);
        EXPECT_EQ(cur.effective.stop, 64);
    }
}

namespace {

// Fills a one-channel unit with every coded unit in subbands 0..2 carrying
// word length w_of(q) and scale index 20 + q.
void code_units(ChannelUnit& unit, int active_units) {
    unit.active_unit_count = active_units;
    unit.quant_unit_count = active_units;
    unit.coded_subband_count = unit_to_subband[active_units - 1] + 1;
    unit.subband_count = unit.coded_subband_count;
    UnitChannel& ch = unit.coded_channel[0];
    for (int q = 0; q < active_units; ++q) {
        ch.word_length[q] = q % 4 == 3 ? 0 : 1 + q % 7;
        ch.scale_index[q] = 20 + q;
    }
    // Power index 15 goes on the first five entries; the tests lower it where they want noise, and
    // with 15 their expected values carry no noise term.
    for (int i = 0; i < 5; ++i) ch.power_index[i] = 15;
}

}  // namespace

TEST(NoiseFill, MatchesFormulaWithGainHeadroom) {
    auto unit = fresh_unit();
    code_units(*unit, 16);  // subbands 0..2
    UnitChannel& ch = unit->coded_channel[0];
    ch.power_index[0] = 0;   // subband 0
    ch.power_index[1] = 4;   // subbands 1 and 2
    // Gain points in subband 1: previous block level code 2 (gain 2^4), current level code 5 (2^1).
    ch.prev_gain[1].point_count = 1;
    ch.prev_gain[1].level_codes[0] = 2;
    ch.gain[1].point_count = 1;
    ch.gain[1].level_codes[0] = 5;
    // Both rows start at 99 so unwritten samples would show; only the first row is checked, since
    // one channel is dequantised.
    std::vector<float> rows(2 * 2048, 99.0f);
    dequantise_unit(default_dsp_kernels(), *unit, reinterpret_cast<float(*)[2048]>(rows.data()), 1);

    int seed = 0;
    // The seed is the sum of the 16 scale indexes, 20 + ... + 35 = 440. Masking with 0x3FC gives
    // starts of 440, 568 and 696 for subbands 0, 1 and 2.
    for (int q = 0; q < 16; ++q) seed += 20 + q;
    const int first_unit[4] = {0, 8, 12, 16};
    // Power index 0 scales the noise by 127/32 in subband 0, and power index 4 scales it by 51/32
    // in subbands 1 and 2.
    const double gain_of_level[2] = {127.0 / 32, 51.0 / 32};
    for (int b = 0; b < 3; ++b) {
        const int noise_start = (seed + 128 * b) & 0x3FC;
        // Subband 1: h = max((6 - 5) + 6 - 2, 6 - 5) = 5.
        const double headroom = b == 1 ? 32.0 : 1.0;
        for (int q = first_unit[b]; q < first_unit[b + 1]; ++q) {
            const int w = ch.word_length[q];
            for (int k = unit_start[q]; k < unit_start[q + 1]; ++k) {
                double expected = 0.0;
                // Noise is expected only in units from 2 up with a nonzero word length. Each
                // sample is scaled by scale_table and step_table and divided by 2^w, with the
                // index into noise_samples wrapping at 1024.
                if (w > 0 && q >= 2) {
                    const double level = gain_of_level[b == 0 ? 0 : 1] / headroom;
                    expected = noise_samples[(noise_start + k - unit_start[q]) & 1023] * level *
                               scale_table[20 + q] * step_table[w] / double(1 << w);
                }
                // The tolerance is relative to the expected value, with a tiny floor for exact
                // zeros.
                ASSERT_NEAR(rows[k], expected, 1e-6 * std::fabs(expected) + 1e-30) << "unit " << q << " k " << k;
            }
        }
    }
    // Samples from unit 16 up lie above the coded units and must be zero.
    for (int k = unit_start[16]; k < 2048; ++k) ASSERT_EQ(rows[k], 0.0f);
}

TEST(Dequantise, ScalesCoefficientsAndAppliesStereoFlags) {
    auto unit = fresh_unit();
    unit->unit_kind = 1;
    code_units(*unit, 16);
    UnitChannel& ch0 = unit->coded_channel[0];
    UnitChannel& ch1 = unit->coded_channel[1];
    for (int q = 0; q < 16; ++q) {
        ch1.word_length[q] = 2;
        ch1.scale_index[q] = 10;
    }
    for (int i = 0; i < 5; ++i) ch1.power_index[i] = 15;
    // Coefficients cycle through -3..3 in channel 0 and -2..2 in channel 1 over the first 384
    // samples, the three coded subbands.
    for (int k = 0; k < 384; ++k) {
        ch0.quant_coeffs[k] = static_cast<int16_t>(k % 7 - 3);
        ch1.quant_coeffs[k] = static_cast<int16_t>(k % 5 - 2);
    }
    // Subband 1 gets both swap and sign, and subband 2 gets sign only.
    unit->swap_flags[1] = 1;
    unit->sign_flags[1] = 1;
    unit->sign_flags[2] = 1;
    std::vector<float> rows(2 * 2048);
    dequantise_unit(default_dsp_kernels(), *unit, reinterpret_cast<float(*)[2048]>(rows.data()), 2);
    // Equality is exact, so the reference groups the product as scale × step before multiplying by
    // the coefficient, and gives zero when w is 0.
    auto value = [&](const UnitChannel& ch, int k) {
        int q = 0;
        while (unit_start[q + 1] <= k) ++q;
        const int w = ch.word_length[q];
        return w == 0 ? 0.0f : ch.quant_coeffs[k] * (scale_table[ch.scale_index[q]] * step_table[w]);
    };
    for (int k = 0; k < 384; ++k) {
        const int b = k / 128;
        const float v0 = value(ch0, k), v1 = value(ch1, k);
        if (b == 0) {
            EXPECT_EQ(rows[k], v0);
            EXPECT_EQ(rows[2048 + k], v1);
        } else if (b == 1) {  // exchanged, then channel 1 negated
            EXPECT_EQ(rows[k], v1);
            EXPECT_EQ(rows[2048 + k], -v0);
        } else {
            // In subband 2 only the sign flag is set, so channel 1 is negated in place.
            EXPECT_EQ(rows[k], v0);
            EXPECT_EQ(rows[2048 + k], -v1);
        }
    }

    // Mute must win: even with power index 0 on channel 0, both rows must come out all zero.
    unit->muted = 1;
    ch0.power_index[0] = 0;
    dequantise_unit(default_dsp_kernels(), *unit, reinterpret_cast<float(*)[2048]>(rows.data()), 2);
    for (float v : rows) ASSERT_EQ(v, 0.0f);
}

TEST(NoiseFill, ReachesUnitsAboveTheActiveOnesWithTheirClearedScaleIndex) {
    // A channel-1 tail fill can leave word length 1 in units the spectrum does
    // not code; the noise fill of their subband still visits them.
    auto unit = fresh_unit();
    // Unit 9 is made silent and the active count cut to 9, so unit 10 lies above the active units
    // with word length 1 and scale index 0.
    code_units(*unit, 10);  // units 0..9: subbands 0 and 1
    UnitChannel& ch = unit->coded_channel[0];
    ch.word_length[9] = 0;
    unit->active_unit_count = 9;
    ch.word_length[10] = 1;  // above the active units, scale index 0
    ch.scale_index[10] = 0;
    ch.power_index[1] = 0;
    std::vector<float> rows(2048);
    dequantise_unit(default_dsp_kernels(), *unit, reinterpret_cast<float(*)[2048]>(rows.data()), 1);
    int seed = 0;
    // The seed sums only the active units' scale indexes, 20 + ... + 28 = 216, so subband 1 starts
    // at (216 + 128) & 0x3FC = 344.
    for (int q = 0; q < 9; ++q) seed += ch.scale_index[q];
    const int noise_start = (seed + 128) & 0x3FC;  // subband 1
    for (int j = 0; j < 32; ++j) {
        // Power index 0 gives 127/32, and w = 1 gives step_table[1] divided by 2.
        const double expected = noise_samples[(noise_start + j) & 1023] * (127.0 / 32) * scale_table[0] *
                                step_table[1] / 2.0;
        ASSERT_NEAR(rows[unit_start[10] + j], expected, 1e-6 * std::fabs(expected) + 1e-30) << j;
    }
}
