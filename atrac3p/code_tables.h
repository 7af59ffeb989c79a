// ATRAC3+ prefix-code tables and the parameters of the spectrum code entries.
//
// Every table is a direct lookup table whose root width equals its longest
// code, so each symbol resolves in one lookup (read_vlc_symbol depth 1). All
// tables are constant data, back to back in one pool, defined in the generated
// atrac3p/code_table_pool.cpp (see there how to regenerate it).
#pragma once

#include <cstdint>

#include "core/vlc.h"

namespace at3dec {

constexpr int CODE_ENTRY_POOL_SIZE = 154276;
constexpr int SPECTRUM_CODE_ENTRIES = 112;

// How one spectrum entry packs its coefficients.
struct SpectrumCodebook {
    uint8_t group_size;         // 1, 2 or 4 symbols per group; groups > 1 carry a present bit
    uint8_t values_per_symbol;  // 1, 2 or 4 coefficients packed in one symbol, lowest bits first
    uint8_t value_bits;         // bits per packed coefficient
    uint8_t is_signed;          // 1: two's complement; 0: magnitude, then a sign bit when non-zero
    int32_t shared_with;        // -1: own code; else the entry whose code this entry reads
    uint16_t code_count;        // own code only: number of codes
    uint8_t code_bits;          // own code only: longest code length (the table's root width)
};

// Entry index (codebook_set * 8 + table) * 7 + (word_length - 1).
extern const SpectrumCodebook spectrum_books[SPECTRUM_CODE_ENTRIES];

// Every table's entries, back to back.
extern const VlcEntry code_entry_pool[CODE_ENTRY_POOL_SIZE];

// atrac3p_code_data_fingerprint of the data file the tables were generated
// from: tables from other code data than the linked data file's would decode
// wrongly, so the decoder refuses to start while the two differ.
extern const uint32_t code_tables_data_fingerprint;

extern const VlcTable word_length_codes[4];
extern const VlcTable scale_codes[8];
extern const VlcTable table_index_codes[4];
extern const VlcTable spectrum_codes[SPECTRUM_CODE_ENTRIES];  // entries of shared entries are absent
extern const VlcTable gain_codes[11];
extern const VlcTable tone_codes[7];

// The code table a spectrum entry reads: its own, or its partner's.
inline const VlcTable& spectrum_code_for(int entry) {
    const int shared = spectrum_books[entry].shared_with;
    return spectrum_codes[shared >= 0 ? shared : entry];
}

}  // namespace at3dec
