// The 16-bit conversion for any lane type (dsp/lanes.h): one or two channels
// a vector at a time, everything else (the last few samples, more channels)
// one value at a time.
//
// In an unnamed namespace for the reason given in dsp/lanes.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dsp/lanes.h"

namespace at3dec {
namespace {

template <class L>
void interleave_pcm16_lanes(const float* const* channels, int channel_count, int count, uint8_t* out) {
    int i = 0;
    if (channel_count == 1) {
        for (; i + L::width <= count; i += L::width) L::store_pcm16(out + 2 * i, L::load(channels[0] + i));
    } else if (channel_count == 2) {
        for (; i + L::width <= count; i += L::width)
            L::store_pcm16_pair(out + 4 * i, L::load(channels[0] + i), L::load(channels[1] + i));
    }
    uint8_t* p = out + static_cast<std::size_t>(i) * channel_count * 2;
    for (; i < count; ++i) {
        for (int c = 0; c < channel_count; ++c) {
            PlainLanes::store_pcm16(p, channels[c][i]);
            p += 2;
        }
    }
}

}  // namespace
}  // namespace at3dec
