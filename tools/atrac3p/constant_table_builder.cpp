// Builds the ATRAC3+ constant tables from their definitions (see the header).
#include "tools/atrac3p/constant_table_builder.h"

#include <cmath>
#include <cstring>

#include "atrac3p/atrac3p_data_tables.h"

namespace at3dec {

namespace {

// Compact description of a canonical code: codes of length min_length first,
// counts[i] codes of length min_length + i, symbols in code order (null: 0, 1, 2, ...).
struct CanonicalCodeSpec {
    uint8_t min_length;
    uint8_t max_length;
    // counts has an entry for every length from min to max, zeros included; an empty length still
    // doubles the next code.
    const uint8_t* counts;   // max_length - min_length + 1 entries
    const uint8_t* symbols;  // sum(counts) entries, or null
};

// Where each family of tables starts in the pool; the compact descriptions
// (spectrum, gain, tone) follow one another from COMPACT_POOL_START.
constexpr int WORD_LENGTH_POOL_START = 0;
// 76 = 4 + 8 + 32 + 32, the 2^root_bits sizes of the four word-length tables; build_code_tables
// checks that they end exactly here.
constexpr int SCALE_POOL_START = 76;
// 2508 = 76 + 4 · 512 + 2 · 64 + 2 · 128, the end of the eight scale tables at their root widths
// below.
constexpr int TABLE_INDEX_POOL_START = 2508;
// 2564 = 2508 + 8 + 16 + 16 + 16, the end of the four table-index tables.
constexpr int COMPACT_POOL_START = 2564;

// Code lengths per symbol (0: no code) of the tables defined that way.
constexpr uint8_t word_length_code_lengths[4][8] = {
    {1, 2, 0, 0, 0, 0, 0, 2},
    {1, 3, 3, 0, 0, 0, 3, 3},
    {1, 3, 4, 5, 5, 4, 4, 3},
    {1, 3, 4, 4, 5, 5, 4, 3},
};
// Each root width equals the longest code length in its row. PoolFiller::add then requires the
// code to use all 2^width entries.
constexpr int word_length_root_bits[4] = {2, 3, 5, 5};

constexpr uint8_t table_index_code_lengths[4][8] = {
    {1, 2, 3, 3, 0, 0, 0, 0},
    {2, 3, 3, 3, 3, 3, 4, 4},
    {2, 3, 3, 3, 4, 4, 3, 3},
    {1, 3, 4, 4, 4, 4, 4, 4},
};
// As with the word-length tables, each width equals its row's longest length.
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
// Root widths of scale tables 0..7. The first four have 64 symbols taken from the runs, and the
// last four have 16 taken from scale_small_code_lengths.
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
// build_canonical_table uses max_length as the root width, so the first entry takes 2^7 = 128 pool
// entries. A null symbol list gives code j symbol j.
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
// These counts sum to 256 symbols with codes of up to 11 bits. The symbols come from
// tone_code_6_symbols in build_code_tables, and the table takes 2^11 = 2048 entries.
constexpr uint8_t tone_counts_6[] = {1, 0, 0, 2, 2, 0, 9, 9, 29, 104, 100};
constexpr CanonicalCodeSpec tone_code_descriptions[6] = {
    {1, 6, tone_counts_0, nullptr},        {1, 7, tone_counts_1, nullptr},
    {1, 6, tone_counts_2, tone_symbols_2}, {4, 8, tone_counts_3, tone_symbols_3},
    {4, 8, tone_counts_4, tone_symbols_4}, {2, 8, tone_counts_5, tone_symbols_5},
};

// Places tables one after another in the pool and records the first fault.
class PoolFiller {
public:
    // Keeps a reference, so the pool must outlive the filler.
    explicit PoolFiller(std::vector<VlcEntry>& pool) : pool_(pool) {}

    // Builds a table of 2^root_bits entries at slot (advanced past it) with
    // the given codes; symbols null means symbol j for code j.
    void add(VlcTable& table, int& slot, int root_bits, int count, const uint8_t* lengths, const uint16_t* codes,
             const uint8_t* symbols, const std::string& name) {
        const int size = 1 << root_bits;
        // After the first fault, every later add does nothing and leaves slot where it is, so the
        // fault reported is the first one.
        if (!error_.empty()) return;
        // Compares size with the room left after slot instead of adding slot + size, so the test
        // cannot overflow.
        if (slot < 0 || size > static_cast<int>(pool_.size()) - slot) {
            error_ = name + " runs past the end of the pool";
            return;
        }
        // The table is built in place at pool slot; symbols, when given, are passed one byte each.
        const int status = init_vlc(table, pool_.data() + slot, size, root_bits, count, lengths, 1, codes, 2, 2,
                                    symbols, symbols ? 1 : 0, symbols ? 1 : 0, Log{});
        if (status < 0) {
            error_ = name + " is not a prefix code";
            return;
        }
        // A set of lengths that leaves gaps does not use every entry and is rejected here, rather
        // than leaving pool entries unfilled.
        if (table.used_entries != size) {
            error_ = name + " does not fill its table";
            return;
        }
        // slot advances only on success.
        slot += size;
    }

    const std::string& error() const { return error_; }

private:
    std::vector<VlcEntry>& pool_;
    std::string error_;
};

// Builds a table from per-symbol code lengths with canonical codes: shorter
// codes first, equal lengths in symbol order, each code the previous one plus 1
// shifted left by the length difference.
void build_from_lengths(PoolFiller& filler, VlcTable& table, int root_bits, const uint8_t* lengths,
                        int symbol_count, int& next_slot, const std::string& name) {
    // Room for 64 symbols, the most any caller passes (scale tables 0..3). Symbols of length 0 are
    // never visited and keep code 0.
    uint16_t codes[64] = {};
    uint32_t code = 0;
    int previous_length = 0;
    bool first = true;
    // Lengths are visited shortest first, and symbols in order within a length. Example lengths
    // {1, 2, 2}: symbol 0 gets 0, symbol 1 gets (0 + 1) << 1 = 10, and symbol 2 gets (2 + 1) << 0
    // = 11.
    for (int length = 1; length <= 16; ++length) {
        for (int symbol = 0; symbol < symbol_count; ++symbol) {
            if (lengths[symbol] != length) continue;
            if (first) {
                code = 0;
                first = false;
            } else {
                // The shift also covers skipped lengths: going from length 2 to length 4 shifts by
                // 2.
                code = (code + 1) << (length - previous_length);
            }
            previous_length = length;
            codes[symbol] = static_cast<uint16_t>(code);
        }
    }
    filler.add(table, next_slot, root_bits, symbol_count, lengths, codes, nullptr, name);
}

// Builds a table from a compact description, its root width the longest code.
void build_canonical_table(PoolFiller& filler, const CanonicalCodeSpec& description, int& next_slot,
                           VlcTable& table, const std::string& name) {
    // The count < 256 guard stops at 256 entries, the size of these arrays; tone table 6's counts
    // sum to exactly 256.
    uint8_t lengths[256];
    uint16_t codes[256];
    uint8_t symbols[256];
    int count = 0;
    uint32_t code = 0;
    // Codes run on one after another within a length and double at the end of every length, empty
    // ones included. Example, min 1 with counts {1, 0, 2}: length 1 gets 0; the code becomes 1,
    // then 2 after the shift, then 4 after the empty length 2; length 3 gets 100 and 101.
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
    // The root width is the longest length, so the table takes 2^max_length pool entries.
    filler.add(table, next_slot, description.max_length, count, lengths, codes, symbols, name);
}

// Byte layout: minimum length, maximum length, one count per length, then symbols if the data is
// longer than that; otherwise symbols follow code order. For example, lengths 1..3 take 5 header
// bytes, and a size of 5 means there is no symbol list.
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

bool build_code_tables(BuiltCodeTables& out, std::string* error) {
    // The pool is reset to CODE_ENTRY_POOL_SIZE zero entries, so every build starts from the same
    // state.
    out.pool.assign(CODE_ENTRY_POOL_SIZE, VlcEntry{0, 0});
    PoolFiller filler(out.pool);
    int word_length_slot = WORD_LENGTH_POOL_START;
    int table_index_slot = TABLE_INDEX_POOL_START;
    // Word-length and table-index tables are built in the same loop, but each advances its own
    // slot in its own region.
    for (int i = 0; i < 4; ++i) {
        build_from_lengths(filler, out.word_length[i], word_length_root_bits[i], word_length_code_lengths[i], 8,
                           word_length_slot, "word-length table " + std::to_string(i));
        // Table-index table 0 has 4 symbols, the others 8.
        build_from_lengths(filler, out.table_index[i], table_index_root_bits[i], table_index_code_lengths[i],
                           i == 0 ? 4 : 8, table_index_slot, "table-index table " + std::to_string(i));
    }

    int scale_slot = SCALE_POOL_START;
    for (int i = 0; i < 8; ++i) {
        uint8_t lengths[64] = {};
        int symbol_count = 16;
        if (i < 4) {
            symbol_count = 64;
            const LengthRunList& list = scale_length_runs[i];
            for (int r = 0; r < list.count; ++r) {
                // A run lasts up to the next run's first symbol; the last run lasts up to symbol
                // 63.
                const int end = r + 1 < list.count ? list.runs[r + 1].first_symbol : 64;
                for (int s = list.runs[r].first_symbol; s < end; ++s) lengths[s] = list.runs[r].length;
            }
        } else {
            std::memcpy(lengths, scale_small_code_lengths[i - 4], 16);
        }
        build_from_lengths(filler, out.scale[i], scale_root_bits[i], lengths, symbol_count, scale_slot,
                           "scale table " + std::to_string(i));
    }

    // The spectrum, gain and tone tables share one slot and follow each other in that order from
    // COMPACT_POOL_START.
    int slot = COMPACT_POOL_START;
    for (int entry = 0; entry < SPECTRUM_CODE_ENTRIES; ++entry) {
        const SpectrumCodeData& data = spectrum_code_data[entry];
        out.spectrum[entry] = VlcTable{0, nullptr, 0, 0};
        // Entries with shared_with >= 0 or with no bytes keep the empty table just stored and take
        // no pool entries.
        if (spectrum_books[entry].shared_with >= 0 || data.bytes == nullptr) continue;
        build_canonical_table(filler, description_from_bytes(data), slot, out.spectrum[entry],
                              "spectrum entry " + std::to_string(entry));
    }
    for (int i = 0; i < 11; ++i)
        build_canonical_table(filler, gain_code_descriptions[i], slot, out.gain[i], "gain table " + std::to_string(i));
    for (int i = 0; i < 6; ++i)
        build_canonical_table(filler, tone_code_descriptions[i], slot, out.tone[i], "tone table " + std::to_string(i));
    const CanonicalCodeSpec tone_6{1, 11, tone_counts_6, tone_code_6_symbols};
    build_canonical_table(filler, tone_6, slot, out.tone[6], "tone table 6");

    // A filler fault comes first. The region checks run only when every table was placed, and the
    // first check that fails names the fault.
    std::string fault = filler.error();
    if (fault.empty() && (word_length_slot != SCALE_POOL_START || scale_slot != TABLE_INDEX_POOL_START ||
                          table_index_slot != COMPACT_POOL_START))
        fault = "the word-length, scale and table-index tables do not fill their parts of the pool";
    // The compact tables must end exactly at the end of the pool, with no entries left over.
    if (fault.empty() && slot != CODE_ENTRY_POOL_SIZE)
        fault = "the tables fill " + std::to_string(slot) + " pool entries, not " +
                std::to_string(CODE_ENTRY_POOL_SIZE) + " (CODE_ENTRY_POOL_SIZE)";
    // *error is written only on failure, and only when a pointer was given.
    if (!fault.empty() && error) *error = fault;
    return fault.empty();
}

// sine[i] = sin(2πi / 2048), one full cycle across the table; ldexp(…, −11) divides by 2048
// exactly, so i = 512 gives sin(π/2) = 1. amp[i] = 2^((i − 3) / 4): amp[3] = 1, amp[7] = 2, amp[0]
// = 2^−0.75.
void compute_tone_tables(BuiltToneTables& out) {
    // Arguments formed in double precision exactly as written: (i * 2 pi) scaled by a power of two.
    for (int i = 0; i < 2048; ++i)
        out.sine[i] = static_cast<float>(std::sin(std::ldexp(i * 6.283185307179586, -11)));
    // fade[i] = (1 − cos(2πi / 256)) / 2 rises from 0 at i = 0 to 1 at i = 128 and falls back
    // toward 0 by i = 255.
    for (int i = 0; i < 256; ++i)
        out.fade[i] = static_cast<float>((1.0 - std::cos(std::ldexp(i * 6.283185307179586, -8))) * 0.5);
    // The exponent (i - 3) / 4 is exact; the power is correctly rounded to single
    // precision by way of double, whatever the C library's single-precision power does.
    for (int i = 0; i < 64; ++i) out.amp[i] = static_cast<float>(std::pow(2.0, (i - 3) * 0.25));
}

}  // namespace at3dec
