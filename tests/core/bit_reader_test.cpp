#include "core/bit_reader.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "core/log.h"
#include "tools/common/bit_writer.h"

using namespace at3dec;

namespace {

// Bits read one at a time from the definition: stream bit k is bit 7 - k%8 of byte k/8.
uint32_t reference_bits(const std::vector<uint8_t>& bytes, uint64_t index, int n) {
    uint32_t value = 0;
    for (int b = 0; b < n; ++b) {
        const uint64_t k = index + b;
        const uint32_t bit = k / 8 < bytes.size() ? (bytes[k / 8] >> (7 - k % 8)) & 1u : 0u;
        value = (value << 1) | bit;
    }
    return value;
}

TEST(BitReader, ReadsFieldsMostSignificantBitFirst) {
    const uint8_t data[] = {0xAB, 0xCD, 0xEF, 0x12, 0x34, 0x56};
    BitReader r;
    init_bit_reader(r, data, 48);
    EXPECT_EQ(read_bits(r, 4), 0xAu);
    EXPECT_EQ(read_bits(r, 8), 0xBCu);
    EXPECT_EQ(read_bit(r), 1u);
    EXPECT_EQ(read_signed_bits(r, 3), -3);
    EXPECT_EQ(r.bit_index, 16u);
    EXPECT_EQ(peek_bits(r, 8), 0xEFu);
    EXPECT_EQ(r.bit_index, 16u);
    advance_bits(r, 4);
    EXPECT_EQ(read_signed_bits(r, 4), 0xF - 16);
    EXPECT_EQ(read_signed_bits(r, 4), 1);
}

TEST(BitReader, ZeroWidthReadIsZeroAndDoesNotMove) {
    const uint8_t data[] = {0xFF};
    BitReader r;
    init_bit_reader(r, data, 8);
    EXPECT_EQ(read_bits(r, 0), 0u);
    EXPECT_EQ(r.bit_index, 0u);
}

TEST(BitReader, WidestFieldAtEveryAlignmentMatchesReference) {
    std::mt19937 rng(7);
    std::vector<uint8_t> bytes(64);
    for (auto& b : bytes) b = static_cast<uint8_t>(rng());
    for (int n = 1; n <= 25; ++n) {
        for (uint32_t start = 0; start + n <= bytes.size() * 8; start += 3) {
            BitReader r;
            init_bit_reader_bytes(r, bytes.data(), static_cast<int32_t>(bytes.size()));
            advance_bits(r, static_cast<int>(start));
            ASSERT_EQ(read_bits(r, n), reference_bits(bytes, start, n)) << "n=" << n << " at " << start;
        }
    }
}

// Each case reads n bits at `start` from a buffer of `size` bytes whose bits are all 1:
// what lies at or past the end must read as 0, and nothing past the buffer is touched
// (the buffer is an exact-size heap block, so the sanitizer build catches any overread).
struct EndCase {
    int size_bytes;
    int32_t total_bits;
    uint32_t start;
    int n;
    uint32_t expected;
};

class BitReaderAtEnd : public ::testing::TestWithParam<EndCase> {};

TEST_P(BitReaderAtEnd, BitsPastTheEndReadAsZero) {
    const EndCase& c = GetParam();
    std::unique_ptr<uint8_t[]> data(new uint8_t[c.size_bytes]);
    for (int i = 0; i < c.size_bytes; ++i) data[i] = 0xFF;
    BitReader r;
    init_bit_reader(r, data.get(), c.total_bits);
    advance_bits(r, static_cast<int>(c.start));
    EXPECT_EQ(peek_bits(r, c.n), c.expected);
    EXPECT_EQ(read_bits(r, c.n), c.expected);
    EXPECT_EQ(r.bit_index, c.start + c.n);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BitReaderAtEnd,
    ::testing::Values(EndCase{1, 8, 0, 8, 0xFF},          // the last byte itself, nothing beyond
                      EndCase{1, 8, 4, 8, 0xF0},          // straddles the end
                      EndCase{1, 8, 8, 25, 0},            // wholly past the end
                      EndCase{1, 8, 7, 25, 1u << 24},     // index 7, widest field
                      EndCase{2, 12, 8, 8, 0xF0},         // bit count not a multiple of 8
                      EndCase{3, 24, 0, 25, 0x1FFFFFE},   // 24 ones then a zero
                      EndCase{4, 32, 7, 25, 0x1FFFFFF},   // index 7, 25 bits end exactly at byte 3
                      EndCase{5, 40, 1000, 16, 0}));      // far past the end

TEST(BitReader, SingleBitReadsStopAtTheEnd) {
    std::unique_ptr<uint8_t[]> data(new uint8_t[1]);
    data[0] = 0xFF;
    BitReader r;
    init_bit_reader(r, data.get(), 5);
    for (int k = 0; k < 5; ++k) EXPECT_EQ(read_bit(r), 1u) << k;
    for (int k = 0; k < 20; ++k) EXPECT_EQ(read_bit(r), 0u) << k;
    EXPECT_EQ(read_signed_bits(r, 4), 0);
}

TEST(BitReader, BitsRemainingGoesNegativePastTheEnd) {
    const uint8_t data[] = {0x5A};
    BitReader r;
    init_bit_reader_bytes(r, data, 1);
    EXPECT_EQ(bits_remaining(r), 8);
    read_bits(r, 10);
    EXPECT_EQ(bits_remaining(r), -2);
}

TEST(BitReader, SetUpRejectsAbsurdLengthsAndNullBuffers) {
    const uint8_t data[] = {0xFF, 0xFF, 0xFF, 0xFF};
    BitReader r;
    EXPECT_EQ(init_bit_reader_bytes(r, data, 0x0FFFFFFF), ERROR_INVALID_DATA);
    EXPECT_EQ(r.start, nullptr);
    EXPECT_EQ(r.total_bits, 0);
    EXPECT_EQ(read_bits(r, 16), 0u);  // an empty reader reads zeros, touching nothing
    EXPECT_EQ(init_bit_reader_bytes(r, nullptr, 4), ERROR_INVALID_DATA);
    EXPECT_EQ(init_bit_reader_bytes(r, data, -1), ERROR_INVALID_DATA);
    EXPECT_EQ(init_bit_reader_bytes(r, data, 0x0FFFFFFE), 0);
    EXPECT_EQ(r.total_bits, 0x7FFFFFF0);
    EXPECT_EQ(read_bits(r, 8), 0xFFu);

    init_bit_reader(r, data, static_cast<int32_t>(0x7FFFFFF8));
    EXPECT_EQ(r.start, nullptr);
    init_bit_reader(r, data, -8);
    EXPECT_EQ(r.start, nullptr);
    init_bit_reader(r, data, 0x7FFFFFF7);
    EXPECT_EQ(r.start, data);
}

TEST(BitReader, ReadsBackWhatTheWriterWrote) {
    std::mt19937 rng(11);
    struct Field { uint32_t value; int n; bool is_signed; };
    std::vector<Field> fields;
    BitWriter w;
    for (int k = 0; k < 2000; ++k) {
        const int n = 1 + static_cast<int>(rng() % 25);
        const bool is_signed = rng() % 2 == 0;
        const uint32_t value = rng() & ((1u << n) - 1);
        fields.push_back({value, n, is_signed});
        w.put_bits(value, n);
    }
    BitReader r;
    init_bit_reader_bytes(r, w.bytes().data(), static_cast<int32_t>(w.bytes().size()));
    for (const Field& f : fields) {
        if (f.is_signed) {
            const int32_t expected = static_cast<int32_t>(f.value << (32 - f.n)) >> (32 - f.n);
            ASSERT_EQ(read_signed_bits(r, f.n), expected);
        } else {
            ASSERT_EQ(read_bits(r, f.n), f.value);
        }
    }
}

}  // namespace
