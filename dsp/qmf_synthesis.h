// Two-band QMF synthesis stage with the 48-tap window qmf48_taps.
#pragma once


namespace at3dec {

struct DspKernels;  // dsp/kernels.h

// Merges low and high (count samples each, count even and positive) into
// 2 * count samples. output may be the same memory as low or high: all input
// is consumed before any output is written.
// delay: 46 values carried between calls of the same stage (zero at start).
// scratch: 46 + 2 * count floats of work space, contents meaningless between calls.
// qmf48_taps must have been built (build_atrac_common_tables).
// Runs the given table's kernel (dsp/kernels.h); every level gives the same bytes.
void atrac_qmf_synthesis(const DspKernels& kernels, const float* low, const float* high, int count,
                         float* output, float* delay, float* scratch);

}  // namespace at3dec
