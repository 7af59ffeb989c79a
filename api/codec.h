// One interface over the two codecs and the one driver over it: every public
// entry point (the block decoder, the whole-file decode, the frame count and
// the file reader) opens a decoder, counts frames and runs blocks through the
// functions here.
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
    BLOCK_RENEWS = 2,   // renews the synthesis state (ATRAC3+, also a block that
                        // fails after its unit)
};
// Bits from here up say, in the codec's own terms, what a block does to the
// state (for its record of state sources).
constexpr int BLOCK_DETAIL_SHIFT = 8;

// The most renewing blocks a codec with checkpoints asks a seek to decode first.
constexpr int kMaxWarmupBlocks = 4;

struct Codec {
    int format_tag;
    const char* name;
    int samples_per_block;
    // Whether a block that fails still yields samples (silence) or none.
    bool failed_blocks_yield;
    // The tag is the extensible format's: a fmt that names a registered
    // sub-format holds some other format.
    bool extensible_tag;

    // How a seek rebuilds the state a continuous decode has before a block.
    //  - A codec with a record of state sources (ATRAC3; the source functions
    //    below are set): a block's parse answer depends on the block alone,
    //    and the state before a block comes from a few earlier blocks that
    //    the record, kept by noting each block's answer in order, names; the
    //    seek decodes those from a fresh decoder.
    //  - A codec with checkpoints (ATRAC3+; the parse-state functions below
    //    are set): blocks leave parse state in force for later blocks, kept
    //    at checkpoints; a block that renews nothing leaves the synthesis
    //    state as it was, so the seek decodes the last `warmup_blocks` blocks
    //    that renew the synthesis (BLOCK_RENEWS), each from the parse state
    //    before it, from a fresh decoder, then restores the parse state
    //    before the target.
    int warmup_blocks;

    // Whether this build decodes the format at all (its tables are usable).
    bool (*available)();
    // Checks on host-given fields beyond the layout: AT3DEC_OK or the code.
    int (*check_fields)(const At3decStreamInfo& fields);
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
    // says what decoding it does (BLOCK_* flags). For a codec with
    // checkpoints it carries the same parse state decode does; otherwise the
    // answer depends on the block alone.
    int (*parse)(void* decoder, const uint8_t* block, int size);
    void (*reset)(void* decoder);
    void (*close)(void* decoder);

    // Checkpoints of the parse state, for a codec whose blocks leave values in
    // force for later blocks (null otherwise). A checkpoint is
    // parsed_state_size bytes, aligned as new storage is; restoring one
    // replaces the parse state and leaves the synthesis state alone.
    std::size_t (*parsed_state_size)(const void* decoder);
    void (*save_parsed_state)(const void* decoder, void* out);
    void (*restore_parsed_state)(void* decoder, const void* in);

    // The record of state sources (null otherwise): sources_size bytes, all
    // zero for a fresh decoder's state. note_block takes the blocks' parse
    // answers in stream order; source_blocks gives the blocks to decode, in
    // rising order and at most kMaxSourceBlocks, for the state before the
    // next block.
    std::size_t sources_size;
    void (*note_block)(void* sources, uint64_t block, int outcome);
    int (*source_blocks)(const void* sources, uint64_t* blocks);
    // This many blocks in a row that decode are by themselves the sources of
    // the state after them.
    int decoded_run_sources;
};

// The most blocks a record of state sources names.
constexpr int kMaxSourceBlocks = 9;

// The codec for a format tag; null for any other tag.
const Codec* builtin_codec(int format_tag);

// How the whole-file decode finds a codec; tests substitute their own.
using CodecLookup = const Codec* (*)(int format_tag);

// The one place a decoder is opened for checked fields.
void* open_decoder(const Codec& codec, const At3decStreamInfo& fields, const DspKernels& kernels, const Log& log);

// Whole blocks in the stream's data.
inline uint64_t whole_blocks(const At3decStreamInfo& fields) {
    return fields.block_align > 0 ? fields.data_size / static_cast<uint64_t>(fields.block_align) : 0;
}

// The length pass: the frames decoding blocks 0 .. block_count - 1 yields.
// block_at(b) gives block b's bytes (null when they cannot be read, which
// ends the pass with false). For a codec whose failed blocks yield nothing,
// or when every block is to be visited, `decoder` (fresh) parses every block,
// and visit(b, outcome, frames_before) sees each block's parse outcome before
// the next is parsed (the decoder then holds the parse state after b);
// otherwise nothing is parsed or visited.
template <typename BlockAt, typename Visit>
bool count_frames(const Codec& codec, void* decoder, uint64_t block_count, int block_size, BlockAt block_at,
                  Visit visit, uint64_t& frames, bool visit_every_block = false) {
    const uint64_t per_block = static_cast<uint64_t>(codec.samples_per_block);
    frames = 0;
    if (codec.failed_blocks_yield && !visit_every_block) {
        frames = block_count * per_block;
        return true;
    }
    for (uint64_t b = 0; b < block_count; ++b) {
        const uint8_t* block = block_at(b);
        if (block == nullptr) return false;
        const int outcome = codec.parse(decoder, block, block_size);
        visit(b, outcome, frames);
        if (codec.failed_blocks_yield || (outcome & BLOCK_DECODES)) frames += per_block;
    }
    return true;
}

// The frames decoding every whole block of `fields.data` yields. For a codec
// whose failed blocks yield nothing, `decoder` (fresh, not used otherwise)
// parses every block; it is left after the last block.
uint64_t count_stream_frames(const Codec& codec, void* decoder, const At3decStreamInfo& fields);

// Decodes one block of a counted stream into out and gives the frames it
// adds to the output: what the decoder yields, never more than
// `frames_left` (the count fixed the total; the output never passes it) nor
// `room` (a faulty decoder is clamped to its caller's arrays).
inline int decode_counted_block(const Codec& codec, void* decoder, const uint8_t* block, int size,
                                float* const* out, uint64_t frames_left, int room, bool& decoded) {
    const int yielded = codec.decode(decoder, block, size, out, decoded);
    if (yielded <= 0) return 0;
    const int count = yielded < room ? yielded : room;
    return static_cast<uint64_t>(count) < frames_left ? count : static_cast<int>(frames_left);
}

// The one block loop over a counted stream, shared by the whole-file decode
// (which steps through every block) and the reader (which steps on demand
// and restarts where a seek puts it). The decoder's state is the one before
// next_block; the blocks before it added frames_before_next frames.
struct BlockCursor {
    const Codec* codec = nullptr;
    void* decoder = nullptr;
    int block_size = 0;
    uint64_t block_count = 0;
    uint64_t frames = 0;  // the counted total

    uint64_t next_block = 0;
    uint64_t frames_before_next = 0;

    bool at_end() const { return next_block >= block_count; }

    // Decodes next_block, whose bytes are `block`, into out (room frames per
    // channel) and moves past it. Returns the frames it adds.
    int step(const uint8_t* block, float* const* out, int room, bool& decoded) {
        const int count = decode_counted_block(*codec, decoder, block, block_size, out, frames - frames_before_next,
                                               room, decoded);
        ++next_block;
        frames_before_next += static_cast<uint64_t>(count);
        return count;
    }

    void restart(uint64_t block, uint64_t frames_before) {
        next_block = block;
        frames_before_next = frames_before;
    }
};

}  // namespace at3dec
