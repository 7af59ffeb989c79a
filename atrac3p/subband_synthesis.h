// Subband reconstruction of one channel unit: per subband an inverse MDCT with
// the window shapes of this and the previous block, overlap-add under gain
// control, tones on top, then the 16-band filter bank.
#pragma once

#include "atrac3p/channel_unit.h"
#include "dsp/mdct.h"

namespace at3dec {

struct Atrac3pDecoder;

// Rising halves of the two window slopes: sin((i + 0.5) * pi / 128) and sin((i + 0.5) * pi / 256).
extern float sine_rise_64[64];
extern float sine_rise_128[128];

// Fills both window tables once per process; later calls, from any thread, wait for it.
void build_window_tables();

// coefficients: 128 values, reversed in place when b is odd. result: 256 samples.
// shape: current block's flag + 2 * previous block's flag (1 = steep slope).
void imdct_subband(const MdctPlan& plan, float* coefficients, float* result, int shape, int b);

// Turns the decoder's spectrum rows 0 .. channels - 1 into its output rows, then
// exchanges the unit's current and previous histories.
void reconstruct_unit(Atrac3pDecoder& decoder, ChannelUnit& unit, int channels);

}  // namespace at3dec
