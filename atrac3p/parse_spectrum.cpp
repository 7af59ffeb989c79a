// Quantised spectrum and power-compensation indexes of every channel of a unit.
#include <cstring>

#include "atrac3p/code_tables.h"
#include "atrac3p/parse_common.h"
#include "atrac3p/parse_steps.h"

namespace at3dec {

// Reads the `count` coefficients of one quantisation unit. Symbols pack their
// values lowest bits first; an unsigned entry's non-zero values are each
// followed by a sign bit. Groups of several symbols start with a present bit.
void read_unit_coeffs_plain(BitReader& reader, const SpectrumCodebook& book, const VlcTable& codes, int16_t* out,
                            int count) {
    const int bits = book.value_bits;
    const uint32_t mask = (1u << bits) - 1;
    const int group_values = book.group_size * book.values_per_symbol;
    int position = 0;
    while (position < count) {
        // A zero present bit skips the whole group without writing, so `out` must already be
        // zeroed, as parse_quant_spectrum does.
        if (book.group_size != 1 && !read_bit(reader)) {
            position += group_values;  // the whole group is zero
            continue;
        }
        for (int g = 0; g < book.group_size; ++g) {
            uint32_t packed = static_cast<uint32_t>(read_vlc_symbol(reader, codes, 1));
            for (int k = 0; k < book.values_per_symbol; ++k) {
                int value = static_cast<int>(packed & mask);
                if (book.is_signed) {
                    // Signed values are two's complement in `bits` bits; for example, with 3 bits,
                    // 6 gives (6 ^ 4) - 4 = -2.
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

namespace {

// The same reading with the codebook's shape fixed at compile time, for a unit
// whose every possible bit lies in whole bytes of the data: no end checks, one
// load per symbol that also serves the sign bits.
template <int Group, int PerSymbol, bool Signed>
void read_unit_coeffs_inside(BitReader& reader, int bits, const VlcTable& codes, int16_t* out, int count) {
    // Reads raw bytes through a local bit index and writes that index back at the end. The caller
    // must ensure that every load from here on stays inside the data.
    const uint8_t* data = reader.start;
    const int root = codes.root_bits;
    const VlcEntry* entries = codes.entries;
    const uint32_t mask = (1u << bits) - 1;
    const uint32_t sign_bit = 1u << (bits - 1);
    uint32_t index = reader.bit_index;
    int position = 0;
    while (position < count) {
        if (Group != 1) {
            const uint32_t present = (data[index >> 3] >> (7 - (index & 7))) & 1u;
            ++index;
            if (!present) {
                position += Group * PerSymbol;
                continue;
            }
        }
        for (int g = 0; g < Group; ++g) {
            // One 64-bit load per symbol. The entry found by the word's top root_bits gives the
            // symbol and the number of bits to consume.
            uint64_t word = load_bits64_unchecked(data, index);
            const VlcEntry& entry = entries[word >> (64 - root)];
            index += static_cast<uint32_t>(entry.length);
            word <<= entry.length;
            uint32_t packed = static_cast<uint32_t>(static_cast<int>(entry.symbol));
            for (int k = 0; k < PerSymbol; ++k) {
                int value = static_cast<int>(packed & mask);
                if (Signed) {
                    // Same sign conversion as the plain reader, done in unsigned arithmetic.
                    value = static_cast<int>((static_cast<uint32_t>(value) ^ sign_bit) - sign_bit);
                } else if (value != 0) {
                    // Sign bits are taken from the already loaded word after the code, shifting
                    // the word and the index together so that no second load is needed.
                    const bool negative = (word >> 63) != 0;
                    word <<= 1;
                    ++index;
                    if (negative) value = -value;
                }
                out[position++] = static_cast<int16_t>(value);
                packed >>= bits;
            }
        }
    }
    // The stream position advances only here, after the whole unit is read.
    reader.bit_index = index;
}

using UnitReader = void (*)(BitReader&, int, const VlcTable&, int16_t*, int);

// Maps the runtime codebook shape onto a template instance. Only group sizes and symbol widths of
// 1, 2 or 4 have one; other shapes yield nullptr and use the plain reader.
template <int Group, int PerSymbol>
UnitReader unit_reader_for(bool is_signed) {
    return is_signed ? read_unit_coeffs_inside<Group, PerSymbol, true> : read_unit_coeffs_inside<Group, PerSymbol, false>;
}

template <int Group>
UnitReader unit_reader_for(int per_symbol, bool is_signed) {
    switch (per_symbol) {
        case 1: return unit_reader_for<Group, 1>(is_signed);
        case 2: return unit_reader_for<Group, 2>(is_signed);
        case 4: return unit_reader_for<Group, 4>(is_signed);
        default: return nullptr;
    }
}

UnitReader unit_reader_for(const SpectrumCodebook& book) {
    switch (book.group_size) {
        case 1: return unit_reader_for<1>(book.values_per_symbol, book.is_signed != 0);
        case 2: return unit_reader_for<2>(book.values_per_symbol, book.is_signed != 0);
        case 4: return unit_reader_for<4>(book.values_per_symbol, book.is_signed != 0);
        default: return nullptr;
    }
}

}  // namespace

void read_unit_coeffs(BitReader& reader, const SpectrumCodebook& book, const VlcTable& codes, int16_t* out,
                      int count) {
    const int group_size = book.group_size;
    const int per_symbol = book.values_per_symbol;
    const int root = codes.root_bits;
    // The fast path is taken only with a data pointer and with codebook and table parameters in
    // ranges that its shifts and 64-bit loads handle.
    if (reader.start != nullptr && count > 0 && group_size > 0 && per_symbol > 0 && root >= 1 && root <= 24 &&
        book.value_bits >= 1 && book.value_bits <= 16) {
        // Most bits the unit can take: a present bit per group, then per symbol its
        // longest code and a sign bit per value.
        const int group_values = group_size * per_symbol;
        const uint64_t groups = static_cast<uint64_t>((count + group_values - 1) / group_values);
        // For example, count 16, groups of 2 and 2 values per symbol give 4 groups; with root 10,
        // each group takes at most 1 + 2 * (10 + 2) = 25 bits, so 100 in all.
        const uint64_t most_bits = groups * static_cast<uint64_t>(1 + group_size * (root + per_symbol));
        const UnitReader fast = unit_reader_for(book);
        // The unchecked reader is used only when unchecked_reads_fit accepts this bound; otherwise
        // the bit-checked plain reader runs.
        if (fast != nullptr && unchecked_reads_fit(reader, most_bits)) {
            fast(reader, book.value_bits, codes, out, count);
            return;
        }
    }
    read_unit_coeffs_plain(reader, book, codes, out, count);
}

void parse_quant_spectrum(BitReader& reader, ChannelUnit& unit, int channel_count) {
    const int active = unit.active_unit_count;
    for (int ch = 0; ch < channel_count; ++ch) {
        UnitChannel& channel = unit.coded_channel[ch];
        const UnitChannel& channel0 = unit.coded_channel[0];
        // Units that are not read keep zero coefficients, and power indexes not read stay at 15.
        std::memset(channel.quant_coeffs, 0, sizeof channel.quant_coeffs);
        std::memset(channel.power_index, 15, sizeof channel.power_index);

        for (int u = 0; u < active; ++u) {
            // unit_start gives each unit's first coefficient; its size is the gap to the next
            // unit's start.
            const int start = unit_start[u];
            const int count = unit_start[u + 1] - start;
            const int word_length = channel.word_length[u];
            if (word_length != 0) {
                const int set = channel.codebook_set & 1;
                int table = channel.table_index[u] & 7;
                // Without the full range, the 2-bit index is remapped by set and word length; for
                // example, set 0, word length 1 and index 2 give table 4.
                if (!unit.full_table_range) table = table_index_remap[set][word_length - 1][table & 3];
                // Each set holds 8 tables of 7 word lengths each; for example, set 1, table 4 and
                // word length 3 give (8 + 4) * 7 + 2 = 86.
                const int entry = (set * 8 + table) * 7 + (word_length - 1);
                read_unit_coeffs(reader, spectrum_books[entry], spectrum_code_for(entry),
                                 channel.quant_coeffs + start, count);
            } else if (ch == 1 && channel0.word_length[u] != 0 && channel.table_index[u] == 0) {
                // Reuse channel 0's coefficients for this unit.
                std::memcpy(channel.quant_coeffs + start, channel0.quant_coeffs + start,
                            sizeof(int16_t) * static_cast<size_t>(count));
                // The word length is copied too, so later stages treat this unit as coded in
                // channel 1.
                channel.word_length[u] = channel0.word_length[u];
            }
        }

        if (active > 2) {
            // Power indexes are read only when more than two units are active, and their number
            // depends on the coded subband count; for example, 4 coded subbands give
            // power_group_count[3] = 3 indexes.
            const int groups = power_group_count[unit.coded_subband_count - 1];
            for (int k = 0; k < groups; ++k) channel.power_index[k] = static_cast<uint8_t>(read_bits(reader, 4));
        }
    }
}

}  // namespace at3dec
