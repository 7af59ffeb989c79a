// The ATRAC3+ decoder as its users see it: create from the stream's settings,
// decode one coded block at a time into per-channel float arrays, destroy.
//
// A decode call first sets the sample count to 0, then to the number of samples
// per channel it wrote (2048). A block that fails to decode yields no samples,
// and the decoder stays usable. The result is the number of bytes consumed, or a
// negative error code. Creation fails while only stand-in constant tables are
// built in, unless the build allows them (AT3DEC_ATRAC3P_STANDIN).
#pragma once

#include <cstddef>
#include <cstdint>

#include "atrac3p/channel_unit.h"
#include "core/log.h"

namespace at3dec {

struct Atrac3pDecoder;
struct DspKernels;  // dsp/kernels.h

constexpr int ATRAC3P_OUTPUT_SAMPLES = 2048;

// Null when the settings are rejected. The decoder runs `kernels` (which
// outlive it) and sends its messages to `log`.
Atrac3pDecoder* atrac3p_create(unsigned channels, int block_align, const DspKernels& kernels, const Log& log);
int atrac3p_decode_block(Atrac3pDecoder* decoder, float* const* out, int& out_samples,
                         const uint8_t* block, int block_size);
void atrac3p_destroy(Atrac3pDecoder* decoder);

// Reads one block's bits as atrac3p_decode_block would, without synthesising
// sound, and returns the samples per channel decoding it would yield (2048, or
// 0 for a block that fails). Give it every block in order: it carries the same
// state from block to block as a decoding decoder. *renews_synthesis (when
// given) says whether decoding the block would synthesise every channel unit,
// which renews the transform overlap and the filter bank's history, even when
// the block then fails (a second unit, an extension); a block that ends before
// its units yields silence and leaves both as they were, as does one that
// fails in its unit.
int atrac3p_parse_block(Atrac3pDecoder* decoder, const uint8_t* block, int block_size,
                        bool* renews_synthesis = nullptr);

// Back to the state of a new decoder.
void atrac3p_reset(Atrac3pDecoder* decoder);

// Whether this build decodes ATRAC3+ at all (atrac3p_create refuses every
// stream otherwise).
bool atrac3p_available();

// Which element of each (current, previous) history pair is the current
// block's: the pointers themselves point into the unit they belong to.
struct HistorySelection {
    uint8_t window[2], gain[2], tones[2], waves;
};

// The state a block's parse leaves for the next one (values a block sends stay
// in force until a later block sends new ones), without the synthesis
// histories: a checkpoint, copied by value. Taken from a decoder after any
// number of blocks, decoded or only parsed, and restored into a decoder of the
// same stream, that decoder then parses the following blocks exactly as the
// first would. Restoring leaves the synthesis state alone: from a reset
// decoder the output equals the first's once two blocks that renew the
// synthesis (see atrac3p_parse_block) have been decoded, each from its own
// parse state; blocks that renew nothing leave the synthesis as it was.
struct Atrac3pParsedState {
    CarriedUnitState unit;
    CarriedChannelState channel[2];
    HistorySelection current;
};
Atrac3pParsedState atrac3p_parsed_state(const Atrac3pDecoder& decoder);
void atrac3p_restore_parsed_state(Atrac3pDecoder& decoder, const Atrac3pParsedState& state);

}  // namespace at3dec
