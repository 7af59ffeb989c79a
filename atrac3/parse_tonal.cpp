// Tonal components: short runs of coefficients at explicit positions, coded in
// groups that share a value count, a selector and a code kind.
#include "atrac3/atrac3_decoder.h"
#include "atrac3/atrac3_tables.h"
#include "core/log.h"
#include "dsp/atrac_common_tables.h"

namespace at3dec {

// Parses tonal components into entries and returns their count, or a negative error. A 5-bit group
// count of 0 means there are none. Mode 2 is rejected, modes 0 and 1 fix the code kind, and mode 3
// reads it per group. Each group reads a flag per coded band, a value count of 1..8 and a selector
// of at least 2. Then, for every quarter (64 coefficients) of a flagged band, it reads up to seven
// components, each with a scale index, a position within the quarter and dequantised values.
int atrac3_parse_tonal_entries(BitReader& reader, TonalEntry* entries, int last_coded_band) {
    const int group_count = static_cast<int>(read_bits(reader, 5));
    if (group_count == 0) return 0;

    const int mode = static_cast<int>(read_bits(reader, 2));
    if (mode == 2) return ERROR_INVALID_DATA;
    int fixed_length = mode & 1;  // mode 3 reads the code kind per group

    int count = 0;
    for (int g = 0; g < group_count; ++g) {
        int band_flags[4] = {0, 0, 0, 0};
        for (int b = 0; b <= last_coded_band; ++b) band_flags[b] = static_cast<int>(read_bits(reader, 1));

        const int coded_values = static_cast<int>(read_bits(reader, 3)) + 1;
        const int selector = static_cast<int>(read_bits(reader, 3));
        if (selector < 2) return ERROR_INVALID_DATA;  // pairs are never used for components
        if (mode == 3) fixed_length = static_cast<int>(read_bits(reader, 1));

        const float quant_step = atrac3_inverse_quant_step[selector];
        // Quarter q covers coefficients 64q..64q+63 of band q / 4; for example, quarter 5 is in
        // band 1 and starts at 320.
        for (int quarter = 0; quarter < 4 * (last_coded_band + 1); ++quarter) {
            if (!band_flags[quarter / 4]) continue;
            const int components = static_cast<int>(read_bits(reader, 3));
            for (int c = 0; c < components; ++c) {
                // The limit is checked before writing, so the entry count can never pass
                // ATRAC3_MAX_TONAL_ENTRIES.
                if (count == ATRAC3_MAX_TONAL_ENTRIES) return ERROR_INVALID_DATA;
                TonalEntry& entry = entries[count];
                const int scale_index = static_cast<int>(read_bits(reader, 6));
                entry.position = 64 * quarter + static_cast<int>(read_bits(reader, 6));
                // The run is clipped at the end of the spectrum; a position three short of
                // ATRAC3_OUTPUT_SAMPLES keeps three values.
                entry.coef_count = coded_values < ATRAC3_OUTPUT_SAMPLES - entry.position
                                       ? coded_values
                                       : ATRAC3_OUTPUT_SAMPLES - entry.position;

                int32_t values[8];
                atrac3_read_quantised(reader, selector, fixed_length, values, entry.coef_count);
                const float step = atrac_scale_factors[scale_index] * quant_step;
                for (int k = 0; k < entry.coef_count; ++k) entry.coefs[k] = static_cast<float>(values[k]) * step;
                ++count;
            }
        }
    }
    return count;
}

}  // namespace at3dec
