// Window shapes and gain-control data: every count, level and location mode
// round-trips on both channels; band repetition and the location checks
// behave as designed.
#include <functional>
#include <initializer_list>

#include "tests/atrac3p/parse_test_support.h"

using namespace at3dec;

namespace {

using parse_test::ParseTest;
using parse_test::silent_plan;

// point_count is taken from the levels list alone, and locations are copied in order, so callers
// pass two lists of equal length; band({}, {}) is a band with no points.
GainPoints band(std::initializer_list<int> levels, std::initializer_list<int> locations) {
    GainPoints points{};
    points.point_count = static_cast<int32_t>(levels.size());
    int i = 0;
    for (int v : levels) points.level_codes[i++] = v;
    i = 0;
    for (int v : locations) points.location_codes[i++] = v;
    return points;
}

struct GainCase {
    const char* name;
    int channels;
    // Applied to a silent plan before encoding, to switch on the gain data the case exercises.
    std::function<void(UnitPlan&)> setup;
};

// The gain data the parse should deliver for one channel: the coded bands,
// the last one repeated up to the band count, the rest empty.
void expect_gain(const UnitChannel& got, const ChannelPlan& plan, int ch) {
    // For example, with gain present, coded_bands 3 and band_count 8: subbands 0 to 2 expect their
    // own planned points, 3 to 7 expect copies of subband 2, and 8 onward expect empty points.
    // With gain absent, the count is 0 and every subband is empty.
    const GainPlan& p = plan.gain_plan;
    EXPECT_EQ(got.gain_band_count, p.present ? p.band_count : 0) << "channel " << ch;
    for (int s = 0; s < SUBBAND_COUNT; ++s) {
        GainPoints expected{};
        if (p.present && s < p.coded_bands) expected = plan.gain[s];
        if (p.present && s >= p.coded_bands && s < p.band_count) expected = plan.gain[p.coded_bands - 1];
        // ASSERT rather than EXPECT, so a wrong count stops the check before the point loops
        // compare entries that should not exist.
        ASSERT_EQ(got.gain[s].point_count, expected.point_count) << "channel " << ch << " subband " << s;
        for (int i = 0; i < expected.point_count; ++i) {
            EXPECT_EQ(got.gain[s].level_codes[i], expected.level_codes[i]) << "ch " << ch << " sb " << s << " pt " << i;
            EXPECT_EQ(got.gain[s].location_codes[i], expected.location_codes[i])
                << "ch " << ch << " sb " << s << " pt " << i;
        }
    }
}

class ParseGain : public ParseTest {};

TEST_F(ParseGain, EveryModeRoundTripsOnBothChannels) {
    const GainCase cases[] = {
        {"plain fields; 3 coded bands repeated up to 8", 1,
         [](UnitPlan& p) {
             GainPlan& g = p.channel[0].gain_plan;
             g.present = true;
             g.coded_bands = 3;
             g.band_count = 8;
             p.channel[0].gain[0] = band({3, 9}, {4, 20});
             // An empty band between two non-empty ones checks that a zero count is carried
             // through.
             p.channel[0].gain[1] = band({}, {});
             // Levels 0 and 15 and locations 0 and 31 are the extremes the failure tests below
             // show are still accepted.
             p.channel[0].gain[2] = band({0, 15, 7, 1}, {0, 16, 20, 31});
         }},
        {"prefix-coded counts, level runs and location runs", 1,
         [](UnitPlan& p) {
             GainPlan& g = p.channel[0].gain_plan;
             g = {true, 2, 2, 1, 1, 1};
             p.channel[0].gain[0] = band({5, 8, 2}, {3, 10, 12});
             p.channel[0].gain[1] = band({15}, {0});
         }},
        {"channel 0 coded relative to the previous subband", 1,
         [](UnitPlan& p) {
             GainPlan& g = p.channel[0].gain_plan;
             g = {true, 3, 3, 2, 2, 2};
             p.channel[0].gain[0] = band({4, 6}, {2, 9});
             p.channel[0].gain[1] = band({5, 3, 10}, {4, 8, 20});
             p.channel[0].gain[2] = band({7}, {6});
         }},
        {"channel 0 base-and-offset fields; fewer bands than coded", 1,
         [](UnitPlan& p) {
             GainPlan& g = p.channel[0].gain_plan;
             g = {true, 2, 1, 3, 3, 3, 1, 2, 2, 4, 1, 3};
             p.channel[0].gain[0] = band({4, 7}, {4, 7});
             p.channel[0].gain[1] = band({5, 5, 6}, {3, 6, 8});
         }},
        {"channel 1 relative to channel 0 (count deltas, level deltas, mode-1 locations)", 2,
         [](UnitPlan& p) {
             p.channel[0].gain_plan = {true, 2, 2, 0, 0, 0};
             p.channel[0].gain[0] = band({5, 9}, {4, 12});
             p.channel[0].gain[1] = band({3}, {10});
             p.channel[1].gain_plan = {true, 2, 2, 2, 1, 1};
             p.channel[1].gain[0] = band({6, 10, 2}, {5, 12, 20});
             p.channel[1].gain[1] = band({3, 8}, {9, 14});
         }},
        {"channel 1 copies counts of repeated subbands; per-band level and location choice", 2,
         [](UnitPlan& p) {
             p.channel[0].gain_plan = {true, 2, 4, 0, 0, 0};
             p.channel[0].gain[0] = band({2}, {5});
             p.channel[0].gain[1] = band({4, 6}, {3, 17});
             p.channel[1].gain_plan = {true, 4, 4, 3, 2, 2};
             p.channel[1].gain[0] = band({2}, {5});
             p.channel[1].gain[1] = band({9, 1}, {7, 20});
             p.channel[1].gain[2] = band({4, 6}, {3, 17});
             p.channel[1].gain[3] = band({4, 6}, {0, 31});
         }},
        {"channel 1 copies levels and channel 0's locations, plain location beyond them", 2,
         [](UnitPlan& p) {
             p.channel[0].gain_plan = {true, 1, 1, 0, 0, 0};
             p.channel[0].gain[0] = band({1, 2}, {8, 9});
             p.channel[1].gain_plan = {true, 1, 1, 0, 3, 3};
             // Channel 1 repeats channel 0's two points and adds a third at 25, past the last
             // location it could take from channel 0.
             p.channel[1].gain[0] = band({1, 2, 7}, {8, 9, 25});
         }},
        {"channel 1 carries gain data while channel 0 has none", 2,
         [](UnitPlan& p) {
             // Channel 0 keeps the silent plan's gain data, so channel 1 is coded without any gain
             // points from channel 0.
             p.channel[1].gain_plan = {true, 1, 16, 1, 1, 1};
             p.channel[1].gain[0] = band({6, 6}, {1, 2});
         }},
    };
    for (const GainCase& c : cases) {
        SCOPED_TRACE(c.name);
        UnitPlan plan = silent_plan(c.channels, 1);
        c.setup(plan);
        // A fresh unit for each case, so values left by the previous case cannot satisfy this
        // one's checks.
        unit = parse_test::fresh_unit();
        const auto outcome = round_trip(plan);
        ASSERT_EQ(outcome.result, 0);
        // Equal bit counts show the parse consumed exactly the bits the writer produced, no more
        // and no fewer.
        EXPECT_EQ(outcome.read_bits, outcome.written_bits);
        for (int ch = 0; ch < c.channels; ++ch) expect_gain(unit->coded_channel[ch], plan.channel[ch], ch);
    }
}

TEST_F(ParseGain, InvalidLocationsFailWithTheirMessage) {
    struct Case {
        const char* name;
        int channels;
        GainPoints points;
        const char* message;
    };
    // Locations must strictly increase and stay below 32, so after 31 nothing can follow. Each
    // message names the channel, subband, point index and offending value; for example, {3, 5, 4}
    // fails at point 2 with value 4.
    const Case cases[] = {
        {"not increasing", 1, band({1, 1}, {10, 10}), "Invalid gain location: ch=0, sb=0, pos=1, val=10\n"},
        {"a plain location after 28 reaching 32", 1, band({1, 1}, {28, 32}),
         "Invalid gain location: ch=0, sb=0, pos=1, val=32\n"},
        {"after 31 the next location is 31 again", 1, band({1, 1}, {31, 31}),
         "Invalid gain location: ch=0, sb=0, pos=1, val=31\n"},
        {"on channel 1", 2, band({1, 1, 1}, {3, 5, 4}), "Invalid gain location: ch=1, sb=0, pos=2, val=4\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared so that `logged` can only find a message written by this case.
        log.clear();
        unit = parse_test::fresh_unit();
        UnitPlan plan = silent_plan(c.channels, 1);
        // The bad points go on the last channel: channel 0 for mono, channel 1 for stereo.
        ChannelPlan& target = plan.channel[c.channels - 1];
        target.gain_plan = {true, 1, 1, 0, 0, 0};
        target.gain[0] = c.points;
        const auto outcome = round_trip(plan);
        EXPECT_EQ(outcome.result, ERROR_INVALID_DATA);
        EXPECT_TRUE(logged(c.message));
    }
}

// The bits are written by hand so that a base plus an offset goes past its range: 7 + 1 points, or
// level 15 + 1. The parse must fail with ERROR_INVALID_DATA while logging nothing, unlike the
// location errors above.
TEST_F(ParseGain, BaseAndOffsetValuesOutOfRangeFailWithoutAMessage) {
    struct Case {
        const char* name;
        std::function<void(BitWriter&)> gain_bits;
    };
    const Case cases[] = {
        {"point count 7 + 1",
         [](BitWriter& w) {
             w.put_bits(3, 2);  // count mode 3
             w.put_bits(2, 2);  // width 2
             w.put_bits(7, 3);  // base 7
             w.put_bits(1, 2);  // offset 1
         }},
        {"level 15 + 1",
         [](BitWriter& w) {
             w.put_bits(0, 2);  // count mode 0
             w.put_bits(1, 3);  // one point
             w.put_bits(3, 2);  // level mode 3
             w.put_bits(1, 2);  // width 1
             w.put_bits(15, 4);
             w.put_bits(1, 1);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        unit = parse_test::fresh_unit();
        // The fixed prefix codes one silent mono unit up to the gain band count; each case then
        // appends the fields that overflow.
        BitWriter w;
        w.put_bits(0, 5);  // one quantisation unit
        w.put_bits(0, 1);
        w.put_bits(0, 2);  // word lengths mode 0
        w.put_bits(0, 3);  // silent
        w.put_bits(0, 1);  // no window flags
        w.put_bits(1, 1);  // gain present
        w.put_bits(0, 4);  // one coded band
        w.put_bits(0, 1);
        c.gain_bits(w);
        const auto outcome = parse_bits(w, 1);
        EXPECT_EQ(outcome.result, ERROR_INVALID_DATA);
        EXPECT_TRUE(log.entries().empty());
    }
}

// Window flags are read only for the coded subbands, 12 here; entries from subband 12 upward must
// keep whatever the unit held before.
TEST_F(ParseGain, WindowFlagsCoverTheCodedSubbandsOnly) {
    struct Case {
        const char* name;
        uint8_t flags[SUBBAND_COUNT];
    };
    const Case cases[] = {
        {"absent", {0}},
        {"all set", {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {"one bit per subband", {1, 0, 0, 1, 1, 0, 1, 0, 0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        unit = parse_test::fresh_unit();
        // Old values above the coded subbands must survive.
        for (int s = 0; s < SUBBAND_COUNT; ++s) unit->coded_channel[0].window[s] = 1;
        UnitPlan plan = silent_plan(1, 28);  // unit 27 lies in subband 11: 12 subbands
        for (int s = 0; s < SUBBAND_COUNT; ++s) plan.channel[0].window[s] = c.flags[s];
        const auto outcome = round_trip(plan);
        ASSERT_EQ(outcome.result, 0);
        EXPECT_EQ(outcome.read_bits, outcome.written_bits);
        // The subband count of 12 is what bounds how many flags are read.
        EXPECT_EQ(unit->subband_count, 12);
        for (int s = 0; s < 12; ++s) EXPECT_EQ(unit->coded_channel[0].window[s], c.flags[s]) << s;
        for (int s = 12; s < SUBBAND_COUNT; ++s) EXPECT_EQ(unit->coded_channel[0].window[s], 1) << s;
    }
}

}  // namespace
