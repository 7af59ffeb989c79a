/*
 * Packs fields into bytes most significant bit first. put_bits adds a zeroed byte each time a new
 * byte is started and sets bits inside it, and align_to_byte pads with zero bits.
 */
#include "tools/common/bit_writer.h"

#include <stdexcept>

namespace at3dec {

void BitWriter::put_bits(uint32_t value, int n) {
    if (n < 0 || n > 32) throw std::invalid_argument("BitWriter: field width out of range");
    for (int k = n - 1; k >= 0; --k) {
        if (bit_count_ % 8 == 0) bytes_.push_back(0);
        // The slot within the last byte comes from bit_count_ % 8: after 3 bits, a set bit becomes
        // 0x80 >> 3 = 0x10.
        if ((value >> k) & 1u) bytes_.back() |= static_cast<uint8_t>(0x80u >> (bit_count_ % 8));
        ++bit_count_;
    }
}

void BitWriter::align_to_byte() {
    while (bit_count_ % 8 != 0) put_bits(0, 1);
}

std::vector<uint8_t> BitWriter::bytes_padded_to(std::size_t size, uint8_t fill) const {
    if (size < bytes_.size()) throw std::length_error("BitWriter: written data exceeds the requested size");
    std::vector<uint8_t> out = bytes_;
    out.resize(size, fill);
    return out;
}

}  // namespace at3dec
