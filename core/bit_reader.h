// Most-significant-bit-first reader over a byte buffer.
//
// Stream bit k is bit 7 - (k mod 8) of byte k / 8. Reads never fail: the index
// simply moves on and bits_remaining() turns negative. Every bit at or past the
// reader's end (total_bits) reads as 0, and no byte outside the reader's data is
// ever touched, so a unit that overruns its share of a block sees zeros, never
// its neighbour's bytes or memory beyond the buffer.
#pragma once

#include <cstdint>
#include <cstring>

namespace at3dec {

struct BitReader {
    const uint8_t* start;  // null for an empty reader
    uint32_t bit_index;    // bits consumed since start
    int32_t total_bits;    // length of the data in bits
};

// A bit count of 0x7FFFFFF8 or more (taken as unsigned), or a null start, gives an empty reader.
void init_bit_reader(BitReader& reader, const uint8_t* start, int32_t bit_count);
// 0, or ERROR_INVALID_DATA (and an empty reader) for a null start or an absurd length.
int init_bit_reader_bytes(BitReader& reader, const uint8_t* start, int32_t byte_count);

namespace bit_reader_detail {

// The 32 stream bits starting at byte_offset, big-endian; bytes at or past the
// end of the data (and bits past total_bits) are zero.
inline uint32_t load_word(const BitReader& reader, uint32_t byte_offset) {
    const uint32_t total = static_cast<uint32_t>(reader.total_bits);
    const uint32_t whole_bytes = total >> 3;
    uint32_t word;
    // byte_offset comes from a 32-bit bit index, so it is below 2^29 and the
    // sum cannot wrap: one comparison finds the four whole bytes.
    if (byte_offset + 4 <= whole_bytes) {
        uint8_t bytes[4];
        std::memcpy(bytes, reader.start + byte_offset, 4);
        word = (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) | bytes[3];
        return word;
    }
    word = 0;
    const uint64_t first_bit = uint64_t{byte_offset} * 8;
    for (uint32_t k = 0; k < 4; ++k) {
        const uint64_t bit = first_bit + 8 * k;
        if (bit >= total) break;
        uint32_t byte = reader.start[byte_offset + k];
        const uint64_t valid = total - bit;  // bits of this byte that lie inside the data
        if (valid < 8) byte &= 0xFFu << (8 - valid);
        word |= byte << (24 - 8 * k);
    }
    return word;
}

inline uint32_t peek_field(const BitReader& reader, int n) {
    const uint32_t i = reader.bit_index;
    const uint32_t word = load_word(reader, i >> 3) << (i & 7);
    return word >> (32 - n);
}

}  // namespace bit_reader_detail

// n in 1..25: the next n bits without advancing.
inline uint32_t peek_bits(const BitReader& reader, int n) { return bit_reader_detail::peek_field(reader, n); }

inline void advance_bits(BitReader& reader, int n) { reader.bit_index += static_cast<uint32_t>(n); }

// n in 0..25: the next n bits as an unsigned number.
inline uint32_t read_bits(BitReader& reader, int n) {
    if (n == 0) return 0;
    const uint32_t value = bit_reader_detail::peek_field(reader, n);
    reader.bit_index += static_cast<uint32_t>(n);
    return value;
}

// n in 1..25: the next n bits as a two's-complement number.
inline int32_t read_signed_bits(BitReader& reader, int n) {
    const uint32_t i = reader.bit_index;
    const uint32_t word = bit_reader_detail::load_word(reader, i >> 3) << (i & 7);
    reader.bit_index = i + static_cast<uint32_t>(n);
    return static_cast<int32_t>(word) >> (32 - n);
}

inline uint32_t read_bit(BitReader& reader) {
    const uint32_t i = reader.bit_index;
    reader.bit_index = i + 1;
    if (static_cast<int64_t>(i) >= reader.total_bits) return 0;
    return (reader.start[i >> 3] >> (7 - (i & 7))) & 1u;
}

// True when the next most_bits bits, and eight bytes from the byte holding
// the last of them, lie in whole bytes of the data: a reading that cannot take
// more bits may then use load_bits64_unchecked without end checks.
inline bool unchecked_reads_fit(const BitReader& reader, uint64_t most_bits) {
    const uint64_t whole_bytes = static_cast<uint32_t>(reader.total_bits) >> 3;
    return reader.start != nullptr && ((reader.bit_index + most_bits) >> 3) + 8 <= whole_bytes;
}

// The stream bits from bit `index` on, top-aligned in 64 bits (at least 57 of
// them valid); unchecked_reads_fit has vouched for the eight bytes.
inline uint64_t load_bits64_unchecked(const uint8_t* data, uint32_t index) {
    uint64_t word;
    std::memcpy(&word, data + (index >> 3), 8);  // host byte order; the stream's is big-endian
#if defined(__BYTE_ORDER__) && defined(__ORDER_BIG_ENDIAN__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return word << (index & 7);
#elif defined(__BYTE_ORDER__) && defined(__ORDER_LITTLE_ENDIAN__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    return __builtin_bswap64(word) << (index & 7);
#else
#error "unknown byte order"
#endif
}

inline int32_t bits_remaining(const BitReader& reader) {
    return static_cast<int32_t>(static_cast<uint32_t>(reader.total_bits) - reader.bit_index);
}

}  // namespace at3dec
