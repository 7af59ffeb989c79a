// Channel-unit parse: the order of the parameter groups, the unit-level fields
// and the helpers the groups share.
#include "atrac3p/channel_unit.h"

#include <cstring>
#include <utility>

#include "atrac3p/parse_steps.h"
#include "core/log.h"

namespace at3dec {

namespace {

// Which shape element applies to each quantisation unit (minus one; units 0..2 use the base alone).
constexpr uint8_t shape_group[QUANT_UNIT_COUNT] = {0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5,
                                                   5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 9, 9};

}  // namespace

void init_channel_unit(ChannelUnit& unit) {
    for (int ch = 0; ch < 2; ++ch) {
        UnitChannel& channel = unit.coded_channel[ch];
        channel.channel_index = ch;
        channel.window = channel.window_history[0];
        channel.prev_window = channel.window_history[1];
        channel.gain = channel.gain_history[0];
        channel.prev_gain = channel.gain_history[1];
        channel.tones = channel.tone_history[0];
        channel.prev_tones = channel.tone_history[1];
    }
    unit.waves = &unit.wave_history[0];
    unit.prev_waves = &unit.wave_history[1];
}

void exchange_unit_histories(ChannelUnit& unit, int channel_count) {
    for (int ch = 0; ch < channel_count; ++ch) {
        UnitChannel& channel = unit.coded_channel[ch];
        std::swap(channel.window, channel.prev_window);
        std::swap(channel.gain, channel.prev_gain);
        std::swap(channel.tones, channel.prev_tones);
    }
    std::swap(unit.waves, unit.prev_waves);
}

int read_subband_flags(BitReader& reader, uint8_t* flags, int count) {
    for (int i = 0; i < count; ++i) flags[i] = 0;
    if (!read_bit(reader)) return 0;
    if (read_bit(reader)) {
        for (int i = 0; i < count; ++i) flags[i] = static_cast<uint8_t>(read_bit(reader));
    } else {
        for (int i = 0; i < count; ++i) flags[i] = 1;
    }
    return 1;
}

void expand_shape(int base, const int8_t* shape, int32_t* out, int count) {
    if (count <= 0) return;
    out[0] = out[1] = out[2] = base;
    for (int i = 3; i < count; ++i) out[i] = base - shape[shape_group[i] - 1];
}

int parse_channel_unit(BitReader& reader, ChannelUnit& unit, int channel_count) {
    if (channel_count != 1 && channel_count != 2) return ERROR_INVALID_DATA;

    const int unit_field = static_cast<int>(read_bits(reader, 5));
    if (unit_field >= 28 && unit_field <= 30) {
        emit_log(LOG_LEVEL_ERROR, "Invalid number of quantization units: %d!\n", unit_field + 1);
        return ERROR_INVALID_DATA;
    }
    unit.quant_unit_count = unit_field + 1;
    unit.muted = static_cast<int32_t>(read_bit(reader));

    for (int ch = 0; ch < channel_count; ++ch) {
        std::memset(unit.coded_channel[ch].word_length, 0, sizeof unit.coded_channel[ch].word_length);
        const int result = read_word_lengths(reader, unit, ch);
        if (result < 0) return result;
    }

    int active = unit.quant_unit_count;
    while (active > 0 && unit.coded_channel[0].word_length[active - 1] == 0 &&
           (channel_count == 1 || unit.coded_channel[1].word_length[active - 1] == 0)) {
        --active;
    }
    unit.active_unit_count = active;
    unit.subband_count = unit_to_subband[unit.quant_unit_count - 1] + 1;

    if (active == 0) {
        unit.coded_subband_count = 0;
    } else {
        unit.coded_subband_count = unit_to_subband[active - 1] + 1;
        for (int ch = 0; ch < channel_count; ++ch) {
            std::memset(unit.coded_channel[ch].scale_index, 0, sizeof unit.coded_channel[ch].scale_index);
            const int result = read_scale_indexes(reader, unit, ch);
            if (result < 0) return result;
        }
        unit.full_table_range = static_cast<int32_t>(read_bit(reader));
        for (int ch = 0; ch < channel_count; ++ch) {
            std::memset(unit.coded_channel[ch].table_index, 0, sizeof unit.coded_channel[ch].table_index);
            const int result = read_table_indexes(reader, unit, ch);
            if (result < 0) return result;
        }
    }

    read_quant_spectrum(reader, unit, channel_count);

    if (channel_count == 2) {
        read_subband_flags(reader, unit.swap_flags, unit.coded_subband_count);
        read_subband_flags(reader, unit.sign_flags, unit.coded_subband_count);
    }
    for (int ch = 0; ch < channel_count; ++ch)
        read_subband_flags(reader, unit.coded_channel[ch].window, unit.subband_count);

    int result = read_gain_data(reader, unit, channel_count);
    if (result < 0) return result;
    result = parse_tones(reader, unit, channel_count);
    if (result < 0) return result;

    unit.has_noise = static_cast<int32_t>(read_bit(reader));
    if (unit.has_noise) {
        unit.noise_level = static_cast<int32_t>(read_bits(reader, 4));
        unit.noise_table = static_cast<int32_t>(read_bits(reader, 4));
    }
    return 0;
}

}  // namespace at3dec
