// Dequantisation of a parsed channel unit: scaled coefficients, shaped noise in
// the coded units of each subband (power compensation), then the stereo
// exchange and sign flags.
#pragma once

#include <array>

#include "atrac3p/channel_unit.h"
#include "dsp/kernels.h"

namespace at3dec {

namespace dequantise_detail {
constexpr std::array<float, 64> make_scale_table() {
    constexpr int mantissa[3] = {29205, 36796, 46360};
    std::array<float, 64> table{};
    for (int i = 0; i < 64; ++i)
        table[i] = static_cast<float>(static_cast<double>(mantissa[i % 3]) *
                                      static_cast<double>(1LL << (i / 3)) / 1048576.0);
    return table;
}
}  // namespace dequantise_detail

// scale_table[i] = {29205, 36796, 46360}[i mod 3] * 2^(i / 3) / 2^20, exact in single precision.
inline constexpr std::array<float, 64> scale_table = dequantise_detail::make_scale_table();
// Quantiser step by word length; 0 for word length 0.
extern const float step_table[8];
// Power-compensation gain by power level: n / 32, 0 for level 15.
extern const float power_gain[16];
extern const int subband_power_group[SUBBAND_COUNT];
extern const int subband_first_unit[SUBBAND_COUNT + 1];

// Writes rows 0 .. channels - 1 of `spectrum` (2048 floats each) from the unit.
void dequantise_unit(const DspKernels& kernels, const ChannelUnit& unit, float (*spectrum)[SPECTRUM_SIZE],
                     int channels);

// Adds the noise of subband b to channel c's row, starting at noise_start in the noise table.
void compensate_power(const ChannelUnit& unit, int c, float* row, int noise_start, int b);

}  // namespace at3dec
