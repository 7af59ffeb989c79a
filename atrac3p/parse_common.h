// Field readers and tables shared by the parse steps of a channel unit (and by
// our stream writer, which codes the same fields).
#pragma once

#include <cstdint>

#include "core/bit_reader.h"

namespace at3dec {

// Reads an optional set of `count` one-bit flags: clears flags[0..count), then
// a presence bit; when present, a mode bit: 1 = one bit per flag, 0 = all set.
// Returns 1 when the set was transmitted, 0 when not.
int read_subband_flags(BitReader& reader, uint8_t* flags, int count);

// Fills out[0..count) from a base value and a 9-element shape: units 0..2 get
// the base, later units the base minus the shape element of their group.
void expand_shape(int base, const int8_t* shape, int32_t* out, int count);

// Maps a 2-bit code-table index onto the eight tables, by codebook set and word length - 1.
extern const uint8_t table_index_remap[2][7][4];
// Number of power indexes transmitted, by coded_subband_count - 1.
extern const uint8_t power_group_count[16];

}  // namespace at3dec
