// The signal of the shipped sample: three seconds of stereo at 44.1 kHz,
// two tones per channel (left 440 Hz and 2637 Hz, right 660 Hz and 3951 Hz)
// with 50 ms fades at both ends, as interleaved 16-bit PCM.
#pragma once

#include <cstdint>
#include <vector>

namespace at3dec {

constexpr int ATRAC3_SAMPLE_RATE = 44100;
constexpr int ATRAC3_SAMPLE_FRAMES = 3 * ATRAC3_SAMPLE_RATE;

std::vector<int16_t> atrac3_sample_signal();

}  // namespace at3dec
