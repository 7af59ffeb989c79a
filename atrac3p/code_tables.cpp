// ATRAC3+ prefix-code tables: definitions and the build into one static pool.
#include "atrac3p/code_tables.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "atrac3p/atrac3p_data_tables.h"
#include "atrac3p/channel_unit.h"

namespace at3dec {

VlcTable word_length_codes[4];
VlcTable scale_codes[8];
VlcTable table_index_codes[4];
VlcTable spectrum_codes[SPECTRUM_CODE_ENTRIES];
VlcTable gain_codes[11];
VlcTable tone_codes[7];

namespace {

VlcEntry code_entry_pool[CODE_ENTRY_POOL_SIZE];

constexpr int WORD_LENGTH_POOL_START = 0;
constexpr int SCALE_POOL_START = 76;
constexpr int TABLE_INDEX_POOL_START = 2508;
constexpr int COMPACT_POOL_START = 2564;

// Code lengths per symbol (0: no code) of the tables defined that way.
constexpr uint8_t word_length_code_lengths[4][8] = {
    {1, 2, 0, 0, 0, 0, 0, 2},
    {1, 3, 3, 0, 0, 0, 3, 3},
    {1, 3, 4, 5, 5, 4, 4, 3},
    {1, 3, 4, 4, 5, 5, 4, 3},
};
constexpr int word_length_root_bits[4] = {2, 3, 5, 5};

constexpr uint8_t table_index_code_lengths[4][8] = {
    {1, 2, 3, 3, 0, 0, 0, 0},
    {2, 3, 3, 3, 3, 3, 4, 4},
    {2, 3, 3, 3, 4, 4, 3, 3},
    {1, 3, 4, 4, 4, 4, 4, 4},
};
constexpr int table_index_root_bits[4] = {3, 4, 4, 4};

// Scale-index code lengths as runs: (first symbol, length), each run lasting
// up to the next run's first symbol.
struct LengthRun {
    uint8_t first_symbol;
    uint8_t length;
};
constexpr LengthRun scale_length_runs_0[] = {{0, 2}, {1, 3}, {2, 4}, {3, 8}, {7, 9}, {57, 8}, {60, 4}, {61, 3}};
constexpr LengthRun scale_length_runs_1[] = {{0, 2}, {1, 3}, {3, 4}, {4, 8}, {7, 9}, {57, 8}, {61, 4}, {62, 3}};
constexpr LengthRun scale_length_runs_2[] = {{0, 1}, {1, 3}, {2, 5}, {4, 7}, {5, 9}, {59, 8}, {60, 7}, {61, 5}, {63, 3}};
constexpr LengthRun scale_length_runs_3[] = {{0, 2}, {1, 3}, {3, 5}, {5, 7}, {6, 9}, {58, 7}, {60, 5}, {62, 3}};
struct LengthRunList {
    const LengthRun* runs;
    int count;
};
constexpr LengthRunList scale_length_runs[4] = {
    {scale_length_runs_0, 8}, {scale_length_runs_1, 8}, {scale_length_runs_2, 9}, {scale_length_runs_3, 8}};
constexpr uint8_t scale_small_code_lengths[4][16] = {
    {2, 3, 4, 6, 6, 6, 6, 6, 0, 6, 6, 6, 4, 3, 3, 3},
    {2, 3, 3, 4, 6, 6, 6, 6, 0, 6, 6, 6, 6, 4, 3, 3},
    {1, 3, 4, 5, 7, 7, 7, 7, 0, 7, 7, 7, 7, 5, 4, 3},
    {2, 3, 3, 4, 5, 6, 7, 7, 0, 7, 7, 6, 5, 4, 3, 3},
};
constexpr int scale_root_bits[8] = {9, 9, 9, 9, 6, 6, 7, 7};

// Gain-data codes.
constexpr uint8_t gain_counts_0[] = {1, 1, 1, 1, 1, 1, 2};
constexpr uint8_t gain_counts_1[] = {1, 1, 1, 1, 1, 1, 2};
constexpr uint8_t gain_symbols_1[] = {0, 1, 7, 2, 6, 3, 4, 5};
constexpr uint8_t gain_counts_2[] = {1, 0, 2, 2, 1, 2, 8};
constexpr uint8_t gain_symbols_2[] = {7, 5, 8, 6, 9, 4, 10, 11, 0, 1, 2, 3, 12, 13, 14, 15};
constexpr uint8_t gain_counts_3[] = {1, 1, 1, 1, 1, 0, 2, 0, 8};
constexpr uint8_t gain_symbols_3[] = {15, 14, 1, 13, 2, 3, 12, 4, 5, 6, 7, 8, 9, 10, 11};
constexpr uint8_t gain_counts_4[] = {1, 0, 3, 1, 1, 0, 2, 0, 8};
constexpr uint8_t gain_symbols_4[] = {0, 1, 14, 15, 2, 13, 3, 12, 4, 5, 6, 7, 8, 9, 10, 11};
constexpr uint8_t gain_counts_5[] = {1, 1, 1, 1, 1, 0, 1, 2, 8};
constexpr uint8_t gain_symbols_5[] = {0, 1, 15, 14, 2, 13, 3, 12, 4, 5, 6, 7, 8, 9, 10, 11};
constexpr uint8_t gain_counts_6[] = {1, 0, 2, 11, 18};
constexpr uint8_t gain_symbols_6[] = {0,  1,  31, 2,  3,  4,  5,  6,  7,  26, 27, 28, 29, 30, 8,  9,
                                      10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25};
constexpr uint8_t gain_counts_7[] = {1, 2, 4, 4, 4, 0, 16};
constexpr uint8_t gain_symbols_7[] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                                      17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31};
constexpr uint8_t gain_counts_8[] = {3, 23, 6};
constexpr uint8_t gain_symbols_8[] = {0,  28, 29, 1,  2,  3,  4,  11, 12, 13, 14, 15, 16, 17, 18, 19,
                                      20, 21, 22, 23, 24, 25, 26, 27, 30, 31, 5,  6,  7,  8,  9,  10};
constexpr uint8_t gain_counts_9[] = {5, 3, 2, 3, 2, 16};
constexpr uint8_t gain_symbols_9[] = {2,  3,  4,  5,  6,  1,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                                      17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31};
constexpr uint8_t gain_counts_10[] = {1, 0, 0, 3, 2, 6, 20};
constexpr uint8_t gain_symbols_10[] = {0,  1,  2,  31, 3,  4,  5,  6,  7,  8,  29, 30, 9,  10, 11, 12,
                                       13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28};
constexpr CanonicalCodeSpec gain_code_descriptions[11] = {
    {1, 7, gain_counts_0, nullptr},         {1, 7, gain_counts_1, gain_symbols_1},
    {1, 7, gain_counts_2, gain_symbols_2},  {1, 9, gain_counts_3, gain_symbols_3},
    {1, 9, gain_counts_4, gain_symbols_4},  {1, 9, gain_counts_5, gain_symbols_5},
    {2, 6, gain_counts_6, gain_symbols_6},  {2, 8, gain_counts_7, gain_symbols_7},
    {4, 6, gain_counts_8, gain_symbols_8},  {3, 8, gain_counts_9, gain_symbols_9},
    {1, 7, gain_counts_10, gain_symbols_10},
};

// Tone-parameter codes; the frequency-difference symbols are long data.
constexpr uint8_t tone_counts_0[] = {1, 0, 1, 2, 4, 8};
constexpr uint8_t tone_counts_1[] = {1, 1, 1, 1, 1, 1, 2};
constexpr uint8_t tone_counts_2[] = {1, 1, 1, 1, 0, 4};
constexpr uint8_t tone_symbols_2[] = {0, 1, 7, 2, 3, 4, 5, 6};
constexpr uint8_t tone_counts_3[] = {10, 8, 6, 0, 8};
constexpr uint8_t tone_symbols_3[] = {8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 5, 6, 7, 18, 19, 20,
                                      21, 22, 4,  23, 24, 25, 26, 27, 0,  1,  2, 3, 28, 29, 30, 31};
constexpr uint8_t tone_counts_4[] = {11, 5, 6, 6, 4};
constexpr uint8_t tone_symbols_4[] = {18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 14, 15, 16, 17, 29,
                                      9,  10, 11, 12, 13, 30, 4,  5,  6,  7,  8,  31, 0,  1,  2,  3};
constexpr uint8_t tone_counts_5[] = {1, 3, 3, 1, 4, 4, 16};
constexpr uint8_t tone_symbols_5[] = {0, 1,  2,  31, 3,  29, 30, 4,  5,  6,  27, 28, 7,  24, 25, 26,
                                      8, 9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23};
constexpr uint8_t tone_counts_6[] = {1, 0, 0, 2, 2, 0, 9, 9, 29, 104, 100};
constexpr CanonicalCodeSpec tone_code_descriptions[6] = {
    {1, 6, tone_counts_0, nullptr},        {1, 7, tone_counts_1, nullptr},
    {1, 6, tone_counts_2, tone_symbols_2}, {4, 8, tone_counts_3, tone_symbols_3},
    {4, 8, tone_counts_4, tone_symbols_4}, {2, 8, tone_counts_5, tone_symbols_5},
};

// Builds a table from per-symbol code lengths with canonical codes: shorter
// codes first, equal lengths in symbol order, each code the previous one plus 1
// shifted left by the length difference.
void build_from_lengths(VlcTable& table, int root_bits, const uint8_t* lengths, int symbol_count,
                        int& next_slot) {
    uint16_t codes[64] = {};
    uint32_t code = 0;
    int previous_length = 0;
    bool first = true;
    for (int length = 1; length <= 16; ++length) {
        for (int symbol = 0; symbol < symbol_count; ++symbol) {
            if (lengths[symbol] != length) continue;
            if (first) {
                code = 0;
                first = false;
            } else {
                code = (code + 1) << (length - previous_length);
            }
            previous_length = length;
            codes[symbol] = static_cast<uint16_t>(code);
        }
    }
    init_vlc(table, code_entry_pool + next_slot, 1 << root_bits, root_bits, symbol_count, lengths, 1, codes, 2, 2,
             nullptr, 0, 0);
    next_slot += 1 << root_bits;
}

CanonicalCodeSpec description_from_bytes(const SpectrumCodeData& data) {
    CanonicalCodeSpec description{};
    description.min_length = data.bytes[0];
    description.max_length = data.bytes[1];
    description.counts = data.bytes + 2;
    const int lengths = description.max_length - description.min_length + 1;
    description.symbols = data.size > 2 + lengths ? data.bytes + 2 + lengths : nullptr;
    return description;
}

}  // namespace

// Parameters of the 112 spectrum entries: group size, values per symbol, bits
// per value, signed, shared_with, then the own code's size (codes, longest length).
#define OWN(g, v, b, s, n, bits) {g, v, b, s, -1, n, bits}
#define SHARED(g, v, b, s, k) {g, v, b, s, k, 0, 0}
const SpectrumCodebook spectrum_books[SPECTRUM_CODE_ENTRIES] = {
    // set 0
    OWN(1, 4, 2, 1, 81, 12), OWN(1, 4, 2, 0, 81, 12), OWN(1, 2, 3, 1, 49, 9), OWN(1, 1, 3, 0, 6, 3),
    OWN(1, 2, 4, 1, 225, 12), OWN(1, 1, 4, 0, 16, 6), OWN(1, 1, 6, 1, 63, 10),
    OWN(4, 4, 2, 1, 81, 11), OWN(1, 4, 2, 0, 81, 10), OWN(1, 2, 3, 1, 49, 10), OWN(1, 2, 4, 1, 121, 11),
    OWN(1, 2, 4, 1, 225, 11), OWN(1, 2, 4, 0, 256, 12), OWN(1, 1, 6, 1, 63, 9),
    OWN(1, 4, 2, 1, 81, 12), OWN(1, 2, 3, 1, 25, 9), OWN(1, 2, 3, 1, 49, 9), OWN(1, 1, 3, 0, 6, 4),
    OWN(1, 1, 3, 0, 8, 4), OWN(1, 2, 4, 0, 256, 11), OWN(1, 1, 6, 1, 63, 8),
    OWN(1, 2, 2, 1, 9, 6), OWN(1, 4, 2, 0, 81, 11), OWN(1, 4, 2, 0, 256, 12), OWN(1, 1, 3, 0, 6, 5),
    OWN(1, 2, 4, 1, 225, 10), OWN(1, 2, 4, 0, 256, 12), OWN(1, 1, 6, 1, 63, 8),
    OWN(1, 4, 2, 1, 81, 12), OWN(1, 4, 2, 0, 81, 10), OWN(1, 1, 3, 1, 7, 4), OWN(1, 2, 4, 1, 121, 10),
    OWN(1, 1, 3, 0, 8, 4), OWN(1, 2, 4, 0, 256, 9), OWN(1, 1, 6, 1, 63, 9),
    OWN(1, 4, 2, 1, 81, 11), OWN(1, 2, 3, 1, 25, 10), OWN(1, 1, 3, 1, 7, 4), OWN(1, 2, 4, 1, 121, 9),
    OWN(1, 1, 3, 0, 8, 6), OWN(1, 1, 5, 1, 31, 7), OWN(1, 1, 6, 1, 63, 9),
    OWN(2, 4, 2, 1, 81, 11), OWN(1, 2, 3, 1, 25, 8), OWN(1, 4, 2, 0, 256, 11), OWN(1, 2, 4, 1, 121, 9),
    OWN(1, 1, 4, 1, 15, 7), OWN(1, 1, 5, 1, 31, 10), OWN(1, 1, 6, 1, 63, 9),
    OWN(1, 2, 1, 0, 4, 3), OWN(2, 4, 2, 0, 81, 11), OWN(1, 2, 3, 1, 49, 10), OWN(1, 2, 4, 1, 121, 12),
    OWN(1, 1, 4, 1, 15, 6), OWN(2, 2, 4, 0, 256, 12), SHARED(4, 1, 6, 1, 6),
    // set 1
    OWN(4, 4, 2, 1, 81, 12), OWN(1, 4, 2, 0, 81, 12), OWN(4, 2, 3, 1, 49, 9), OWN(1, 2, 4, 1, 121, 11),
    OWN(1, 2, 4, 1, 225, 11), SHARED(1, 1, 4, 0, 5), OWN(1, 1, 6, 1, 63, 9),
    SHARED(1, 4, 2, 1, 14), OWN(1, 4, 2, 0, 81, 10), SHARED(1, 2, 3, 1, 9), OWN(1, 2, 4, 1, 121, 12),
    SHARED(1, 2, 4, 1, 11), OWN(1, 2, 4, 0, 256, 12), SHARED(1, 1, 6, 1, 6),
    SHARED(4, 4, 2, 1, 28), SHARED(4, 4, 2, 0, 22), SHARED(1, 2, 3, 1, 2), SHARED(1, 2, 4, 1, 31),
    SHARED(2, 2, 4, 1, 60), OWN(2, 2, 4, 0, 256, 12), SHARED(4, 1, 6, 1, 6),
    SHARED(1, 4, 2, 1, 35), OWN(1, 4, 2, 0, 81, 11), OWN(1, 4, 2, 0, 256, 12), SHARED(2, 2, 4, 1, 59),
    OWN(1, 2, 4, 1, 225, 12), SHARED(1, 2, 4, 0, 75), OWN(1, 1, 6, 1, 63, 11),
    OWN(1, 4, 2, 1, 81, 12), OWN(4, 2, 3, 1, 25, 9), OWN(1, 2, 3, 1, 49, 9), SHARED(4, 2, 4, 1, 66),
    SHARED(1, 1, 3, 0, 32), SHARED(1, 2, 4, 0, 12), OWN(1, 1, 6, 1, 63, 9),
    SHARED(2, 4, 2, 1, 42), OWN(1, 2, 3, 1, 25, 9), OWN(4, 1, 3, 1, 7, 5), SHARED(1, 1, 3, 0, 17),
    SHARED(1, 1, 3, 0, 39), OWN(1, 1, 5, 1, 31, 9), SHARED(2, 1, 6, 1, 62),
    SHARED(1, 4, 2, 1, 28), OWN(1, 4, 2, 0, 81, 12), OWN(1, 1, 3, 1, 7, 5), OWN(1, 1, 3, 0, 6, 5),
    OWN(4, 2, 4, 1, 225, 12), OWN(1, 2, 4, 0, 256, 12), OWN(1, 1, 6, 1, 63, 9),
    OWN(1, 4, 2, 1, 81, 12), SHARED(4, 4, 2, 0, 78), OWN(4, 4, 2, 0, 256, 11), OWN(1, 1, 4, 1, 11, 6),
    OWN(1, 2, 4, 1, 225, 12), SHARED(1, 1, 5, 1, 47), OWN(1, 1, 6, 1, 63, 11),
};
#undef OWN
#undef SHARED

void build_canonical_table(const CanonicalCodeSpec& description, int& next_slot, VlcTable& table) {
    uint8_t lengths[256];
    uint16_t codes[256];
    uint8_t symbols[256];
    int count = 0;
    uint32_t code = 0;
    for (int length = description.min_length; length <= description.max_length; ++length) {
        const int run = description.counts[length - description.min_length];
        for (int i = 0; i < run && count < 256; ++i) {
            lengths[count] = static_cast<uint8_t>(length);
            codes[count] = static_cast<uint16_t>(code);
            symbols[count] = description.symbols ? description.symbols[count] : static_cast<uint8_t>(count);
            ++count;
            ++code;
        }
        code <<= 1;
    }
    // The descriptions are constants sized to fill the pool exactly; running
    // past it would be a fault in the data, not in a stream.
    if (next_slot + (1 << description.max_length) > CODE_ENTRY_POOL_SIZE) std::abort();
    init_vlc(table, code_entry_pool + next_slot, 1 << description.max_length, description.max_length, count, lengths,
             1, codes, 2, 2, symbols, 1, 1);
    next_slot += 1 << description.max_length;
}

namespace {

void fill_atrac3p_code_tables() {
    int word_length_slot = WORD_LENGTH_POOL_START;
    int table_index_slot = TABLE_INDEX_POOL_START;
    for (int i = 0; i < 4; ++i) {
        build_from_lengths(word_length_codes[i], word_length_root_bits[i], word_length_code_lengths[i], 8,
                           word_length_slot);
        build_from_lengths(table_index_codes[i], table_index_root_bits[i], table_index_code_lengths[i],
                           i == 0 ? 4 : 8, table_index_slot);
    }

    int scale_slot = SCALE_POOL_START;
    for (int i = 0; i < 8; ++i) {
        uint8_t lengths[64] = {};
        int symbol_count = 16;
        if (i < 4) {
            symbol_count = 64;
            const LengthRunList& list = scale_length_runs[i];
            for (int r = 0; r < list.count; ++r) {
                const int end = r + 1 < list.count ? list.runs[r + 1].first_symbol : 64;
                for (int s = list.runs[r].first_symbol; s < end; ++s) lengths[s] = list.runs[r].length;
            }
        } else {
            std::memcpy(lengths, scale_small_code_lengths[i - 4], 16);
        }
        build_from_lengths(scale_codes[i], scale_root_bits[i], lengths, symbol_count, scale_slot);
    }

    int slot = COMPACT_POOL_START;
    for (int entry = 0; entry < SPECTRUM_CODE_ENTRIES; ++entry) {
        const SpectrumCodeData& data = spectrum_code_data[entry];
        if (spectrum_books[entry].shared_with >= 0 || data.bytes == nullptr) {
            spectrum_codes[entry] = VlcTable{0, nullptr, 0, 0};
            continue;
        }
        build_canonical_table(description_from_bytes(data), slot, spectrum_codes[entry]);
    }
    for (int i = 0; i < 11; ++i) build_canonical_table(gain_code_descriptions[i], slot, gain_codes[i]);
    for (int i = 0; i < 6; ++i) build_canonical_table(tone_code_descriptions[i], slot, tone_codes[i]);
    const CanonicalCodeSpec tone_6{1, 11, tone_counts_6, tone_code_6_symbols};
    build_canonical_table(tone_6, slot, tone_codes[6]);
}

}  // namespace

void build_atrac3p_code_tables() {
    static std::once_flag built;
    std::call_once(built, fill_atrac3p_code_tables);
}

}  // namespace at3dec
