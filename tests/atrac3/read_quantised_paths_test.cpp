// The unchecked reading of a subband's quantised values against the plain
// reader that checks the data's end at every read: same values, same bits
// consumed, for every selector, both codings, random data, starts and counts,
// including subbands that run up to and past the end of the data.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "atrac3/atrac3_decoder.h"
#include "atrac3/atrac3_tables.h"
#include "core/bit_reader.h"

using namespace at3dec;

namespace {

TEST(ReadQuantisedPaths, MatchesPlainReaderBitForBit) {
    atrac3_prepare_tables();  // the readers use the decoder's once-per-process code tables
    const int counts[] = {1, 2, 7, 8, 16, 32};
    const int data_bytes[] = {1, 5, 12, 40, 192};
    // Where the reads ended: well inside the data (where the unchecked reading
    // runs) or past its end (where it must not, and zeros are read).
    int ended_well_inside = 0;
    int ran_past_end = 0;
    for (int selector = 1; selector <= 7; ++selector) {
        for (int fixed_length = 0; fixed_length <= 1; ++fixed_length) {
            for (uint32_t seed = 1; seed <= 4; ++seed) {
                std::mt19937 rng(seed * 100u + static_cast<uint32_t>(selector * 2 + fixed_length));
                for (int bytes : data_bytes) {
                    std::vector<uint8_t> data(static_cast<size_t>(bytes));
                    for (auto& b : data) b = static_cast<uint8_t>(rng());
                    for (int count : counts) {
                        const int32_t total_bits = bytes * 8 - static_cast<int32_t>(rng() % 8);
                        BitReader plain_reader;
                        init_bit_reader(plain_reader, data.data(), total_bits);
                        plain_reader.bit_index = rng() % static_cast<uint32_t>(bytes * 8);
                        BitReader reader = plain_reader;
                        std::vector<int32_t> expected(static_cast<size_t>(count) + 2, 0x5A5A5A5A);
                        std::vector<int32_t> actual(expected);
                        atrac3_read_quantised_plain(plain_reader, selector, fixed_length, expected.data(), count);
                        atrac3_read_quantised(reader, selector, fixed_length, actual.data(), count);
                        ASSERT_EQ(expected, actual) << "selector " << selector << " fixed " << fixed_length
                                                    << " count " << count << " bytes " << bytes;
                        ASSERT_EQ(plain_reader.bit_index, reader.bit_index)
                            << "selector " << selector << " fixed " << fixed_length << " count " << count;
                        if (plain_reader.bit_index + 64 <= static_cast<uint32_t>(total_bits)) ++ended_well_inside;
                        if (plain_reader.bit_index > static_cast<uint32_t>(total_bits)) ++ran_past_end;
                    }
                }
            }
        }
    }
    // The random cases reach both sides of the data's end often; were either
    // side lost, one way of reading would go unchecked.
    EXPECT_GE(ended_well_inside, 100);
    EXPECT_GE(ran_past_end, 100);
}

}  // namespace
