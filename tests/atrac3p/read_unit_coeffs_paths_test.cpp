// The unchecked reading of a unit's quantised coefficients against the plain
// reader that checks the data's end at every read: same values, same bits
// consumed, for every codebook, random data, starts and lengths, including
// units that run up to and past the end of the data.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "atrac3p/code_tables.h"
#include "atrac3p/parse_steps.h"
#include "core/bit_reader.h"

using namespace at3dec;

namespace {

TEST(ReadUnitCoeffsPaths, MatchesPlainReaderBitForBit) {
    const int counts[] = {1, 3, 8, 16, 17, 32, 64, 128};
    const int data_bytes[] = {1, 7, 20, 64, 300, 1000};
    int compared = 0;
    for (int entry = 0; entry < SPECTRUM_CODE_ENTRIES; ++entry) {
        const VlcTable& codes = spectrum_code_for(entry);
        if (codes.entries == nullptr) continue;
        const SpectrumCodebook& book = spectrum_books[entry];
        for (uint32_t seed = 1; seed <= 3; ++seed) {
            std::mt19937 rng(seed * 1000u + static_cast<uint32_t>(entry));
            for (int bytes : data_bytes) {
                std::vector<uint8_t> data(static_cast<size_t>(bytes));
                for (auto& b : data) b = static_cast<uint8_t>(rng());
                for (int count : counts) {
                    const int32_t total_bits = bytes * 8 - static_cast<int32_t>(rng() % 8);
                    const uint32_t start_bit = rng() % static_cast<uint32_t>(bytes * 8);
                    BitReader plain_reader;
                    init_bit_reader(plain_reader, data.data(), total_bits);
                    plain_reader.bit_index = start_bit;
                    BitReader reader = plain_reader;
                    std::vector<int16_t> expected(static_cast<size_t>(count) + 16, 0x5A5A);
                    std::vector<int16_t> actual(expected);
                    read_unit_coeffs_plain(plain_reader, book, codes, expected.data(), count);
                    read_unit_coeffs(reader, book, codes, actual.data(), count);
                    ASSERT_EQ(expected, actual) << "entry " << entry << " count " << count << " bytes " << bytes;
                    ASSERT_EQ(plain_reader.bit_index, reader.bit_index) << "entry " << entry << " count " << count;
                    ++compared;
                }
            }
        }
    }
    EXPECT_GT(compared, 1000);
}

}  // namespace
