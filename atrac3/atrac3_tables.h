// Constant tables of the ATRAC3 decoder: subband layout, quantiser parameters,
// the seven spectral prefix codes and the inverse-transform window.
#pragma once

#include <cstdint>

#include "core/vlc.h"

namespace at3dec {

// First coefficient of each of the 32 subbands; the last entry is 1024.
extern const uint16_t atrac3_subband_start[33];

// Per quantiser selector 0..7: bits of a fixed-length value (per pair for selector 1).
extern const int atrac3_fixed_width[8];
// Per quantiser selector 0..7: the inverse quantiser step 1 / (levels / 2).
extern const float atrac3_inverse_quant_step[8];

// Value of each 2-bit half of a fixed-length selector-1 pair.
extern const int8_t atrac3_pair_fixed[4];
// Value pair of each selector-1 prefix-code symbol.
extern const int8_t atrac3_pair_codes[9][2];

// The prefix code of one selector: code length and code word per symbol.
struct Atrac3CodeSet {
    int symbol_count;
    const uint8_t* lengths;
    const uint8_t* codes;
};
// Selectors 1..7 at indexes 0..6.
extern const Atrac3CodeSet atrac3_code_sets[7];

constexpr int ATRAC3_CODE_TABLE_ENTRIES = 512;  // 9 root bits; no code is longer than 8 bits
constexpr int ATRAC3_CODE_ROOT_BITS = 9;

// Filled once per process by atrac3_build_static_tables.
extern float atrac3_band_window[512];
extern VlcTable atrac3_spectral_codes[7];

// Builds the window and the seven code tables once per process; safe from any thread.
void atrac3_build_static_tables();

}  // namespace at3dec
