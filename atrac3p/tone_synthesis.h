// Tone synthesis: the sinusoids of each tone band rendered into the 128-sample
// subband signals, cross-faded between the previous block's tones and the
// current block's.
#pragma once

#include "atrac3p/channel_unit.h"

namespace at3dec {

// sin(i * 2 pi / 2048): the phase wheel of the tones.
extern float tone_sine[2048];
// (1 - cos(i * 2 pi / 256)) / 2: rises over 0..127, falls over 128..255.
extern float tone_fade[256];
// 2^((i - 3) / 4): tone level to amplitude.
extern float tone_amp[64];

// Fills the three tables once per process; later calls, from any thread, wait for it.
void build_tone_tables();

// Adds the tones of channel c and subband b (this block's and the previous
// block's) to the subband's 128 samples in `out`, and stores the band's
// effective envelope for the next block.
void synthesise_band_tones(ChannelUnit& unit, int c, int b, float* out);

// Renders one band's tones of one block into `reg` (added to). offset 0 renders
// the first half of their 256-sample span, offset 128 the second half.
void render_tones(const ToneUnitInfo& params, const ToneBandInfo& band, const ToneEnvelope& env,
                  bool invert, int offset, float* reg);

}  // namespace at3dec
