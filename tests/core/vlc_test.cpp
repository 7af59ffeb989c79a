/*
 * Tests the VLC table builder and symbol reader. init_vlc fills a caller-owned VlcEntry array:
 * first a root table of 2^root_bits entries, then sub-tables for codes longer than the root.
 * read_vlc_symbol follows links through at most a given number of levels. The tests pin exact
 * entry layouts for small codes, decode a random deep code written by BitWriter, read byte-packed
 * inputs, and check the return codes and log messages of failed or misfit builds.
 */
#include "core/vlc.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "log_capture.h"
#include "tools/common/bit_writer.h"

using namespace at3dec;

namespace {

// One code word: its bit length and its value, right-aligned, so {2, 3} is the bits 11.
struct Code {
    uint8_t length;
    uint32_t value;
};

// Packs lengths as bytes, values as 4-byte words and symbols as int16_t, then builds into storage;
// with no symbols each code's index serves as its symbol, as the next test shows. The test fails
// unless init_vlc returns 0 and the table points at storage.
VlcTable build(std::vector<VlcEntry>& storage, int root_bits, const std::vector<Code>& codes,
               const std::vector<int16_t>* symbols = nullptr) {
    std::vector<uint8_t> lengths;
    std::vector<uint32_t> values;
    for (const Code& c : codes) {
        lengths.push_back(c.length);
        values.push_back(c.value);
    }
    VlcTable table{};
    EXPECT_EQ(init_vlc(table, storage.data(), static_cast<int>(storage.size()), root_bits,
                       static_cast<int>(codes.size()), lengths.data(), 1, values.data(), 4, 4,
                       symbols ? symbols->data() : nullptr, 2, 2, Log{}),
              0);
    EXPECT_EQ(table.entries, storage.data());
    return table;
}

TEST(Vlc, RootLevelFillsEveryPatternStartingWithACode) {
    // 0, 10, 11 under root widths 2 and 3.
    const std::vector<Code> codes = {{1, 0}, {2, 2}, {2, 3}};
    std::vector<VlcEntry> two(4);
    VlcTable t2 = build(two, 2, codes);
    // Width 2 needs exactly the 4 root entries; the one-bit code fills both patterns it prefixes
    // (00 and 01), and each entry keeps the code's own length, not the root width.
    EXPECT_EQ(t2.used_entries, 4);
    const int16_t sym2[] = {0, 0, 1, 2}, len2[] = {1, 1, 2, 2};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(two[k].symbol, sym2[k]) << k;
        EXPECT_EQ(two[k].length, len2[k]) << k;
    }
    std::vector<VlcEntry> three(8);
    build(three, 3, codes);
    const int16_t sym3[] = {0, 0, 0, 0, 1, 1, 2, 2};
    // At width 3, code 0 covers the four patterns 000..011 and each two-bit code covers two.
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(three[k].symbol, sym3[k]) << k;
        EXPECT_EQ(three[k].length, k < 4 ? 1 : 2) << k;
    }
}

TEST(Vlc, LongCodeGoesToADepthFirstSubTable) {
    // 0 (length 1, symbol 0) and 101 (length 3, symbol 1) under root width 2, storage 6.
    std::vector<VlcEntry> storage(6);
    VlcTable t = build(storage, 2, {{1, 0}, {3, 5}});
    // Entries 0..3 are the root; pattern 10 begins only 101, so it links to a one-bit sub-table in
    // entries 4 and 5, six entries in all.
    EXPECT_EQ(t.used_entries, 6);
    EXPECT_EQ(storage[0].symbol, 0);
    EXPECT_EQ(storage[0].length, 1);
    EXPECT_EQ(storage[1].symbol, 0);
    // A link entry: length -1 and symbol 4, the index where its sub-table starts.
    EXPECT_EQ(storage[2].length, -1);
    EXPECT_EQ(storage[2].symbol, 4);
    // Pattern 11 begins no code: symbol -1 and length 0.
    EXPECT_EQ(storage[3].symbol, -1);
    EXPECT_EQ(storage[3].length, 0);
    // Entry 4 is pattern 100, which no code uses; entry 5 is 101, and its length counts only the
    // one bit past the root.
    EXPECT_EQ(storage[4].symbol, -1);
    EXPECT_EQ(storage[5].symbol, 1);
    EXPECT_EQ(storage[5].length, 1);

    const uint8_t bits[] = {0xA0};  // 101 then zeros
    BitReader r;
    init_bit_reader(r, bits, 8);
    // 0xA0 starts 101: the root lookup on 10 follows the link, the sub-table lookup on the next
    // bit yields symbol 1, and the reader ends 3 bits in.
    EXPECT_EQ(read_vlc_symbol(r, t, 2), 1);
    EXPECT_EQ(r.bit_index, 3u);
}

TEST(Vlc, PatternWithoutACodeReadsMinusOneAndDoesNotAdvance) {
    std::vector<VlcEntry> storage(6);
    VlcTable t = build(storage, 2, {{1, 0}, {3, 5}});
    const uint8_t bits[] = {0xC0};  // 11: no code starts with it
    BitReader r;
    init_bit_reader(r, bits, 8);
    // The length-0 entry returns -1 and leaves bit_index at 0.
    EXPECT_EQ(read_vlc_symbol(r, t, 2), -1);
    EXPECT_EQ(r.bit_index, 0u);
}

// A random complete prefix code with lengths up to 3x the root width, decoded at
// depth 3 from a stream the writer produced: catches sub-table index and order errors.
TEST(Vlc, DeepRandomCodeDecodesEveryWrittenSymbol) {
    std::mt19937 rng(3);
    // Canonical code from lengths: Kraft sum exactly 1 by splitting leaves.
    std::vector<int> lengths = {1, 1};
    // Each step replaces a leaf of length l with two leaves of length l + 1, which keeps the Kraft
    // sum at 1; lengths stop at 11, within three root widths of 4 (12 bits).
    while (lengths.size() < 60) {
        const size_t pick = rng() % lengths.size();
        if (lengths[pick] >= 11) continue;
        const int l = lengths[pick] + 1;
        lengths[pick] = l;
        lengths.push_back(l);
    }
    std::vector<size_t> order(lengths.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Canonical assignment: codes go out in order of length, and each step to a longer length
    // shifts the running value left by the difference, so lengths 1, 2, 2 give 0, 10, 11. The
    // stable sort keeps ties in index order.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return lengths[a] < lengths[b]; });
    std::vector<Code> codes(lengths.size());
    uint32_t next = 0;
    int previous_length = lengths[order[0]];
    for (size_t k = 0; k < order.size(); ++k) {
        const int l = lengths[order[k]];
        next <<= (l - previous_length);
        previous_length = l;
        codes[order[k]] = Code{static_cast<uint8_t>(l), next++};
    }
    std::vector<int16_t> symbols(codes.size());
    // Symbols 1000 + i differ from the indexes, so returning an index instead of its symbol fails.
    for (size_t i = 0; i < symbols.size(); ++i) symbols[i] = static_cast<int16_t>(1000 + i);

    std::vector<VlcEntry> storage(4096);
    VlcTable t = build(storage, 4, codes, &symbols);
    ASSERT_LE(t.used_entries, 4096);

    BitWriter w;
    std::vector<size_t> sent;
    for (int k = 0; k < 3000; ++k) {
        const size_t j = rng() % codes.size();
        sent.push_back(j);
        w.put_bits(codes[j].value, codes[j].length);
    }
    BitReader r;
    init_bit_reader_bytes(r, w.bytes().data(), static_cast<int32_t>(w.bytes().size()));
    for (size_t j : sent) {
        const uint32_t before = r.bit_index;
        // Depth 3 reaches 12 bits with root width 4; each read must return the sent symbol and
        // consume exactly that code's length.
        ASSERT_EQ(read_vlc_symbol(r, t, 3), symbols[j]);
        ASSERT_EQ(r.bit_index - before, codes[j].length);
    }
}

TEST(Vlc, ZeroLengthsAreSkippedAndByteSymbolsAreRead) {
    const uint8_t lengths[] = {1, 0, 2, 2};
    const uint8_t values[] = {0, 0, 2, 3};
    const uint8_t symbols[] = {7, 8, 9, 10};
    std::vector<VlcEntry> storage(4);
    VlcTable t{};
    LogCapture log;
    // Lengths, values and symbols are all read as single bytes. The entry with length 0 is skipped
    // without a log message, and code 0 fills entries 0 and 1.
    EXPECT_EQ(init_vlc(t, storage.data(), 4, 2, 4, lengths, 1, values, 1, 1, symbols, 1, 1, log.log()), 0);
    EXPECT_TRUE(log.entries().empty());
    EXPECT_EQ(storage[0].symbol, 7);
    EXPECT_EQ(storage[2].symbol, 9);
    EXPECT_EQ(storage[3].symbol, 10);
}

TEST(Vlc, ReportsMisfitsThroughTheLog) {
    // One capture serves all four cases, so each check only asks whether its message is among
    // those logged so far.
    LogCapture log;
    {
        // Storage larger than the built table.
        const uint8_t lengths[] = {1, 1};
        const uint8_t values[] = {0, 1};
        std::vector<VlcEntry> storage(600);
        VlcTable t{};
        // Root width 9 needs 512 entries; extra storage still returns 0 but is logged.
        EXPECT_EQ(init_vlc(t, storage.data(), 600, 9, 2, lengths, 1, values, 1, 1, nullptr, 0, 0, log.log()), 0);
        EXPECT_TRUE(log.contains(LOG_LEVEL_ERROR, "needed 512 had 600"));
        EXPECT_EQ(t.used_entries, 512);
    }
    {
        // A code longer than three root widths.
        const uint8_t lengths[] = {7};
        const uint8_t values[] = {0};
        std::vector<VlcEntry> storage(4);
        VlcTable t{};
        // With root width 2, three levels reach at most 6 bits, so a 7-bit code fails with -1.
        EXPECT_EQ(init_vlc(t, storage.data(), 4, 2, 1, lengths, 1, values, 1, 1, nullptr, 0, 0, log.log()), -1);
        EXPECT_TRUE(log.contains(LOG_LEVEL_ERROR, "Too long VLC (7) in init_vlc"));
    }
    {
        // A value that does not fit its length.
        const uint8_t lengths[] = {2};
        const uint8_t values[] = {4};
        std::vector<VlcEntry> storage(4);
        VlcTable t{};
        // Value 4 needs 3 bits and cannot be a 2-bit code.
        EXPECT_EQ(init_vlc(t, storage.data(), 4, 2, 1, lengths, 1, values, 1, 1, nullptr, 0, 0, log.log()), -1);
        EXPECT_TRUE(log.contains(LOG_LEVEL_ERROR, "Invalid code in init_vlc"));
    }
    {
        // Two codes claiming the same entry with different lengths: the build logs and fails.
        const uint8_t lengths[] = {1, 2};
        const uint8_t values[] = {0, 0};
        std::vector<VlcEntry> storage(4);
        VlcTable t{};
        // Code 0 of length 1 and code 00 of length 2 both claim root entry 0; this conflict
        // returns ERROR_INVALID_DATA rather than -1.
        EXPECT_EQ(init_vlc(t, storage.data(), 4, 2, 2, lengths, 1, values, 1, 1, nullptr, 0, 0, log.log()),
                  ERROR_INVALID_DATA);
        EXPECT_TRUE(log.contains(LOG_LEVEL_ERROR, "incorrect codes"));
    }
}

}  // namespace
