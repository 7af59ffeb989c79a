// Tone synthesis: the sinusoids of each tone band rendered into the 128-sample
// subband signals, cross-faded between the previous block's tones and the
// current block's.
#pragma once

#include "atrac3p/channel_unit.h"
#include "dsp/kernels.h"

namespace at3dec {

// Constant tables, each value computed in double precision and rounded once to
// single; defined in the generated atrac3p/tone_tables.cpp.
// sin(i * 2 pi / 2048): the phase wheel of the tones.
extern const float tone_sine[2048];
// (1 - cos(i * 2 pi / 256)) / 2: rises over 0..127, falls over 128..255.
extern const float tone_fade[256];
// 2^((i - 3) / 4): tone level to amplitude.
extern const float tone_amp[64];

// Resolves the envelope of channel c's tone band b against the previous
// block's coded envelope, into the band's `effective` record.
void resolve_band_envelope(ChannelUnit& unit, int c, int b);

// Resolves the envelope of every tone band the synthesis will render (the
// unit has tones in this or the previous block, the band lies below the
// unit's subband count and has tones in either block). It uses parsed values
// only, so it runs right after the parse, on decoding and parse-only passes
// alike: the resolved envelopes are state the next block reads, and a
// parse-only pass must carry exactly what decoding carries.
void resolve_tone_envelopes(ChannelUnit& unit, int channels);

// Adds the tones of channel c and subband b (this block's and the previous
// block's, with their resolved envelopes) to the subband's 128 samples in `out`.
void synthesise_band_tones(const DspKernels& kernels, ChannelUnit& unit, int c, int b, float* out);

// Renders one band's tones of one block into `reg` (added to). offset 0 renders
// the first half of their 256-sample span, offset 128 the second half.
void render_tones(const ToneUnitInfo& params, const ToneBandInfo& band, const ToneEnvelope& env,
                  bool invert, int offset, float* reg);

}  // namespace at3dec
