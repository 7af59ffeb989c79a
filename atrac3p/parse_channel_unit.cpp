// Channel-unit parse: the order of the parameter groups and the unit-level fields.
#include "atrac3p/channel_unit.h"

#include <cstring>

#include "atrac3p/parse_common.h"
#include "atrac3p/parse_steps.h"
#include "core/log.h"

namespace at3dec {

// Reads one channel unit's fields in stream order into `unit`. Later steps depend on counts set by
// earlier ones, so the steps must stay in this order. On the first failing step it returns that
// step's negative code and leaves `unit` partly filled; otherwise it returns 0.
int parse_channel_unit(const Log& log, BitReader& reader, ChannelUnit& unit, int channel_count) {
    if (channel_count != 1 && channel_count != 2) return ERROR_INVALID_DATA;

    const int unit_field = static_cast<int>(read_bits(reader, 5));
    // The 5-bit field gives 1..32 units. Values 28..30 (29..31 units) are rejected, while 31 (32
    // units) is accepted.
    if (unit_field >= 28 && unit_field <= 30) {
        log_message(log, LOG_LEVEL_ERROR, "Invalid number of quantization units: %d!\n", unit_field + 1);
        return ERROR_INVALID_DATA;
    }
    unit.quant_unit_count = unit_field + 1;
    unit.muted = static_cast<int32_t>(read_bit(reader));

    for (int ch = 0; ch < channel_count; ++ch) {
        // Word lengths are cleared first, so any unit the step leaves unset reads as zero in the
        // trimming loop below.
        std::memset(unit.coded_channel[ch].word_length, 0, sizeof unit.coded_channel[ch].word_length);
        const int result = parse_word_lengths(log, reader, unit, ch);
        if (result < 0) return result;
    }

    // Drops trailing units whose word length is zero in every channel. For example, 10 units whose
    // last non-zero length is at unit 6 give active = 7.
    int active = unit.quant_unit_count;
    while (active > 0 && unit.coded_channel[0].word_length[active - 1] == 0 &&
           (channel_count == 1 || unit.coded_channel[1].word_length[active - 1] == 0)) {
        --active;
    }
    unit.active_unit_count = active;
    // The subband count covers all units, while coded_subband_count below covers only the active
    // ones.
    unit.subband_count = unit_to_subband[unit.quant_unit_count - 1] + 1;

    // With no active units, no scale or table indexes are read, and the full_table_range bit is
    // not present in the stream.
    if (active == 0) {
        unit.coded_subband_count = 0;
    } else {
        unit.coded_subband_count = unit_to_subband[active - 1] + 1;
        for (int ch = 0; ch < channel_count; ++ch) {
            std::memset(unit.coded_channel[ch].scale_index, 0, sizeof unit.coded_channel[ch].scale_index);
            const int result = parse_scale_indexes(log, reader, unit, ch);
            if (result < 0) return result;
        }
        // In parse_quant_spectrum this bit decides whether table indexes are used as sent or first
        // remapped through table_index_remap.
        unit.full_table_range = static_cast<int32_t>(read_bit(reader));
        for (int ch = 0; ch < channel_count; ++ch) {
            std::memset(unit.coded_channel[ch].table_index, 0, sizeof unit.coded_channel[ch].table_index);
            const int result = parse_table_indexes(log, reader, unit, ch);
            if (result < 0) return result;
        }
    }

    // With no active units this reads no bits, but it still clears the coefficients and presets
    // the power indexes.
    parse_quant_spectrum(reader, unit, channel_count);

    // Swap and sign flags exist only in stereo and cover the coded subbands; window flags cover
    // every subband.
    if (channel_count == 2) {
        read_subband_flags(reader, unit.swap_flags, unit.coded_subband_count);
        read_subband_flags(reader, unit.sign_flags, unit.coded_subband_count);
    }
    for (int ch = 0; ch < channel_count; ++ch)
        read_subband_flags(reader, unit.coded_channel[ch].window, unit.subband_count);

    int result = parse_gain_data(log, reader, unit, channel_count);
    if (result < 0) return result;
    result = parse_tones(log, reader, unit, channel_count);
    if (result < 0) return result;

    // Level and table are read only when the flag is set; otherwise they keep whatever values the
    // unit already held.
    unit.has_noise = static_cast<int32_t>(read_bit(reader));
    if (unit.has_noise) {
        unit.noise_level = static_cast<int32_t>(read_bits(reader, 4));
        unit.noise_table = static_cast<int32_t>(read_bits(reader, 4));
    }
    return 0;
}

}  // namespace at3dec
