/*
 * Adds the tones of one subband and block onto the subband signal. resolve_tone_envelopes must run
 * first: for each band with tones now or before, it merges the coded start and stop of this and
 * the previous block into an effective envelope, counted in 4-sample steps. synthesise_band_tones
 * then renders the previous block's tones at offset 128 and this block's at offset 0, using the
 * effective envelope stored with each. It fades or crossfades them with tone_fade and adds the sum
 * to the signal. render_tones accumulates each tone's sine, applies the inversion and cuts the
 * samples outside the envelope.
 */
#include "atrac3p/tone_synthesis.h"

#include <algorithm>

#include "dsp/vector_ops.h"

namespace at3dec {

void render_tones(const ToneUnitInfo& params, const ToneBandInfo& band, const ToneEnvelope& env,
                  bool invert, int offset, float* reg) {
    for (int k = 0; k < band.count; ++k) {
        const int index = band.first + k;
        // band.first and band.count come from the parse and index the shared tone array.
        if (index < 0 || index >= MAX_TONES) break;  // the parse never allocates beyond the array
        const Tone& tone = params.tone[index];
        const float amplitude = tone_amp[tone.level & 63];
        const int freq = tone.freq & 1023;
        // The phase is anchored at sample 128 of the tone's 256-sample span.
        int pos = (tone.phase * 64 - (offset ^ 128) * freq) & 2047;
        for (int j = 0; j < 128; ++j) {
            // Each tone is added in double and rounded to float once per sample.
            reg[j] = static_cast<float>(static_cast<double>(tone_sine[pos]) * static_cast<double>(amplitude) +
                                        static_cast<double>(reg[j]));
            pos = (pos + freq) & 2047;
        }
    }

    if (invert)
        for (int j = 0; j < 128; ++j) reg[j] *= -1.0f;

    if (env.has_start) {
        // For example, at offset 0, start 20 gives p = 80: samples 0..79 are zeroed and 80..83
        // ramp up. Start 36 gives 144, outside this register, so nothing is cut.
        const int p = 4 * env.start - offset;
        if (p > 0 && p < 128) {
            for (int j = 0; j < p; ++j) reg[j] = 0.0f;
            // When start equals stop the ramp is skipped and only the samples before p are
            // cleared.
            if (!(env.has_stop && env.start == env.stop)) {
                // p < 128 and a multiple of 4, so the four ramp samples are inside the register.
                reg[p] *= tone_fade[0];
                reg[p + 1] *= tone_fade[32];
                reg[p + 2] *= tone_fade[64];
                reg[p + 3] *= tone_fade[96];
            }
        }
    }

    if (env.has_stop) {
        const int p = 4 * env.stop - offset;
        // p must be at most 124 so that the four ramp samples fit. For example, stop 40 at offset
        // 128 gives p = 32, and samples 36..127 are cleared.
        if (p >= 0 && p <= 124) {
            reg[p] *= tone_fade[96];
            reg[p + 1] *= tone_fade[64];
            reg[p + 2] *= tone_fade[32];
            reg[p + 3] *= tone_fade[0];
            for (int j = p + 4; j < 128; ++j) reg[j] = 0.0f;
        }
    }
}

void resolve_band_envelope(ChannelUnit& unit, int c, int b) {
    UnitChannel& channel = unit.coded_channel[c];
    ToneBandInfo& cur = channel.tones[b];
    const ToneBandInfo& prev = channel.prev_tones[b];
    // Positions of 4 samples over the 256-sample span that starts with this block.
    ToneEnvelope effective{};
    // This block's start counts only if it precedes its own stop, shifted by 32 steps (128
    // samples); otherwise the previous start is kept unshifted. For example, start 5 with stop 10
    // gives 37.
    if (cur.coded.has_start && cur.coded.start < cur.coded.stop) {
        effective.has_start = 1;
        effective.start = cur.coded.start + 32;
    } else if (prev.coded.has_start) {
        effective.has_start = 1;
        effective.start = prev.coded.start;
    }
    // Without a start, effective.start is 0, so any coded previous stop wins. With no stop
    // anywhere, the stop is 64, the end of the span, and has_stop stays 0.
    if (prev.coded.has_stop && prev.coded.stop >= effective.start) {
        effective.has_stop = 1;
        effective.stop = prev.coded.stop;
    } else if (cur.coded.has_stop) {
        effective.has_stop = 1;
        effective.stop = cur.coded.stop + 32;
    } else {
        effective.stop = 64;
    }
    cur.effective = effective;
}

void resolve_tone_envelopes(ChannelUnit& unit, int channels) {
    if (!unit.waves->has_tones && !unit.prev_waves->has_tones) return;
    const int subband_count = std::clamp(unit.subband_count, 0, SUBBAND_COUNT);
    for (int c = 0; c < channels; ++c) {
        const UnitChannel& channel = unit.coded_channel[c];
        for (int b = 0; b < subband_count; ++b)
            if (channel.tones[b].count || channel.prev_tones[b].count) resolve_band_envelope(unit, c, b);
    }
}

void synthesise_band_tones(const DspKernels& kernels, ChannelUnit& unit, int c, int b, float* out) {
    UnitChannel& channel = unit.coded_channel[c];
    const ToneBandInfo& cur = channel.tones[b];
    const ToneBandInfo& prev = channel.prev_tones[b];
    float reg_prev[128] = {};
    float reg_cur[128] = {};

    // The previous tones sound only if they stop at 32 or later, and the current ones only if they
    // start before 32.
    const bool prev_sounds = prev.count > 0 && prev.effective.stop >= 32;
    const bool cur_sounds = cur.count > 0 && cur.effective.start < 32;
    if (prev_sounds)
        render_tones(*unit.prev_waves, prev, prev.effective, unit.prev_waves->inverted[b] && c == 1, 128,
                     reg_prev);
    if (cur_sounds)
        render_tones(*unit.waves, cur, cur.effective, unit.waves->inverted[b] && c == 1, 0, reg_cur);

    // Both sounding: the second half of tone_fade weights the previous tones and the first half
    // the current ones. Otherwise, only a side without a coded stop or start gets its half of the
    // fade.
    if (prev_sounds && cur_sounds) {
        multiply_in_place(kernels, reg_prev, tone_fade + 128, 128);
        multiply_in_place(kernels, reg_cur, tone_fade, 128);
    } else {
        if (prev.count > 0 && !prev.effective.has_stop) multiply_in_place(kernels, reg_prev, tone_fade + 128, 128);
        if (cur.count > 0 && !cur.effective.has_start) multiply_in_place(kernels, reg_cur, tone_fade, 128);
    }

    // The tones are added onto the signal already in out, not written over it.
    for (int i = 0; i < 128; ++i) out[i] = (reg_cur[i] + reg_prev[i]) + out[i];
}

}  // namespace at3dec
