// Most-significant-bit-first bit writer: the mirror of the decoder's BitReader,
// used by our test-stream writers and encoders.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace at3dec {

class BitWriter {
public:
    // Appends the n low bits of value, highest first; n in 0..32.
    void put_bits(uint32_t value, int n);
    // Appends the n low bits of a two's-complement value.
    void put_signed_bits(int32_t value, int n) { put_bits(static_cast<uint32_t>(value), n); }
    void put_bit(bool bit) { put_bits(bit ? 1u : 0u, 1); }
    // Pads with zero bits up to the next byte boundary.
    void align_to_byte();

    std::size_t bit_count() const { return bit_count_; }
    // The bytes written so far; a partial last byte is padded with zero bits.
    const std::vector<uint8_t>& bytes() const { return bytes_; }
    // The bytes, padded with `fill` up to `size` (must not be smaller than what was written).
    std::vector<uint8_t> bytes_padded_to(std::size_t size, uint8_t fill = 0) const;

private:
    std::vector<uint8_t> bytes_;
    std::size_t bit_count_ = 0;
};

}  // namespace at3dec
