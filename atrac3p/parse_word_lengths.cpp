// Word lengths of one channel: four coding modes, a tail rule for the units
// past the explicitly coded ones, and optional weight curves.
#include "atrac3p/atrac3p_data_tables.h"
#include "atrac3p/code_tables.h"
#include "atrac3p/parse_steps.h"
#include "core/log.h"

namespace at3dec {

namespace {

// Weight curves added to the word lengths; row (W - 1) + 3 * channel_index.
constexpr int8_t word_length_weights[6][QUANT_UNIT_COUNT] = {
    {5, 5, 4, 4, 3, 3, 2, 2, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {5, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {6, 5, 5, 5, 4, 4, 4, 4, 3, 3, 3, 3, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0},
    {5, 5, 4, 4, 3, 3, 2, 2, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {5, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {6, 5, 5, 5, 5, 5, 5, 5, 3, 3, 3, 3, 2, 2, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
};

// One delta symbol; deltas are added modulo 8 (7 acts as -1).
inline int wl_symbol(BitReader& reader, int table) {
    return read_vlc_symbol(reader, word_length_codes[table], 1);
}

}  // namespace

int read_tail_info(BitReader& reader, UnitChannel& channel, const ChannelUnit& unit) {
    channel.tail_mode = static_cast<int32_t>(read_bits(reader, 2));
    if (channel.tail_mode == 0) {
        channel.transmitted_units = unit.quant_unit_count;
        return 0;
    }
    channel.transmitted_units = static_cast<int32_t>(read_bits(reader, 5));
    if (channel.transmitted_units > unit.quant_unit_count) {
        emit_log(LOG_LEVEL_ERROR, "Invalid number of transmitted units!\n");
        return ERROR_INVALID_DATA;
    }
    if (channel.tail_mode == 3)
        channel.split_index = 2 * channel.channel_index + 1 + static_cast<int32_t>(read_bits(reader, 2));
    return 0;
}

int read_word_lengths(BitReader& reader, ChannelUnit& unit, int ch) {
    UnitChannel& channel = unit.coded_channel[ch];
    int32_t* wl = channel.word_length;
    const int32_t* wl0 = unit.coded_channel[0].word_length;
    const int unit_count = unit.quant_unit_count;
    int weight = 0;
    int result;

    channel.tail_mode = 0;
    const int mode = static_cast<int>(read_bits(reader, 2));
    switch (mode) {
        case 0:
            for (int i = 0; i < unit_count; ++i) wl[i] = static_cast<int32_t>(read_bits(reader, 3));
            return 0;
        case 1:
            if (ch == 0) {
                weight = static_cast<int>(read_bits(reader, 2));
                if ((result = read_tail_info(reader, channel, unit)) < 0) return result;
                const int coded = channel.transmitted_units;
                if (coded > 0) {
                    const int explicit_count = static_cast<int>(read_bits(reader, 5));
                    if (explicit_count > coded) {
                        emit_log(LOG_LEVEL_ERROR, "WL mode 1: invalid position!\n");
                        return ERROR_INVALID_DATA;
                    }
                    const int delta_bits = static_cast<int>(read_bits(reader, 2));
                    const int base = static_cast<int>(read_bits(reader, 3));
                    for (int i = 0; i < explicit_count; ++i) wl[i] = static_cast<int32_t>(read_bits(reader, 3));
                    for (int i = explicit_count; i < coded; ++i)
                        wl[i] = (base + static_cast<int>(read_bits_or_zero(reader, delta_bits))) & 7;
                }
            } else {
                if ((result = read_tail_info(reader, channel, unit)) < 0) return result;
                const int coded = channel.transmitted_units;
                if (coded > 0) {
                    const int table = static_cast<int>(read_bits(reader, 2));
                    for (int i = 0; i < coded; ++i) wl[i] = (wl0[i] + wl_symbol(reader, table)) & 7;
                }
            }
            break;
        case 2: {
            if ((result = read_tail_info(reader, channel, unit)) < 0) return result;
            const int coded = channel.transmitted_units;
            if (coded > 0 && ch == 0) {
                const bool paired = read_bit(reader) != 0;
                const int table = static_cast<int>(read_bit(reader));
                const int base = static_cast<int>(read_bits(reader, 3));
                const int row = static_cast<int>(read_bits(reader, 4));
                expand_shape(base, word_length_shapes[base][row], wl, coded);
                if (!paired) {
                    for (int i = 0; i < coded; ++i) wl[i] = (wl[i] + wl_symbol(reader, table)) & 7;
                } else {
                    int i = 0;
                    for (; i + 1 < coded; i += 2) {
                        if (read_bit(reader)) continue;  // the pair keeps its shape values
                        wl[i] = (wl[i] + wl_symbol(reader, table)) & 7;
                        wl[i + 1] = (wl[i + 1] + wl_symbol(reader, table)) & 7;
                    }
                    if (coded & 1) wl[coded - 1] = (wl[coded - 1] + wl_symbol(reader, table)) & 7;
                }
            } else if (coded > 0) {
                const int table = static_cast<int>(read_bits(reader, 2));
                wl[0] = (wl0[0] + wl_symbol(reader, table)) & 7;
                for (int i = 1; i < coded; ++i)
                    wl[i] = (wl[i - 1] + wl_symbol(reader, table) + wl0[i] - wl0[i - 1]) & 7;
            }
            break;
        }
        default: {
            weight = static_cast<int>(read_bits(reader, 2));
            if ((result = read_tail_info(reader, channel, unit)) < 0) return result;
            const int coded = channel.transmitted_units;
            if (coded > 0) {
                const int table = static_cast<int>(read_bits(reader, 2));
                wl[0] = static_cast<int32_t>(read_bits(reader, 3));
                for (int i = 1; i < coded; ++i) wl[i] = (wl[i - 1] + wl_symbol(reader, table)) & 7;
            }
            break;
        }
    }

    const int coded = channel.transmitted_units;
    if (channel.tail_mode == 2) {
        for (int i = coded; i < unit_count; ++i)
            wl[i] = ch == 1 ? static_cast<int32_t>(read_bit(reader)) : 1;
    } else if (channel.tail_mode == 3) {
        int end = ch == 1 ? coded + channel.split_index : unit_count - channel.split_index;
        // Compared unsigned: an end below 0 also counts as beyond the array.
        if (static_cast<unsigned>(end) > QUANT_UNIT_COUNT) {
            emit_log(LOG_LEVEL_ERROR, "Split point beyond array");
            end = QUANT_UNIT_COUNT;
        }
        for (int i = coded; i < end; ++i) wl[i] = 1;
    }

    if (weight != 0) {
        const int8_t* weights = word_length_weights[(weight - 1) + 3 * channel.channel_index];
        for (int i = 0; i < unit_count; ++i) {
            const int value = wl[i] + weights[i];
            if (value < 0 || value > 7) {
                emit_log(LOG_LEVEL_ERROR, "WL index out of range: pos=%d, val=%d!\n", i, value);
                return ERROR_INVALID_DATA;
            }
            wl[i] = value;
        }
    }
    return 0;
}

}  // namespace at3dec
