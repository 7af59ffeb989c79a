// The generated constant tables (atrac3p/code_table_pool.cpp,
// atrac3p/tone_tables.cpp) hold exactly what the table builder makes from the
// definitions now: every pool entry, every table descriptor and every tone
// value bit for bit, and the code tables name the data file they came from. A
// mismatch means the definitions or the data file changed without regenerating.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "atrac3p/atrac3p_data_tables.h"
#include "atrac3p/code_tables.h"
#include "atrac3p/tone_synthesis.h"
#include "tools/atrac3p/constant_table_builder.h"

using namespace at3dec;

namespace {

// Appended to each failure below so that the message says how to bring the committed generated
// files back in line with the builder.
const char* const kRegenerate =
    "\nthe generated tables are out of date: regenerate them from the source root with\n"
    "  <build>/bin/gen_constant_tables atrac3p\n"
    "(the tool builds with -DAT3DEC_TOOLS=ON or the tests)";

// Prints with %a, the exact hexadecimal form, so two floats that differ only in their last bit
// still print differently in a mismatch message.
std::string float_text(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%a", static_cast<double>(value));
    return text;
}

// Formats one pool entry for the first-mismatch messages below.
std::string entry_text(const VlcEntry& e) {
    return "{symbol " + std::to_string(e.symbol) + ", length " + std::to_string(e.length) + "}";
}

// The data file's fingerprint is the stated hash of its code data, computed
// here apart from the script that writes it: other code data, another value.
TEST(GeneratedTables, DataFingerprintIsTheHashOfTheCodeData) {
    // The hash is computed here, apart from the script: starting from the fixed seed, each byte is
    // xored into the hash and the hash is then multiplied, wrapping modulo 2^32.
    uint32_t hash = 0x811c9dc5u;
    auto feed = [&hash](uint8_t byte) { hash = (hash ^ byte) * 0x01000193u; };
    // Order is part of the fingerprint. Each spectrum data block goes in as its size, low byte
    // then high (a size of 300 feeds 0x2C then 0x01), followed by its bytes. Only after all the
    // blocks come tone table 6's symbols.
    for (const SpectrumCodeData& data : spectrum_code_data) {
        feed(static_cast<uint8_t>(data.size & 0xff));
        feed(static_cast<uint8_t>(data.size >> 8));
        for (int i = 0; i < data.size; ++i) feed(data.bytes[i]);
    }
    for (uint8_t symbol : tone_code_6_symbols) feed(symbol);
    EXPECT_EQ(atrac3p_code_data_fingerprint, hash);
}

// The decoder refuses to start unless these agree.
TEST(GeneratedTables, CodeTablesWereBuiltFromTheLinkedDataFile) {
    EXPECT_EQ(code_tables_data_fingerprint, atrac3p_code_data_fingerprint) << kRegenerate;
}

TEST(GeneratedTables, CodePoolMatchesTheBuilder) {
    BuiltCodeTables built;
    std::string error;
    // The builder runs fresh inside the test, so any change to the definitions shows up as a
    // difference from the committed pool.
    ASSERT_TRUE(build_code_tables(built, &error)) << error;
    ASSERT_EQ(built.pool.size(), static_cast<size_t>(CODE_ENTRY_POOL_SIZE)) << kRegenerate;
    // Every differing entry is counted but only the first is remembered, so one shifted table
    // gives one readable message plus a total.
    int mismatches = 0;
    int first = -1;
    for (int i = 0; i < CODE_ENTRY_POOL_SIZE; ++i) {
        const VlcEntry& want = built.pool[static_cast<size_t>(i)];
        const VlcEntry& have = code_entry_pool[i];
        if (want.symbol != have.symbol || want.length != have.length) {
            if (first < 0) first = i;
            ++mismatches;
        }
    }
    // With no mismatch, first stays -1 and the index falls back to 0, so the message expression
    // stays inside both pools.
    EXPECT_EQ(mismatches, 0) << "first at pool entry " << first << ": built "
                             << entry_text(built.pool[static_cast<size_t>(first < 0 ? 0 : first)]) << ", generated "
                             << entry_text(code_entry_pool[first < 0 ? 0 : first]) << kRegenerate;
}

TEST(GeneratedTables, DescriptorsMatchTheBuilder) {
    BuiltCodeTables built;
    std::string error;
    ASSERT_TRUE(build_code_tables(built, &error)) << error;
    struct Family {
        const char* name;
        const VlcTable* generated;
        const VlcTable* fresh;
        int count;
    };
    // Each family pairs the committed descriptor array with the freshly built one and the number
    // of tables both must hold.
    const Family families[] = {
        {"word_length_codes", word_length_codes, built.word_length, 4},
        {"scale_codes", scale_codes, built.scale, 8},
        {"table_index_codes", table_index_codes, built.table_index, 4},
        {"spectrum_codes", spectrum_codes, built.spectrum, SPECTRUM_CODE_ENTRIES},
        {"gain_codes", gain_codes, built.gain, 11},
        {"tone_codes", tone_codes, built.tone, 7},
    };
    int compared = 0;
    for (const Family& family : families) {
        for (int t = 0; t < family.count; ++t) {
            const VlcTable& have = family.generated[t];
            const VlcTable& want = family.fresh[t];
            const std::string name = std::string(family.name) + "[" + std::to_string(t) + "]";
            EXPECT_EQ(have.root_bits, want.root_bits) << name << kRegenerate;
            EXPECT_EQ(have.used_entries, want.used_entries) << name << kRegenerate;
            EXPECT_EQ(have.capacity_entries, want.capacity_entries) << name << kRegenerate;
            // A table the builder leaves without entries must have none in the committed file
            // either, and nothing more is compared for it.
            if (want.entries == nullptr) {
                EXPECT_EQ(have.entries, nullptr) << name << kRegenerate;
                continue;
            }
            ASSERT_NE(have.entries, nullptr) << name << kRegenerate;
            // Pointers into two different pools cannot be compared directly, so each table's start
            // is compared as its offset from its own pool's first entry.
            EXPECT_EQ(have.entries - code_entry_pool, want.entries - built.pool.data())
                << name << ": first entry" << kRegenerate;
            ++compared;
        }
    }
    EXPECT_GT(compared, 100);  // the shared spectrum entries alone have no table
}

TEST(GeneratedTables, ToneTablesMatchTheBuilderBitForBit) {
    BuiltToneTables built;
    compute_tone_tables(built);
    struct Table {
        const char* name;
        const float* generated;
        const float* fresh;
        int count;
    };
    const Table tables[] = {
        {"tone_sine", tone_sine, built.sine, 2048},
        {"tone_fade", tone_fade, built.fade, 256},
        {"tone_amp", tone_amp, built.amp, 64},
    };
    for (const Table& table : tables) {
        int mismatches = 0;
        int first = -1;
        for (int i = 0; i < table.count; ++i) {
            uint32_t have;
            uint32_t want;
            // The floats are compared as raw bit patterns. A plain float comparison would call +0
            // and -0 equal and a NaN unequal to itself, while this test requires identical bits.
            std::memcpy(&have, &table.generated[i], 4);
            std::memcpy(&want, &table.fresh[i], 4);
            if (have != want) {
                if (first < 0) first = i;
                ++mismatches;
            }
        }
        // With no mismatch, the message falls back to index 0 instead of -1.
        EXPECT_EQ(mismatches, 0) << table.name << ", first at " << first << ": built "
                                 << float_text(first < 0 ? 0.0f : table.fresh[first]) << ", generated "
                                 << float_text(first < 0 ? 0.0f : table.generated[first]) << kRegenerate;
    }
}

}  // namespace
