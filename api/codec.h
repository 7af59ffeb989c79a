// One interface over the two codecs, used by every public entry point: the
// block decoder, the whole-file decode, the frame count and the file reader.
#pragma once

#include <cstddef>
#include <cstdint>

#include "at3dec/at3dec.h"
#include "core/log.h"
#include "dsp/kernels.h"

namespace at3dec {

// What decoding a block does, as parse finds it.
enum BlockOutcome : int {
    BLOCK_DECODES = 1,  // decodes without failure
    BLOCK_RENEWS = 2,   // renews the synthesis state (only with BLOCK_DECODES)
};

struct Codec {
    int format_tag;
    int samples_per_block;
    // Whether a block that fails still yields samples (silence) or none.
    bool failed_blocks_yield;
    // Blocks that renew the decoder's state (BLOCK_RENEWS) a decoder must decode
    // before a block for that block's samples to be exact, when it starts from
    // a fresh state (ATRAC3) or from a restored parse state (ATRAC3+).
    int warmup_blocks;

    // A decoder for checked fields, running `kernels` (which outlive it) and
    // logging to `log`; null when the codec refuses them or memory ran out.
    void* (*open)(const At3decStreamInfo& fields, const DspKernels& kernels, const Log& log);
    // Decodes one block into out (samples_per_block floats per channel); a null
    // block stands for one missing or shorter than the block size. Returns the
    // samples per channel written (samples_per_block, or 0 for a failed block
    // of a codec whose failed blocks yield none); `decoded` says whether the
    // block decoded without failure.
    int (*decode)(void* decoder, const uint8_t* block, int size, float* const* out, bool& decoded);
    // Reads a block's bits as decode would, without synthesising sound, and
    // says what decoding it does (BLOCK_* flags). For ATRAC3+ it carries the
    // same state decode does; for ATRAC3 the answer depends on the block alone.
    int (*parse)(void* decoder, const uint8_t* block, int size);
    void (*reset)(void* decoder);
    void (*close)(void* decoder);

    // Checkpoints of the parse state, for a codec whose blocks leave values in
    // force for later blocks (null otherwise).
    std::size_t (*parsed_state_size)(const void* decoder);
    void (*save_parsed_state)(const void* decoder, uint8_t* out);
    void (*restore_parsed_state)(void* decoder, const uint8_t* in);
};

// The codec for a format tag; null for any other tag.
const Codec* builtin_codec(int format_tag);

// How the whole-file decode finds a codec; tests substitute their own.
using CodecLookup = const Codec* (*)(int format_tag);

// The frames decoding every whole block of `fields.data` yields. For a codec
// whose failed blocks yield nothing, `decoder` (fresh, not used otherwise)
// parses every block; it is left after the last block.
uint64_t count_stream_frames(const Codec& codec, void* decoder, const At3decStreamInfo& fields);

// Whole blocks in the stream's data.
inline uint64_t whole_blocks(const At3decStreamInfo& fields) {
    return fields.block_align > 0 ? fields.data_size / static_cast<uint64_t>(fields.block_align) : 0;
}

}  // namespace at3dec
