// Tone parameters: envelopes, counts, frequencies (both directions and as
// differences), levels (with channel-0 references) and phases round-trip;
// shared and swapped bands resolve as designed; the limits fail as designed.
#include <functional>
#include <utility>

#include "tests/atrac3p/parse_test_support.h"

using namespace at3dec;

namespace {

using parse_test::ParseTest;
using parse_test::silent_plan;

// Builds a band plan; by default the envelope is {0, 0, -1, 32} and frequencies run upward, and
// the tones are moved into the plan.
ToneBandPlan tone_band(std::vector<Tone> tones, ToneEnvelope envelope = {0, 0, -1, 32}, bool downwards = false) {
    ToneBandPlan band;
    band.tones = std::move(tones);
    band.envelope = envelope;
    band.downwards = downwards;
    return band;
}

// Checks one parsed band record against the band plan it should equal.
void expect_band(const ChannelUnit& unit, const ToneBandInfo& got, const ToneBandPlan& want, const std::string& where) {
    // Each envelope field is compared on its own, so a failure names exactly the field that
    // differs.
    EXPECT_EQ(got.coded.has_start, want.envelope.has_start) << where;
    EXPECT_EQ(got.coded.has_stop, want.envelope.has_stop) << where;
    EXPECT_EQ(got.coded.start, want.envelope.start) << where;
    EXPECT_EQ(got.coded.stop, want.envelope.stop) << where;
    // The count is asserted first so the loop below never indexes past `want.tones`; ASSERT here
    // returns only from this helper.
    ASSERT_EQ(got.count, static_cast<int>(want.tones.size())) << where;
    for (int j = 0; j < got.count; ++j) {
        // A band's tones form a run starting at `first` in the unit's shared tone array, so the
        // index must stay within MAX_TONES before that array is read.
        ASSERT_LT(got.first + j, MAX_TONES) << where;
        const Tone& tone = unit.waves->tone[got.first + j];
        EXPECT_EQ(tone.freq, want.tones[static_cast<size_t>(j)].freq) << where << " tone " << j;
        EXPECT_EQ(tone.level, want.tones[static_cast<size_t>(j)].level) << where << " tone " << j;
        EXPECT_EQ(tone.phase, want.tones[static_cast<size_t>(j)].phase) << where << " tone " << j;
    }
}

// What the parse delivers: channel 1 takes channel 0's shared bands, then
// swapped bands exchange their records.
void expect_tones(const ChannelUnit& unit, const UnitPlan& plan) {
    const TonePlan& p = plan.tones;
    EXPECT_EQ(unit.waves->has_tones, p.has_tones ? 1 : 0);
    // With tones off, every band count on every channel must be 0; the test body presets stale
    // counts of 5, so this checks that they are cleared.
    if (!p.has_tones) {
        for (int ch = 0; ch < plan.channels; ++ch)
            for (int i = 0; i < SUBBAND_COUNT; ++i) EXPECT_EQ(unit.coded_channel[ch].tones[i].count, 0);
        return;
    }
    EXPECT_EQ(unit.waves->band_count, p.band_count);
    for (int i = 0; i < p.band_count; ++i) {
        // A copy rather than a reference, because std::swap below exchanges the two expectations.
        ToneBandPlan want0 = p.channel[0].bands[i];
        // Mono units have no shared, swapped or inverted flags to check.
        if (plan.channels == 1) {
            expect_band(unit, unit.coded_channel[0].tones[i], want0, "band " + std::to_string(i));
            continue;
        }
        EXPECT_EQ(unit.waves->shared[i], p.shared[i]) << i;
        EXPECT_EQ(unit.waves->swapped[i], p.swapped[i]) << i;
        EXPECT_EQ(unit.waves->inverted[i], p.inverted[i]) << i;
        // A shared band expects channel 0's plan on channel 1 as well; the swap is applied only
        // after that.
        ToneBandPlan want1 = p.shared[i] ? want0 : p.channel[1].bands[i];
        if (p.swapped[i]) std::swap(want0, want1);
        expect_band(unit, unit.coded_channel[0].tones[i], want0, "channel 0 band " + std::to_string(i));
        expect_band(unit, unit.coded_channel[1].tones[i], want1, "channel 1 band " + std::to_string(i));
    }
}

// One tone round-trip case: a name, the channel count and a setup lambda that fills the tone plan.
struct ToneCase {
    const char* name;
    int channels;
    std::function<void(TonePlan&)> setup;
};

class ParseTones : public ParseTest {};

TEST_F(ParseTones, EveryModeRoundTrips) {
    const ToneCase cases[] = {
        {"no tones", 1, [](TonePlan&) {}},
        {"plain counts, upward frequencies with the narrowing rule, plain levels", 1,
         [](TonePlan& t) {
             t.has_tones = true;
             t.band_count = 3;
             // Band 1 stays empty between two coded bands; levels 0 and 63 and phase 31 reach the
             // ends of their ranges.
             t.channel[0].bands[0] = tone_band({{100, 0, 3}, {600, 63, 31}}, {1, 0, 7, 32});
             t.channel[0].bands[2] = tone_band({{700, 5, 0}, {900, 6, 1}, {1023, 7, 2}}, {0, 1, -1, 31});
         }},
        {"upward after 1023 and downward after 0", 1,
         [](TonePlan& t) {
             t.has_tones = true;
             t.band_count = 2;
             t.channel[0].bands[0] = tone_band({{1023, 1, 1}, {1022, 2, 2}});
             // Downward band: 1 then 0, then the order continues to 700 after 0.
             t.channel[0].bands[1] = tone_band({{1, 3, 3}, {0, 4, 4}, {700, 5, 5}}, {1, 1, 0, 0}, true);
         }},
        {"prefix-coded counts, downward frequencies, prefix-coded levels", 1,
         [](TonePlan& t) {
             t.has_tones = true;
             // All 16 bands are coded, but only the first and last carry tones.
             t.band_count = 16;
             t.channel[0].count_mode = 1;
             t.channel[0].level_mode = 1;
             t.channel[0].bands[0] = tone_band({{5, 20, 9}, {40, 51, 10}, {1000, 33, 11}}, {0, 0, -1, 32}, true);
             t.channel[0].bands[15] = tone_band({{512, 40, 12}});
         }},
        {"two channels: differences to channel 0 in every group", 2,
         [](TonePlan& t) {
             t.has_tones = true;
             t.band_count = 4;
             // Band 1 is shared, band 2 swapped, and bands 0 and 3 inverted.
             t.shared[1] = 1;
             t.swapped[2] = 1;
             t.inverted[0] = t.inverted[3] = 1;
             t.channel[0].bands[0] = tone_band({{100, 10, 1}, {300, 50, 2}}, {1, 1, 3, 9});
             t.channel[0].bands[1] = tone_band({{200, 11, 3}});
             t.channel[0].bands[2] = tone_band({{400, 12, 4}}, {0, 1, -1, 20});
             t.channel[1].count_mode = 2;
             t.channel[1].freq_difference = true;
             t.channel[1].level_mode = 2;
             // band 0: nearest reference (diff 4), same-position reference, then none (from 34)
             t.channel[1].bands[0] = tone_band({{104, 12, 5}, {380, 40, 6}, {420, 45, 7}}, {0, 0, -1, 32});
             // Channel 1's band 2 has no tones but its own envelope.
             t.channel[1].bands[2] = tone_band({}, {1, 1, 2, 3});
             // band 3: channel 0 has no tones there, so no reference: levels start from 34
             t.channel[1].bands[3] = tone_band({{10, 30, 8}, {20, 40, 9}});
         }},
        {"two channels: copied envelopes and counts, level references copied", 2,
         [](TonePlan& t) {
             t.has_tones = true;
             t.band_count = 2;
             t.channel[0].bands[0] = tone_band({{100, 10, 1}, {300, 50, 2}}, {1, 0, 4, 32});
             t.channel[0].bands[1] = tone_band({{500, 20, 3}}, {0, 1, -1, 7});
             // Channel 1 copies its envelopes from channel 0, so its band envelopes must equal
             // channel 0's.
             t.channel[1].envelope_copy = true;
             t.channel[1].count_mode = 3;
             t.channel[1].level_mode = 3;
             t.channel[1].bands[0] = tone_band({{104, 10, 4}, {700, 50, 5}}, {1, 0, 4, 32}, true);
             t.channel[1].bands[1] = tone_band({{600, 20, 6}}, {0, 1, -1, 7});
         }},
        {"two channels: plain channel-1 counts, level without reference is 32", 2,
         [](TonePlan& t) {
             t.has_tones = true;
             t.band_count = 1;
             t.channel[0].bands[0] = tone_band({{100, 10, 1}});
             t.channel[1].count_mode = 0;
             // Channel 0's band has one tone, so channel 1's second tone has no level reference.
             t.channel[1].level_mode = 3;
             t.channel[1].bands[0] = tone_band({{500, 10, 2}, {600, 32, 3}});
         }},
        {"count difference wraps modulo 16", 2,
         [](TonePlan& t) {
             t.has_tones = true;
             t.band_count = 1;
             t.channel[0].bands[0] = tone_band({{100, 10, 1}});
             t.channel[1].count_mode = 2;
             std::vector<Tone> tones;
             // Thirteen tones on channel 1 against channel 0's one, at frequencies 3, 53, ...,
             // 603.
             for (int j = 0; j < 13; ++j) tones.push_back({50 * j + 3, 7, j});
             t.channel[1].bands[0] = tone_band(tones);
         }},
        {"every band shared; shared and swapped bands end identical", 2,
         [](TonePlan& t) {
             t.has_tones = true;
             t.band_count = 3;
             // Channel 1's bands are left empty in the plan, since expect_tones expects channel
             // 0's bands on both channels.
             for (int i = 0; i < 3; ++i) t.shared[i] = 1;
             t.swapped[1] = 1;
             t.channel[0].bands[0] = tone_band({{100, 10, 1}});
             t.channel[0].bands[1] = tone_band({{200, 11, 2}, {900, 12, 3}}, {1, 1, 5, 6});
             t.channel[1].count_mode = 1;
             t.channel[1].level_mode = 1;
         }},
    };
    // Each case gets a one-unit silent plan and a fresh unit.
    for (const ToneCase& c : cases) {
        SCOPED_TRACE(c.name);
        UnitPlan plan = silent_plan(c.channels, 1);
        c.setup(plan.tones);
        unit = parse_test::fresh_unit();
        // Stale records from an earlier block must be cleared.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < SUBBAND_COUNT; ++i) unit->coded_channel[ch].tones[i].count = 5;
        const auto outcome = round_trip(plan);
        ASSERT_EQ(outcome.result, 0);
        EXPECT_EQ(outcome.read_bits, outcome.written_bits);
        expect_tones(*unit, plan);
    }
}

TEST_F(ParseTones, SharedBandsReadNothingPerBandOnChannelOne) {
    // All bands shared: channel 1 spends exactly its envelope-copy bit, 2 count-mode
    // bits, the frequency-mode bit and 2 level-mode bits.
    auto bits_for = [&](bool shared) {
        UnitPlan plan = silent_plan(2, 1);
        plan.tones.has_tones = true;
        plan.tones.band_count = 2;
        for (int i = 0; i < 2; ++i) plan.tones.shared[i] = shared ? 1 : 0;
        plan.tones.channel[0].bands[0] = tone_band({{100, 10, 1}});
        BitWriter out;
        std::string error;
        EXPECT_TRUE(write_channel_unit(out, plan, &error)) << error;
        unit = parse_test::fresh_unit();
        const auto outcome = parse_bits(out, 2);
        EXPECT_EQ(outcome.result, 0);
        EXPECT_EQ(outcome.read_bits, outcome.written_bits);
        return outcome.written_bits;
    };
    const long shared = bits_for(true);
    const long separate = bits_for(false);
    // Shared flags cost 2 bits (all set) instead of 1 (absent); channel 1's
    // two bands then save 2 envelope bits each and 4 count bits each.
    EXPECT_EQ(separate - shared, 2 * 2 + 2 * 4 - 1);
}

// Channel 0 fills 16 bands with 3 tones each, 48 in all, so channel 1's first tone would be the
// 49th.
TEST_F(ParseTones, TooManyTonesFailsAtTheBandThatCrossesTheLimit) {
    UnitPlan plan = silent_plan(2, 1);
    plan.tones.has_tones = true;
    plan.tones.band_count = 16;
    for (int i = 0; i < 16; ++i)
        plan.tones.channel[0].bands[i] = tone_band({{10, 1, 1}, {20, 1, 1}, {30, 1, 1}});
    plan.tones.channel[1].bands[0] = tone_band({{40, 1, 1}});
    const auto outcome = round_trip(plan);
    EXPECT_EQ(outcome.result, ERROR_INVALID_DATA);
    EXPECT_TRUE(logged("Too many tones: 49 (max. 48)!\n"));
    // The tone that crosses the limit is not counted: tone_count stays at 48.
    EXPECT_EQ(unit->waves->tone_count, 48);
}

// Exactly the limit of 48 tones parses without error.
TEST_F(ParseTones, FortyEightTonesFit) {
    UnitPlan plan = silent_plan(1, 1);
    plan.tones.has_tones = true;
    plan.tones.band_count = 16;
    for (int i = 0; i < 16; ++i)
        plan.tones.channel[0].bands[i] = tone_band({{10, 1, 1}, {20, 2, 2}, {30, 3, 3}});
    const auto outcome = round_trip(plan);
    ASSERT_EQ(outcome.result, 0);
    EXPECT_EQ(unit->waves->tone_count, 48);
    expect_tones(*unit, plan);
}

// A plan without per-tone amplitudes must end in ERROR_MISSING_FEATURE and log nothing.
TEST_F(ParseTones, ToneLevelsWithoutOwnAmplitudesAreNotSupported) {
    UnitPlan plan = silent_plan(1, 1);
    plan.tones.has_tones = true;
    plan.tones.amp_per_tone = false;
    const auto outcome = round_trip(plan);
    EXPECT_EQ(outcome.result, ERROR_MISSING_FEATURE);
    EXPECT_TRUE(log.entries().empty());
}

}  // namespace
