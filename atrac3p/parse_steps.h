// The parameter groups of a channel unit, read in the order parse_channel_unit
// calls them, and the small helpers they share. Each step reads through the
// caller's BitReader and writes into the unit; failing steps log their reason
// and return a negative error code, successful ones return 0.
#pragma once

#include <cstdint>

#include "atrac3p/channel_unit.h"
#include "core/bit_reader.h"

namespace at3dec {

// Reads an optional set of `count` one-bit flags: clears flags[0..count), then
// a presence bit; when present, a mode bit: 1 = one bit per flag, 0 = all set.
// Returns 1 when the set was transmitted, 0 when not.
int read_subband_flags(BitReader& reader, uint8_t* flags, int count);

// A `width`-bit field, or 0 without reading when width is 0.
inline uint32_t read_bits_or_zero(BitReader& reader, int width) {
    return width == 0 ? 0u : read_bits(reader, width);
}

// Fills out[0..count) from a base value and a 9-element shape: units 0..2 get
// the base, later units the base minus the shape element of their group.
void expand_shape(int base, const int8_t* shape, int32_t* out, int count);

int read_word_lengths(BitReader& reader, ChannelUnit& unit, int ch);
int read_tail_info(BitReader& reader, UnitChannel& channel, const ChannelUnit& unit);
int read_scale_indexes(BitReader& reader, ChannelUnit& unit, int ch);
int read_table_indexes(BitReader& reader, ChannelUnit& unit, int ch);
int read_table_count(BitReader& reader, const ChannelUnit& unit);
void read_quant_spectrum(BitReader& reader, ChannelUnit& unit, int channel_count);
int read_gain_data(BitReader& reader, ChannelUnit& unit, int channel_count);
int parse_tones(BitReader& reader, ChannelUnit& unit, int channel_count);

// Tables shared between the parse and the dequantisation.
// Maps a 2-bit code-table index onto the eight tables, by codebook set and word length - 1.
extern const uint8_t table_index_remap[2][7][4];
// Number of power indexes transmitted, by coded_subband_count - 1.
extern const uint8_t power_group_count[16];

}  // namespace at3dec
