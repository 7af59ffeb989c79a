// Prefix-code (variable-length code) tables: direct lookup by the next bits of
// the stream, with sub-tables for codes longer than the root level.
#pragma once

#include <cstdint>

#include "core/bit_reader.h"
#include "core/log.h"

namespace at3dec {

struct VlcEntry {
    int16_t symbol;  // symbol; for a sub-table marker its start index; -1 where no code exists
    int16_t length;  // > 0 bits to consume; < 0 marker of a sub-table of -length bits; 0 no code
};

struct VlcTable {
    int32_t root_bits;
    const VlcEntry* entries;  // built by init_vlc into the caller's storage, or constant data
    int32_t used_entries;
    int32_t capacity_entries;
};

// Builds `table` into `storage` (capacity_entries entries, the caller's), which
// the table then reads; on failure `table` is left unchanged but for root_bits.
// Lengths are bytes; code values are unsigned, right-aligned, of 1, 2 or 4 bytes;
// symbols are of 1 or 2 bytes, or absent (symbol of code j is j). Returns 0, or -1
// for an over-long code or a code value that does not fit its length, or
// ERROR_INVALID_DATA for codes that contradict each other (one a prefix of
// another), after telling `log` why.
int init_vlc(VlcTable& table, VlcEntry* storage, int capacity_entries, int root_bits, int code_count,
             const void* lengths, int length_stride,
             const void* codes, int code_stride, int code_size,
             const void* symbols, int symbol_stride, int symbol_size, const Log& log);

// One symbol, or -1 for a bit pattern that starts no code (nothing consumed at that level).
inline int read_vlc_symbol(BitReader& reader, const VlcTable& table, int max_depth) {
    int bits = table.root_bits;
    const VlcEntry* entry = &table.entries[peek_bits(reader, bits)];
    if (max_depth > 1 && entry->length < 0) {
        advance_bits(reader, bits);
        bits = -entry->length;
        entry = &table.entries[entry->symbol + static_cast<int>(peek_bits(reader, bits))];
        if (max_depth > 2 && entry->length < 0) {
            advance_bits(reader, bits);
            bits = -entry->length;
            entry = &table.entries[entry->symbol + static_cast<int>(peek_bits(reader, bits))];
        }
    }
    advance_bits(reader, entry->length);
    return entry->symbol;
}

}  // namespace at3dec
