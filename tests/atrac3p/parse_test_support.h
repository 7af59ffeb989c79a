// Shared fixture of the channel-unit parse tests: writes a plan with our unit
// writer, parses it back into a fresh unit and captures the log.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "atrac3p/channel_unit.h"
#include "atrac3p/code_tables.h"
#include "atrac3p/parse_common.h"
#include "atrac3p/parse_steps.h"
#include "core/log.h"
#include "tests/core/log_capture.h"
#include "tools/atrac3p/unit_writer.h"

using namespace at3dec;

namespace parse_test {

struct UnitDeleter {
    void operator()(ChannelUnit* unit) const { delete unit; }
};
using UnitPtr = std::unique_ptr<ChannelUnit, UnitDeleter>;

inline UnitPtr fresh_unit() {
    UnitPtr unit(new ChannelUnit{});
    init_channel_unit(*unit);
    return unit;
}

// Hand-written bits that the parse must reject with ERROR_INVALID_DATA and a message.
struct InvalidBitsCase {
    const char* name;
    std::function<void(BitWriter&)> bits;
    const char* message;
};

struct ParseOutcome {
    int result = 0;
    long written_bits = 0;
    long read_bits = 0;
};

class ParseTest : public ::testing::Test {
protected:
    void SetUp() override { unit = fresh_unit(); }

    // Writes the plan (the writer must accept it) and parses it into `unit`.
    ParseOutcome round_trip(const UnitPlan& plan) {
        BitWriter out;
        std::string error;
        EXPECT_TRUE(write_channel_unit(out, plan, &error)) << error;
        return parse_bits(out, plan.channels);
    }

    ParseOutcome parse_bits(const BitWriter& out, int channels) {
        bytes = out.bytes();
        BitReader reader;
        init_bit_reader_bytes(reader, bytes.data(), static_cast<int32_t>(bytes.size()));
        ParseOutcome outcome;
        outcome.written_bits = static_cast<long>(out.bit_count());
        unit->unit_kind = channels - 1;
        outcome.result = parse_channel_unit(log.log(), reader, *unit, channels);
        outcome.read_bits = static_cast<long>(reader.bit_index);
        return outcome;
    }

    // Parses each case into a fresh one-channel unit: it must fail with its
    // message (and, if `only_that_message`, log nothing else).
    template <std::size_t N>
    void expect_each_rejected(const InvalidBitsCase (&cases)[N], bool only_that_message) {
        for (const InvalidBitsCase& c : cases) {
            SCOPED_TRACE(c.name);
            log.clear();
            unit = fresh_unit();
            BitWriter out;
            c.bits(out);
            const ParseOutcome outcome = parse_bits(out, 1);
            EXPECT_EQ(outcome.result, ERROR_INVALID_DATA);
            EXPECT_TRUE(logged(c.message));
            if (only_that_message) {
                EXPECT_EQ(log.entries().size(), 1u);
            }
        }
    }

    bool logged(const std::string& text) const { return log.contains(text); }

    LogCapture log;  // the log of each test alone
    UnitPtr unit;
    std::vector<uint8_t> bytes;
};

// A named round-trip case: a plan of `channels` channels and `units`
// quantisation units, given its values by `setup`.
struct PlanCase {
    const char* name;
    int channels;
    int units;
    std::function<void(UnitPlan&)> setup;
};

// Writes the values, in order, from out[0] on.
inline void set_values(int32_t* out, std::initializer_list<int> values) {
    int i = 0;
    for (int v : values) out[i++] = v;
}

// A plan of `channels` channels and `units` quantisation units, all silent.
inline UnitPlan silent_plan(int channels, int units) {
    UnitPlan plan;
    plan.channels = channels;
    plan.quant_unit_count = units;
    return plan;
}

}  // namespace parse_test
