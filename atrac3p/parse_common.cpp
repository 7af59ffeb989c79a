/*
 * Implements the shared subband-flag reader and the shape expansion, and defines the code-table
 * remap and power-group tables used by the channel-unit parse steps.
 */
#include "atrac3p/parse_common.h"

#include "atrac3p/channel_unit.h"

namespace at3dec {

namespace {

// Which shape element applies to each quantisation unit (minus one; units 0..2 use the base alone).
constexpr uint8_t shape_group[QUANT_UNIT_COUNT] = {0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5,
                                                   5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 9, 9};

}  // namespace

const uint8_t table_index_remap[2][7][4] = {
    {{0, 5, 4, 1}, {0, 1, 2, 3}, {3, 0, 4, 2}, {4, 0, 1, 2}, {1, 0, 4, 3}, {3, 0, 2, 1}, {0, 3, 1, 2}},
    {{4, 0, 1, 2}, {0, 3, 2, 1}, {0, 1, 2, 3}, {0, 1, 2, 4}, {0, 1, 2, 3}, {1, 4, 2, 0}, {0, 1, 2, 3}},
};

const uint8_t power_group_count[16] = {1, 2, 2, 3, 3, 3, 4, 4, 4, 4, 4, 5, 5, 5, 5, 5};

int read_subband_flags(BitReader& reader, uint8_t* flags, int count) {
    // The flags are cleared before any bit is read, so a set that is not transmitted leaves all
    // zeros.
    for (int i = 0; i < count; ++i) flags[i] = 0;
    if (!read_bit(reader)) return 0;
    if (read_bit(reader)) {
        for (int i = 0; i < count; ++i) flags[i] = static_cast<uint8_t>(read_bit(reader));
    } else {
        for (int i = 0; i < count; ++i) flags[i] = 1;
    }
    return 1;
}

void expand_shape(int base, const int8_t* shape, int32_t* out, int count) {
    if (count <= 0) return;
    // Writes out[0..2] whenever count is positive. For i >= 3, shape_group[i] - 1 lies in 0..8,
    // within the shape; for example, unit 3 uses shape[0].
    out[0] = out[1] = out[2] = base;
    for (int i = 3; i < count; ++i) out[i] = base - shape[shape_group[i] - 1];
}

}  // namespace at3dec
