// Code-table indexes of one channel: which spectrum code each active unit uses.
#include "atrac3p/code_tables.h"
#include "atrac3p/parse_steps.h"
#include "core/log.h"

namespace at3dec {

int read_table_count(BitReader& reader, const ChannelUnit& unit) {
    if (!read_bit(reader)) return unit.active_unit_count;
    const int count = static_cast<int>(read_bits(reader, 5));
    if (count > unit.active_unit_count) {
        emit_log(LOG_LEVEL_ERROR, "Invalid number of code table indexes: %d!\n", count);
        return ERROR_INVALID_DATA;
    }
    return count;
}

int read_table_indexes(BitReader& reader, ChannelUnit& unit, int ch) {
    UnitChannel& channel = unit.coded_channel[ch];
    const int32_t* wl = channel.word_length;
    int32_t* ct = channel.table_index;
    const int32_t* wl0 = unit.coded_channel[0].word_length;
    const int32_t* ct0 = unit.coded_channel[0].table_index;
    const bool full_range = unit.full_table_range != 0;
    const int mask = full_range ? 7 : 3;

    channel.codebook_set = static_cast<int32_t>(read_bit(reader));
    const int mode = static_cast<int>(read_bits(reader, 2));
    if (mode == 3 && ch == 0) return 0;  // every index of channel 0 stays 0

    const int count = read_table_count(reader, unit);
    if (count < 0) return count;

    // On channel 1, a unit silent here but coded in channel 0 carries a reuse flag instead.
    auto reads_reuse_flag = [&](int i) { return ch == 1 && wl0[i] != 0; };

    switch (mode) {
        case 0:
            for (int i = 0; i < count; ++i) {
                if (wl[i] != 0)
                    ct[i] = static_cast<int32_t>(read_bits(reader, full_range ? 3 : 2));
                else if (reads_reuse_flag(i))
                    ct[i] = static_cast<int32_t>(read_bit(reader));
            }
            break;
        case 1: {
            const VlcTable& codes = table_index_codes[full_range ? 1 : 0];
            for (int i = 0; i < count; ++i) {
                if (wl[i] != 0)
                    ct[i] = read_vlc_symbol(reader, codes, 1);
                else if (reads_reuse_flag(i))
                    ct[i] = static_cast<int32_t>(read_bit(reader));
            }
            break;
        }
        case 2: {
            const VlcTable& first = table_index_codes[full_range ? 1 : 0];
            const VlcTable& delta = table_index_codes[full_range ? 2 : 0];
            int previous = 0;
            for (int i = 0; i < count; ++i) {
                if (wl[i] != 0) {
                    previous = i == 0 ? read_vlc_symbol(reader, first, 1)
                                      : (previous + read_vlc_symbol(reader, delta, 1)) & mask;
                    ct[i] = previous;
                } else if (reads_reuse_flag(i)) {
                    ct[i] = static_cast<int32_t>(read_bit(reader));
                }
            }
            break;
        }
        default: {  // channel 1: deltas to channel 0
            const VlcTable& codes = table_index_codes[full_range ? 3 : 0];
            for (int i = 0; i < count; ++i) {
                if (wl[i] != 0)
                    ct[i] = (ct0[i] + read_vlc_symbol(reader, codes, 1)) & mask;
                else if (wl0[i] != 0)
                    ct[i] = static_cast<int32_t>(read_bit(reader));
            }
            break;
        }
    }
    return 0;
}

}  // namespace at3dec
