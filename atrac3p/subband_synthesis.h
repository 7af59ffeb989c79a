// Synthesis of one channel unit: per subband an inverse MDCT with the window
// shapes of this and the previous block, overlap-add under gain control, tones
// on top, then the 16-band filter bank.
#pragma once

#include "atrac3p/channel_unit.h"
#include "dsp/gain_compensation.h"
#include "dsp/kernels.h"
#include "dsp/mdct.h"

namespace at3dec {

// The transforms every unit's synthesis uses and the kernels it runs them
// on; set up once per decoder.
struct SynthesisPlans {
    MdctPlan imdct_plan;          // 128 coefficients -> 256 samples, scale -1
    MdctPlan filter_bank_plan;    // 16 coefficients, scale 1/1024, for the filter bank
    GainCompensator gain_comp;    // level offset 6, location shift 2
    const DspKernels* kernels;    // the decoder's level
};

// Rising halves of the two window slopes: sin((i + 0.5) * pi / 128) and sin((i + 0.5) * pi / 256).
extern float sine_rise_64[64];
extern float sine_rise_128[128];

// Fills both window tables once per process; later calls, from any thread, wait for it.
void build_window_tables();

// Applies the window slopes for `shape` (as below) to one 256-sample transform.
void window_subband(const DspKernels& kernels, float* result, int shape);

// Turns spectrum rows 0 .. channels - 1 (dequantised, 2048 coefficients each;
// reordered in place) into 2048 samples in each of output[0 .. channels - 1].
// The unit's current and previous histories are left for the caller to exchange.
void synthesise_unit(const SynthesisPlans& plans, ChannelUnit& unit, float (*spectrum)[SPECTRUM_SIZE],
                     float* const* output, int channels);

}  // namespace at3dec
