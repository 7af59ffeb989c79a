// Quantised spectrum and power-compensation indexes of every channel of a unit.
#include <cstring>

#include "atrac3p/code_tables.h"
#include "atrac3p/parse_common.h"
#include "atrac3p/parse_steps.h"

namespace at3dec {

namespace {

// Reads the `count` coefficients of one quantisation unit. Symbols pack their
// values lowest bits first; an unsigned entry's non-zero values are each
// followed by a sign bit. Groups of several symbols start with a present bit.
void read_unit_coeffs(BitReader& reader, const SpectrumCodebook& book, const VlcTable& codes, int16_t* out,
                      int count) {
    const int bits = book.value_bits;
    const uint32_t mask = (1u << bits) - 1;
    const int group_values = book.group_size * book.values_per_symbol;
    int position = 0;
    while (position < count) {
        if (book.group_size != 1 && !read_bit(reader)) {
            position += group_values;  // the whole group is zero
            continue;
        }
        for (int g = 0; g < book.group_size; ++g) {
            uint32_t packed = static_cast<uint32_t>(read_vlc_symbol(reader, codes, 1));
            for (int k = 0; k < book.values_per_symbol; ++k) {
                int value = static_cast<int>(packed & mask);
                if (book.is_signed) {
                    value = (value ^ (1 << (bits - 1))) - (1 << (bits - 1));
                } else if (value != 0 && read_bit(reader)) {
                    value = -value;
                }
                out[position++] = static_cast<int16_t>(value);
                packed >>= bits;
            }
        }
    }
}

}  // namespace

void parse_quant_spectrum(BitReader& reader, ChannelUnit& unit, int channel_count) {
    const int active = unit.active_unit_count;
    for (int ch = 0; ch < channel_count; ++ch) {
        UnitChannel& channel = unit.coded_channel[ch];
        const UnitChannel& channel0 = unit.coded_channel[0];
        std::memset(channel.quant_coeffs, 0, sizeof channel.quant_coeffs);
        std::memset(channel.power_index, 15, sizeof channel.power_index);

        for (int u = 0; u < active; ++u) {
            const int start = unit_start[u];
            const int count = unit_start[u + 1] - start;
            const int word_length = channel.word_length[u];
            if (word_length != 0) {
                const int set = channel.codebook_set & 1;
                int table = channel.table_index[u] & 7;
                if (!unit.full_table_range) table = table_index_remap[set][word_length - 1][table & 3];
                const int entry = (set * 8 + table) * 7 + (word_length - 1);
                read_unit_coeffs(reader, spectrum_books[entry], spectrum_code_for(entry),
                                 channel.quant_coeffs + start, count);
            } else if (ch == 1 && channel0.word_length[u] != 0 && channel.table_index[u] == 0) {
                // Reuse channel 0's coefficients for this unit.
                std::memcpy(channel.quant_coeffs + start, channel0.quant_coeffs + start,
                            sizeof(int16_t) * static_cast<size_t>(count));
                channel.word_length[u] = channel0.word_length[u];
            }
        }

        if (active > 2) {
            const int groups = power_group_count[unit.coded_subband_count - 1];
            for (int k = 0; k < groups; ++k) channel.power_index[k] = static_cast<uint8_t>(read_bits(reader, 4));
        }
    }
}

}  // namespace at3dec
