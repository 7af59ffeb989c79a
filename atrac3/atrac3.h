// The ATRAC3 decoder as its users see it: create from the stream's settings,
// decode one coded block at a time into per-channel float arrays, destroy.
//
// A decode call sets the sample count to the number of samples per channel it
// wrote: always 1024, as a block that fails to decode (or is missing or short)
// yields 1024 samples of silence per channel, and the decoder stays usable.
// The result is the number of bytes consumed, or a negative error code.
#pragma once

#include <cstdint>

#include "core/log.h"

namespace at3dec {

struct Atrac3Decoder;
struct DspKernels;  // dsp/kernels.h

constexpr int ATRAC3_OUTPUT_SAMPLES = 1024;

// Null when the settings are rejected. `extradata` is the fmt chunk from byte 18 on.
// The decoder runs `kernels` (which outlive it) and sends its messages to `log`.
Atrac3Decoder* atrac3_create(int channels, int block_align, const uint8_t* extradata, int extradata_size,
                             const DspKernels& kernels, const Log& log);
int atrac3_decode_block(Atrac3Decoder* decoder, float* const* out, int& out_samples,
                        const uint8_t* block, int block_size);
void atrac3_destroy(Atrac3Decoder* decoder);

// Back to the state of a new decoder.
void atrac3_reset(Atrac3Decoder* decoder);

// What decoding a block does to a decoder's state (flags), as its bits say.
// Only the block's own bytes decide it, so any decoder of the stream may be
// asked, in any order; the one asked is left in no useful state (keep one
// for asking). It reads what decoding reads but the spectra, which come last
// in each unit and cannot fail, so it costs a small part of a decode.
//
// The state a decoder carries: per unit, the transform overlap and the gain
// points, which the synthesis of a unit replaces with values from that
// unit's block alone; the band filters' history, which a decoded block
// replaces with values from its own band signals; and the joint-stereo
// parameters, the last two sets read (a decoded block mixes with the two
// before its own). A failed block synthesises the units
// before the failing one and may have read the joint-stereo parameters; it
// leaves everything else as it was.
enum Atrac3BlockEffect : int {
    ATRAC3_RENEWS_FIRST_UNIT = 1,  // the first unit is synthesised
    ATRAC3_READS_JOINT = 2,        // joint-stereo parameters are read
    ATRAC3_DECODES = 4,            // decodes: every unit, the band filters
};
int atrac3_block_effect(Atrac3Decoder* decoder, const uint8_t* block, int block_size);

// Which earlier blocks the state before some block comes from, kept by
// noting every block's effect in order (block numbers plus one; 0: none).
// The state before block n depends on the blocks here alone: decoding them
// in order from a reset decoder gives, bit for bit, the state a decode from
// the stream's start has before n.
struct Atrac3StateSources {
    uint64_t last_decoded;         // the band filters' history and the second unit
    uint64_t decoded_before;       // the second unit as the last decoded block found it
    uint64_t first_unit_before;    // the first unit as the last decoded block found it
    uint64_t joint_before[2];      // the parameters it mixed with, older first
    uint64_t last_first_unit;      // the first unit
    uint64_t last_joint[2];        // the parameters in force, older first
};
constexpr int ATRAC3_MAX_SOURCE_BLOCKS = 8;
// Three blocks in a row that decode are the sources of the state after them,
// whatever came before.
constexpr int ATRAC3_DECODED_RUN_SOURCES = 3;
void atrac3_note_block(Atrac3StateSources& sources, uint64_t block, int effect);
// The blocks to decode, ascending and each once; returns their count.
int atrac3_source_blocks(const Atrac3StateSources& sources, uint64_t* blocks);

}  // namespace at3dec
