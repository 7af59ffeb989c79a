// The ATRAC3+ prefix-code tables: layout of the pool, the stated code
// assignments, and consistency of every spectrum entry with its parameters.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <utility>
#include <string>
#include <vector>

#include "atrac3p/code_tables.h"
#include "tools/common/bit_writer.h"

using namespace at3dec;

namespace {

struct Decoded {
    int symbol;
    int consumed;
};

// Decodes one symbol from a string of '0'/'1' (followed by zero padding).
Decoded decode(const VlcTable& table, const std::string& code) {
    BitWriter out;
    for (char c : code) out.put_bit(c == '1');
    const std::vector<uint8_t> bytes = out.bytes_padded_to(out.bytes().size() + 4);
    BitReader reader;
    init_bit_reader_bytes(reader, bytes.data(), static_cast<int32_t>(bytes.size()));
    const int symbol = read_vlc_symbol(reader, table, 1);
    return {symbol, static_cast<int>(reader.bit_index)};
}

struct CodeCase {
    const char* name;
    const VlcTable* table;
    const char* code;
    int symbol;
};

class CodeTables : public ::testing::Test {};

// Every table built, with a name for messages.
struct NamedTable {
    std::string name;
    const VlcTable* table;
};

std::vector<NamedTable> all_tables() {
    std::vector<NamedTable> list;
    auto add = [&list](const char* family, const VlcTable* tables, int count) {
        for (int t = 0; t < count; ++t)
            if (tables[t].entries != nullptr) list.push_back({family + std::to_string(t), &tables[t]});
    };
    add("word length ", word_length_codes, 4);
    add("scale ", scale_codes, 8);
    add("table index ", table_index_codes, 4);
    add("spectrum ", spectrum_codes, SPECTRUM_CODE_ENTRIES);
    add("gain ", gain_codes, 11);
    add("tone ", tone_codes, 7);
    return list;
}

// The tables share one pool: each must own its slice, with no table writing
// into another's, and the pool must hold them all.
TEST_F(CodeTables, TablesTileThePoolWithoutOverlap) {
    const VlcEntry* const base = code_entry_pool;
    std::vector<std::pair<long, NamedTable>> slices;
    for (const NamedTable& t : all_tables()) slices.push_back({static_cast<long>(t.table->entries - base), t});
    std::sort(slices.begin(), slices.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    long next = 0;
    for (const auto& [start, t] : slices) {
        EXPECT_EQ(start, next) << t.name << (start < next ? " overlaps the table before it" : " leaves a gap");
        EXPECT_EQ(t.table->capacity_entries, 1 << t.table->root_bits) << t.name;
        next = start + (1L << t.table->root_bits);
    }
    EXPECT_EQ(next, CODE_ENTRY_POOL_SIZE) << "the tables do not end where the pool does";
}

// Each table resolves every code in one lookup: a code of L bits fills the
// aligned run of slots that start with those bits, every slot of the run the
// same, and no slot holds a sub-table marker. Slots that disagree would decode
// the same bits two ways; a symbol with two codes would mean a misplaced code.
TEST_F(CodeTables, EveryCodeFillsExactlyTheSlotsItPrefixes) {
    for (const NamedTable& t : all_tables()) {
        const VlcTable& table = *t.table;
        const int root = table.root_bits;
        std::set<int> symbols;
        int codes = 0;
        for (int i = 0; i < (1 << root);) {
            const VlcEntry& head = table.entries[i];
            if (head.length == 0) {
                ++i;
                continue;
            }
            ASSERT_TRUE(head.length > 0 && head.length <= root) << t.name << " slot " << i;
            const int run = 1 << (root - head.length);
            ASSERT_EQ(i % run, 0) << t.name << ": a code starts inside another's slots at " << i;
            for (int j = i; j < i + run; ++j) {
                ASSERT_EQ(table.entries[j].length, head.length) << t.name << " slot " << j;
                ASSERT_EQ(table.entries[j].symbol, head.symbol) << t.name << " slot " << j;
            }
            EXPECT_TRUE(symbols.insert(head.symbol).second) << t.name << ": symbol " << head.symbol << " twice";
            ++codes;
            i += run;
        }
        EXPECT_GE(codes, 2) << t.name;
    }
}

TEST_F(CodeTables, StatedCodeAssignments) {
    const CodeCase cases[] = {
        {"word length 0, symbol 0", &word_length_codes[0], "0", 0},
        {"word length 0, symbol 1", &word_length_codes[0], "10", 1},
        {"word length 0, symbol 7", &word_length_codes[0], "11", 7},
        {"word length 2, symbol 0", &word_length_codes[2], "0", 0},
        {"word length 2, symbol 1", &word_length_codes[2], "100", 1},
        {"word length 2, symbol 7", &word_length_codes[2], "101", 7},
        {"word length 2, symbol 2", &word_length_codes[2], "1100", 2},
        {"word length 2, symbol 5", &word_length_codes[2], "1101", 5},
        {"word length 2, symbol 6", &word_length_codes[2], "1110", 6},
        {"word length 2, symbol 3", &word_length_codes[2], "11110", 3},
        {"word length 2, symbol 4", &word_length_codes[2], "11111", 4},
        // Scale table 0: lengths 2, 3 (symbols 1, 61..63), 4 (2, 60), 8, then 9.
        {"scale 0, symbol 0", &scale_codes[0], "00", 0},
        {"scale 0, symbol 61", &scale_codes[0], "011", 61},
        {"scale 0, symbol 60", &scale_codes[0], "1101", 60},
        {"scale 0, symbol 3", &scale_codes[0], "11100000", 3},
        {"scale 0, symbol 7", &scale_codes[0], "111001110", 7},
        {"scale 0, symbol 56", &scale_codes[0], "111111111", 56},
        {"scale 4, symbol 15", &scale_codes[4], "101", 15},
        {"scale 4, symbol 3", &scale_codes[4], "111000", 3},
        {"table index 0, symbol 3", &table_index_codes[0], "111", 3},
        {"table index 3, symbol 0", &table_index_codes[3], "0", 0},
        // Zero counts still double the code value.
        {"gain 2, first code", &gain_codes[2], "0", 7},
        {"gain 2, second code", &gain_codes[2], "100", 5},
        {"gain 1, third code", &gain_codes[1], "110", 7},
        // Spectrum entry 3: 2-bit codes give 1 and 2, 3-bit codes 0, 3, 4, 5.
        {"entry 3, 00", &spectrum_codes[3], "00", 1},
        {"entry 3, 01", &spectrum_codes[3], "01", 2},
        {"entry 3, 100", &spectrum_codes[3], "100", 0},
        {"entry 3, 111", &spectrum_codes[3], "111", 5},
        // Entry 17: counts 3, 1, 2 from length 2, symbols in code order.
        {"entry 17, 10", &spectrum_codes[17], "10", 2},
        {"entry 17, 110", &spectrum_codes[17], "110", 3},
        {"entry 17, 1111", &spectrum_codes[17], "1111", 5},
        // Entry 21: lengths 1..6, counts 1, 0, 3, 1, 0, 4.
        {"entry 21, 0", &spectrum_codes[21], "0", 0},
        {"entry 21, 100", &spectrum_codes[21], "100", 4},
        {"entry 21, 101", &spectrum_codes[21], "101", 12},
        {"entry 21, 1110", &spectrum_codes[21], "1110", 3},
        {"entry 21, 111100", &spectrum_codes[21], "111100", 5},
        {"entry 21, 111111", &spectrum_codes[21], "111111", 15},
        // Entry 49: lengths 1..3, counts 1, 1, 2.
        {"entry 49, 110", &spectrum_codes[49], "110", 2},
        {"entry 49, 111", &spectrum_codes[49], "111", 3},
        // Tone table 6 begins 0, 1, 255, 2, 254, 3 (lengths 1, 4, 4, 5, 5, 7).
        {"tone 6, first", &tone_codes[6], "0", 0},
        {"tone 6, 1001", &tone_codes[6], "1001", 255},
        {"tone 6, 10101", &tone_codes[6], "10101", 254},
        {"tone 6, 1011000", &tone_codes[6], "1011000", 3},
    };
    for (const CodeCase& c : cases) {
        const Decoded got = decode(*c.table, c.code);
        EXPECT_EQ(got.symbol, c.symbol) << c.name;
        EXPECT_EQ(got.consumed, static_cast<int>(std::string(c.code).size())) << c.name;
    }
}

// Every spectrum entry with its own code has the stated number of codes and
// longest length; every symbol unpacks within the entry's value range; shared
// entries point at an entry with a code of its own.
TEST_F(CodeTables, SpectrumEntriesMatchTheirParameters) {
    int own = 0;
    for (int e = 0; e < SPECTRUM_CODE_ENTRIES; ++e) {
        const SpectrumCodebook& book = spectrum_books[e];
        const int group_values = book.group_size * book.values_per_symbol;
        EXPECT_EQ(16 % group_values, 0) << "entry " << e;
        if (book.shared_with >= 0) {
            EXPECT_LT(book.shared_with, SPECTRUM_CODE_ENTRIES) << "entry " << e;
            EXPECT_EQ(spectrum_books[book.shared_with].shared_with, -1) << "entry " << e;
            EXPECT_EQ(spectrum_codes[e].entries, nullptr) << "entry " << e;
            continue;
        }
        ++own;
        const VlcTable& table = spectrum_codes[e];
        ASSERT_NE(table.entries, nullptr) << "entry " << e;
        EXPECT_EQ(table.root_bits, book.code_bits) << "entry " << e;
        EXPECT_EQ(table.used_entries, 1 << book.code_bits) << "entry " << e;
        std::set<int> symbols;
        for (int i = 0; i < (1 << table.root_bits); ++i)
            if (table.entries[i].length > 0) symbols.insert(table.entries[i].symbol);
        EXPECT_EQ(static_cast<int>(symbols.size()), book.code_count) << "entry " << e;
        const int symbol_bits = book.values_per_symbol * book.value_bits;
        EXPECT_LT(*symbols.rbegin(), 1 << symbol_bits) << "entry " << e;
    }
    EXPECT_EQ(own, 87);
}

TEST_F(CodeTables, SharedEntryReadsItsPartnersCode) {
    // Entry 70 (set 1, table 2, w = 1) decodes with entry 28's code but groups by 4.
    EXPECT_EQ(spectrum_books[70].shared_with, 28);
    EXPECT_EQ(&spectrum_code_for(70), &spectrum_codes[28]);
    EXPECT_EQ(spectrum_books[70].group_size, 4);
    EXPECT_EQ(spectrum_books[28].group_size, 1);
}

}  // namespace
