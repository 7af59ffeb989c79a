// Process-wide constant tables of ATRAC3's spectrum scale and two-band QMF
// synthesis (ATRAC3+ has tables of its own). They stay in dsp/ beside the QMF
// stage they feed, whose kernels are in the dsp kernel tables.
#pragma once

namespace at3dec {

// 2^((i - 15) / 3): scale-factor index to linear amplitude. Zero until built.
extern float atrac_scale_factors[64];

// Symmetric window of the two-band QMF synthesis, synthesis gain included.
// Zero until built.
extern float qmf48_taps[48];

// Fills both tables once per process; later calls, from any thread, wait for it.
void build_atrac_common_tables();

}  // namespace at3dec
