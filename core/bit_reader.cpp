/*
 * Sets up a BitReader over a buffer. A null start or an out-of-range length gives an empty reader,
 * which reads only zeros.
 */
#include "core/bit_reader.h"

#include "core/log.h"

namespace at3dec {

void init_bit_reader(BitReader& reader, const uint8_t* start, int32_t bit_count) {
    reader.bit_index = 0;
    if (static_cast<uint32_t>(bit_count) >= 0x7FFFFFF8u || start == nullptr) {
        reader.start = nullptr;
        reader.total_bits = 0;
        return;
    }
    reader.start = start;
    reader.total_bits = bit_count;
}

int init_bit_reader_bytes(BitReader& reader, const uint8_t* start, int32_t byte_count) {
    const uint32_t bytes = static_cast<uint32_t>(byte_count);
    // A negative byte_count turns into a huge unsigned value and fails the first test. That test
    // also keeps bytes * 8 from wrapping.
    if (bytes > 0x0FFFFFFFu || bytes * 8u > 0x7FFFFFF7u || start == nullptr) {
        reader.start = nullptr;
        reader.total_bits = 0;
        reader.bit_index = 0;
        return ERROR_INVALID_DATA;
    }
    init_bit_reader(reader, start, static_cast<int32_t>(bytes * 8u));
    return 0;
}

}  // namespace at3dec
