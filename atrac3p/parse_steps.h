// The parameter groups of a channel unit, parsed in the order
// parse_channel_unit calls them. Each step reads through the caller's
// BitReader and writes into the unit; failing steps log their reason and
// return a negative error code, successful ones return 0.
#pragma once

#include "atrac3p/channel_unit.h"
#include "atrac3p/code_tables.h"
#include "core/bit_reader.h"
#include "core/log.h"

namespace at3dec {

int parse_word_lengths(const Log& log, BitReader& reader, ChannelUnit& unit, int ch);
int parse_scale_indexes(const Log& log, BitReader& reader, ChannelUnit& unit, int ch);
int parse_table_indexes(const Log& log, BitReader& reader, ChannelUnit& unit, int ch);
// The `count` quantised coefficients of one unit coded with `book` (values
// written in groups, so up to one group past count). The plain routine checks
// the data's end at every read; the other takes a path without checks when the
// unit cannot reach the end, with the same result and bits consumed.
void read_unit_coeffs_plain(BitReader& reader, const SpectrumCodebook& book, const VlcTable& codes, int16_t* out,
                            int count);
void read_unit_coeffs(BitReader& reader, const SpectrumCodebook& book, const VlcTable& codes, int16_t* out,
                      int count);

void parse_quant_spectrum(BitReader& reader, ChannelUnit& unit, int channel_count);
int parse_gain_data(const Log& log, BitReader& reader, ChannelUnit& unit, int channel_count);
int parse_tones(const Log& log, BitReader& reader, ChannelUnit& unit, int channel_count);

}  // namespace at3dec
