/*
 * Points each history pair's current and previous pointers at the two halves of its array, then
 * after each block swaps those pointers, so the data just written becomes the previous set without
 * being copied.
 */
#include "atrac3p/channel_unit.h"

#include <utility>

namespace at3dec {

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
    // Only the first channel_count channels swap, so a one-channel unit leaves channel 1's
    // pointers as they are, while the unit-level tone records always swap.
    for (int ch = 0; ch < channel_count; ++ch) {
        UnitChannel& channel = unit.coded_channel[ch];
        std::swap(channel.window, channel.prev_window);
        std::swap(channel.gain, channel.prev_gain);
        std::swap(channel.tones, channel.prev_tones);
    }
    std::swap(unit.waves, unit.prev_waves);
}

}  // namespace at3dec
