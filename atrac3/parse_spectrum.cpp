// Spectral coefficients of a sound unit: 32 subbands, each with a quantiser
// selector and a scale factor, values coded with fixed-length fields or with
// the selector's prefix code.

#include "atrac3/atrac3_decoder.h"
#include "atrac3/atrac3_tables.h"
#include "core/vlc.h"
#include "dsp/atrac_common_tables.h"
#include "dsp/vector_ops.h"

namespace at3dec {

namespace {

// Reads a unit's spectrum: the last coded subband, one code-kind flag, a selector per subband,
// scale indexes for subbands with a nonzero selector, then the quantised values. The values are
// scaled into floats, and every coefficient above the last subband is zeroed.
// atrac3_read_quantised takes the fast path read_quantised_inside only when every possible bit of
// the subband lies inside the data and, for prefix codes, every code resolves in one root lookup.
// Otherwise it uses the plain path, whose reads are checked. Selector 1 codes values in pairs; the
// other selectors code single signed values.
constexpr int kMaxSubbandWidth = 128;
constexpr int kSubbands = 32;

// Value of prefix-code symbol s at [s + 1], for s = -1 .. 63: symbols 0, 1, 2,
// 3, 4, ... stand for 0, 1, -1, 2, -2, ... (and a missing code, -1, for 0).
struct SymbolValues {
    // There are 65 slots so that symbol -1 can be indexed at 0. For example, symbol 3 gives (3 +
    // 1) / 2 = 2, symbol 4 gives -(4 / 2) = -2, and -1 gives (-1 + 1) / 2 = 0.
    int32_t value[65];
    constexpr SymbolValues() : value{} {
        for (int symbol = -1; symbol < 64; ++symbol)
            value[symbol + 1] = (symbol & 1) ? (symbol + 1) / 2 : -(symbol / 2);
    }
};
// Built at compile time by the constexpr constructor.
constexpr SymbolValues kSymbolValues;

// The values of a subband whose every possible bit lies inside the data: the
// same reading without end checks, one load per value or pair.
void read_quantised_inside(BitReader& reader, int selector, int fixed_length, int32_t* values, int n) {
    // The bit position is held in a local and written back only at the end. This relies on the
    // caller having proved with unchecked_reads_fit that the largest possible total fits.
    const uint8_t* data = reader.start;
    uint32_t index = reader.bit_index;
    const int width = atrac3_fixed_width[selector];
    if (selector == 1) {
        const int pairs = n / 2;
        if (fixed_length) {
            for (int i = 0; i < pairs; ++i) {
                // The top width bits of the 64-bit window form v; its high part (v >> 2) and low
                // two bits (v & 3) each index atrac3_pair_fixed.
                const uint32_t v = static_cast<uint32_t>(load_bits64_unchecked(data, index) >> (64 - width));
                index += static_cast<uint32_t>(width);
                values[2 * i] = atrac3_pair_fixed[v >> 2];
                values[2 * i + 1] = atrac3_pair_fixed[v & 3];
            }
        } else {
            const VlcTable& table = atrac3_spectral_codes[0];
            for (int i = 0; i < pairs; ++i) {
                // The root lookup uses root_bits of lookahead, but the position advances only by
                // the matched code's real length.
                const VlcEntry& entry = table.entries[load_bits64_unchecked(data, index) >> (64 - table.root_bits)];
                index += static_cast<uint32_t>(entry.length);
                values[2 * i] = atrac3_pair_codes[entry.symbol][0];
                values[2 * i + 1] = atrac3_pair_codes[entry.symbol][1];
            }
        }
    } else if (fixed_length) {
        for (int i = 0; i < n; ++i) {
            // The arithmetic shift of the signed window sign-extends the field; for example, the
            // 3-bit field 111 reads as -1.
            values[i] = static_cast<int32_t>(static_cast<int64_t>(load_bits64_unchecked(data, index)) >> (64 - width));
            index += static_cast<uint32_t>(width);
        }
    } else {
        const VlcTable& table = atrac3_spectral_codes[selector - 1];
        for (int i = 0; i < n; ++i) {
            const VlcEntry& entry = table.entries[load_bits64_unchecked(data, index) >> (64 - table.root_bits)];
            index += static_cast<uint32_t>(entry.length);
            values[i] = kSymbolValues.value[entry.symbol + 1];
        }
    }
    reader.bit_index = index;
}

}  // namespace

void atrac3_read_quantised(BitReader& reader, int selector, int fixed_length, int32_t* values, int n) {
    // A null data pointer, a selector outside 1..7 or n = 0 always falls through to the plain
    // reader.
    if (reader.start != nullptr && selector >= 1 && selector <= 7 && n > 0) {
        const VlcTable& table = atrac3_spectral_codes[selector - 1];
        // One root lookup decodes every code when the table has no second level.
        const bool single_level = table.root_bits >= 1 && table.root_bits <= 24 &&
                                  table.used_entries == (1 << table.root_bits);
        const int width = atrac3_fixed_width[selector];
        // This is an upper bound, since no code is longer than the root. For example, n = 8 with
        // root_bits 6 gives 48 bits; pairs use only n / 2 codes and so stay under it.
        const uint64_t most_bits = static_cast<uint64_t>(n) * static_cast<uint64_t>(fixed_length ? width : table.root_bits);
        if ((fixed_length || single_level) && unchecked_reads_fit(reader, most_bits))
            return read_quantised_inside(reader, selector, fixed_length, values, n);
    }
    atrac3_read_quantised_plain(reader, selector, fixed_length, values, n);
}

// Reads through the checked bit reader, one value or pair per call.
void atrac3_read_quantised_plain(BitReader& reader, int selector, int fixed_length, int32_t* values, int n) {
    const int width = atrac3_fixed_width[selector];
    if (selector == 1) {
        const int pairs = n / 2;
        if (fixed_length) {
            for (int i = 0; i < pairs; ++i) {
                const uint32_t v = read_bits(reader, width);
                values[2 * i] = atrac3_pair_fixed[v >> 2];
                values[2 * i + 1] = atrac3_pair_fixed[v & 3];
            }
        } else {
            for (int i = 0; i < pairs; ++i) {
                const int symbol = read_vlc_symbol(reader, atrac3_spectral_codes[0], 3);
                // The code is complete, so every bit pattern yields a symbol 0..8.
                values[2 * i] = atrac3_pair_codes[symbol][0];
                values[2 * i + 1] = atrac3_pair_codes[symbol][1];
            }
        }
        return;
    }
    if (fixed_length) {
        for (int i = 0; i < n; ++i) values[i] = read_signed_bits(reader, width);
    } else {
        const VlcTable& table = atrac3_spectral_codes[selector - 1];
        for (int i = 0; i < n; ++i) {
            const int symbol = read_vlc_symbol(reader, table, 3);
            // Symbols 0, 1, 2, 3, 4, ... stand for 0, 1, -1, 2, -2, ...
            values[i] = (symbol & 1) ? (symbol + 1) / 2 : -(symbol / 2);
        }
    }
}

int atrac3_parse_spectrum(const DspKernels& kernels, BitReader& reader, float* spectrum) {
    // The 5-bit field allows 0..31, matching the 32 entries of the arrays below.
    const int last_subband = static_cast<int>(read_bits(reader, 5));
    const int fixed_length = static_cast<int>(read_bits(reader, 1));

    int selectors[kSubbands];
    int scale_indexes[kSubbands];
    // The stream stores all selectors first, then the scale indexes. A subband with selector 0 has
    // no scale index and is zeroed below.
    for (int i = 0; i <= last_subband; ++i) selectors[i] = static_cast<int>(read_bits(reader, 3));
    for (int i = 0; i <= last_subband; ++i)
        scale_indexes[i] = selectors[i] != 0 ? static_cast<int>(read_bits(reader, 6)) : 0;

    int32_t values[kMaxSubbandWidth];
    for (int i = 0; i <= last_subband; ++i) {
        const int first = atrac3_subband_start[i];
        const int end = atrac3_subband_start[i + 1];
        const int n = end - first;
        if (selectors[i] == 0) {
            for (int k = first; k < end; ++k) spectrum[k] = 0.0f;
            continue;
        }
        atrac3_read_quantised(reader, selectors[i], fixed_length, values, n);
        // For example, a value of 3 lands in the spectrum as 3 × step.
        const float step = atrac_scale_factors[scale_indexes[i]] * atrac3_inverse_quant_step[selectors[i]];
        scale_integers(kernels, spectrum + first, values, step, n);
    }
    // Tonal runs are added onto this array, so coefficients above the last coded subband must be
    // cleared of the previous block's values.
    for (int k = atrac3_subband_start[last_subband + 1]; k < ATRAC3_OUTPUT_SAMPLES; ++k) spectrum[k] = 0.0f;
    // The caller derives the highest band to transform from this value.
    return last_subband;
}

}  // namespace at3dec
