// Scale-factor indexes of one channel, for the active quantisation units.
#include "atrac3p/atrac3p_data_tables.h"
#include "atrac3p/code_tables.h"
#include "atrac3p/parse_steps.h"
#include "core/log.h"

namespace at3dec {

namespace {

// Weight curves subtracted in the weighted modes: floor(i / 2) and floor(i / 3).
constexpr int8_t scale_index_weights[2][QUANT_UNIT_COUNT] = {
    {0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14, 15, 15},
    {0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10},
};

inline int sf_symbol(BitReader& reader, int table) { return read_vlc_symbol(reader, scale_codes[table], 1); }

// Small-table symbols are signed 4-bit deltas.
inline int sf_signed_symbol(BitReader& reader, int table) {
    const int symbol = read_vlc_symbol(reader, scale_codes[table], 1);
    return ((symbol & 15) ^ 8) - 8;
}

int apply_scale_weights(int32_t* sf, int weight, int active) {
    const int8_t* weights = scale_index_weights[weight - 1];
    for (int i = 0; i < active; ++i) {
        const int value = sf[i] - weights[i];
        if (value < 0 || value > 63) {
            emit_log(LOG_LEVEL_ERROR, "SF index out of range: pos=%d, val=%d!\n", i, value);
            return ERROR_INVALID_DATA;
        }
        sf[i] = value;
    }
    return 0;
}

}  // namespace

int read_scale_indexes(BitReader& reader, ChannelUnit& unit, int ch) {
    int32_t* sf = unit.coded_channel[ch].scale_index;
    const int32_t* sf0 = unit.coded_channel[0].scale_index;
    const int active = unit.active_unit_count;

    const int mode = static_cast<int>(read_bits(reader, 2));
    switch (mode) {
        case 0:
            for (int i = 0; i < active; ++i) sf[i] = static_cast<int32_t>(read_bits(reader, 6));
            return 0;
        case 1: {
            const int selector = static_cast<int>(read_bits(reader, 2));
            if (ch == 1) {
                for (int i = 0; i < active; ++i) sf[i] = (sf0[i] + sf_symbol(reader, selector)) & 63;
                return 0;
            }
            if (selector == 3) {
                const int base = static_cast<int>(read_bits(reader, 6));
                const int row = static_cast<int>(read_bits(reader, 6));
                expand_shape(base, scale_index_shapes[row], sf, active);
                const int explicit_count = static_cast<int>(read_bits(reader, 5));
                const int delta_bits = static_cast<int>(read_bits(reader, 2));
                const int offset = static_cast<int>(read_bits(reader, 4));
                for (int i = 0; i < explicit_count; ++i)
                    sf[i] = (sf[i] + static_cast<int>(read_bits(reader, 4)) - 7) & 63;
                for (int i = explicit_count; i < active; ++i)
                    sf[i] = (sf[i] + offset + static_cast<int>(read_bits_or_zero(reader, delta_bits)) - 7) & 63;
                return 0;
            }
            const int explicit_count = static_cast<int>(read_bits(reader, 5));
            const int delta_bits = static_cast<int>(read_bits(reader, 3));
            const int base = static_cast<int>(read_bits(reader, 6));
            if (explicit_count > active || delta_bits == 7) {
                emit_log(LOG_LEVEL_ERROR, "SF mode 1: invalid parameters!\n");
                return ERROR_INVALID_DATA;
            }
            for (int i = 0; i < explicit_count; ++i) sf[i] = static_cast<int32_t>(read_bits(reader, 6));
            for (int i = explicit_count; i < active; ++i)
                sf[i] = (base + static_cast<int>(read_bits_or_zero(reader, delta_bits))) & 63;
            return selector != 0 ? apply_scale_weights(sf, selector, active) : 0;
        }
        case 2: {
            const int table = static_cast<int>(read_bits(reader, 2));
            if (ch == 1) {
                sf[0] = (sf0[0] + sf_symbol(reader, table)) & 63;
                for (int i = 1; i < active; ++i)
                    sf[i] = (sf[i - 1] + sf_symbol(reader, table) + sf0[i] - sf0[i - 1]) & 63;
                return 0;
            }
            const int base = static_cast<int>(read_bits(reader, 6));
            const int row = static_cast<int>(read_bits(reader, 6));
            expand_shape(base, scale_index_shapes[row], sf, active);
            for (int i = 0; i < active; ++i) sf[i] = (sf[i] + sf_signed_symbol(reader, 4 + table)) & 63;
            return 0;
        }
        default: {
            if (ch == 1) {
                for (int i = 0; i < active; ++i) sf[i] = sf0[i];
                return 0;
            }
            const int weight = static_cast<int>(read_bits(reader, 2));
            const int table = static_cast<int>(read_bits(reader, 2));
            if (weight == 3) {
                const int base = static_cast<int>(read_bits(reader, 6));
                const int row = static_cast<int>(read_bits(reader, 6));
                expand_shape(base, scale_index_shapes[row], sf, active);
                int correction = static_cast<int>(read_bits(reader, 4)) - 8;
                sf[0] = (sf[0] + correction) & 63;
                for (int i = 1; i < active; ++i) {
                    correction += sf_signed_symbol(reader, 4 + table);
                    sf[i] = (sf[i] + correction) & 63;
                }
                return 0;
            }
            sf[0] = static_cast<int32_t>(read_bits(reader, 6));
            for (int i = 1; i < active; ++i) sf[i] = (sf[i - 1] + sf_symbol(reader, table)) & 63;
            return weight != 0 ? apply_scale_weights(sf, weight, active) : 0;
        }
    }
}

}  // namespace at3dec
