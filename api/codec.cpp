/*
 * Puts the ATRAC3 and ATRAC3+ decoders behind the two `Codec` tables, so callers pick a table by
 * format tag and then call only through its function pointers. The ATRAC3 adapters return a
 * block's samples even when it fails, because the decoder gives silence. They also keep the record
 * of state sources by copying it out of caller bytes and back. The ATRAC3+ adapters return no
 * samples for a missing or failed block, and they save and restore the parse state as a fixed-size
 * struct. `count_stream_frames` runs the shared length pass straight over a stream's data in
 * memory.
 */
#include "api/codec.h"

#include "atrac3/atrac3.h"
#include "atrac3p/atrac3p.h"

#include <cstring>

namespace at3dec {

namespace {

// Callers size each channel array to `AT3DEC_MAX_SAMPLES_PER_BLOCK`, so both codecs' block output
// must fit in it.
static_assert(ATRAC3_OUTPUT_SAMPLES <= AT3DEC_MAX_SAMPLES_PER_BLOCK &&
                  ATRAC3P_OUTPUT_SAMPLES <= AT3DEC_MAX_SAMPLES_PER_BLOCK,
              "callers' channel arrays hold AT3DEC_MAX_SAMPLES_PER_BLOCK samples");

// The codec's settings array is read up to its 14th byte; a longer one is cut
// so its size always fits the codec's int.
int settings_size(const At3decStreamInfo& fields) {
    // For example, 70000 bytes are passed as 65536, and 20 bytes are passed as 20.
    return fields.codec_data_size > 0x10000 ? 0x10000 : static_cast<int>(fields.codec_data_size);
}

bool always_available() { return true; }

// The decoder reads 14 settings bytes in place.
int check_atrac3_fields(const At3decStreamInfo& fields) {
    // For example, 12 bytes of settings give `AT3DEC_ERR_MISSING_SETTINGS` before any decoder is
    // opened.
    return fields.codec_data == nullptr || fields.codec_data_size < 14 ? AT3DEC_ERR_MISSING_SETTINGS : AT3DEC_OK;
}

int no_further_checks(const At3decStreamInfo&) { return AT3DEC_OK; }

void* open_atrac3(const At3decStreamInfo& fields, const DspKernels& kernels, const Log& log) {
    return atrac3_create(fields.channels, fields.block_align, fields.codec_data, settings_size(fields), kernels, log);
}

int decode_atrac3(void* decoder, const uint8_t* block, int size, float* const* out, bool& decoded) {
    // Starts at 0, so a decoder that writes nothing reports no samples.
    int samples = 0;
    // A missing or short block still stands for its samples: the decoder gives silence for it.
    decoded = atrac3_decode_block(static_cast<Atrac3Decoder*>(decoder), out, samples, block, size) >= 0;
    return samples;
}

// The block's effect on the state rides above the outcome bits, for the record.
int parse_atrac3(void* decoder, const uint8_t* block, int size) {
    const int effect = atrac3_block_effect(static_cast<Atrac3Decoder*>(decoder), block, size);
    // `ATRAC3_DECODES` becomes `BLOCK_DECODES`, and the whole effect is shifted up by 8.
    // `note_atrac3_block` shifts it back down for the record.
    return ((effect & ATRAC3_DECODES) ? BLOCK_DECODES : 0) | (effect << BLOCK_DETAIL_SHIFT);
}

static_assert(ATRAC3_MAX_SOURCE_BLOCKS <= kMaxSourceBlocks, "the reader's arrays hold every source block");

// Records live in the reader's byte arrays: copied out and back, whatever their alignment.
void note_atrac3_block(void* sources, uint64_t block, int outcome) {
    Atrac3StateSources record;
    // Copying through a local keeps the record correctly aligned whatever the caller's byte
    // offset; the record is copied back after the update.
    std::memcpy(&record, sources, sizeof record);
    atrac3_note_block(record, block, outcome >> BLOCK_DETAIL_SHIFT);
    std::memcpy(sources, &record, sizeof record);
}

int atrac3_sources(const void* sources, uint64_t* blocks) {
    Atrac3StateSources record;
    std::memcpy(&record, sources, sizeof record);
    return atrac3_source_blocks(record, blocks);
}

void reset_atrac3(void* decoder) { atrac3_reset(static_cast<Atrac3Decoder*>(decoder)); }
void close_atrac3(void* decoder) { atrac3_destroy(static_cast<Atrac3Decoder*>(decoder)); }

void* open_atrac3p(const At3decStreamInfo& fields, const DspKernels& kernels, const Log& log) {
    return atrac3p_create(static_cast<unsigned>(fields.channels), fields.block_align, kernels, log);
}

int decode_atrac3p(void* decoder, const uint8_t* block, int size, float* const* out, bool& decoded) {
    int samples = 0;
    // A null block is failed without calling the decoder, and every failure returns 0 samples,
    // matching `failed_blocks_yield` false.
    decoded = block != nullptr &&
              atrac3p_decode_block(static_cast<Atrac3pDecoder*>(decoder), out, samples, block, size) >= 0;
    return decoded ? samples : 0;
}

int parse_atrac3p(void* decoder, const uint8_t* block, int size) {
    // A missing block reports neither decoding nor renewing.
    if (block == nullptr) return 0;
    bool renews = false;
    // The renew flag is reported even when the parse fails, so a block that fails after renewing
    // still counts as renewing.
    const bool decodes = atrac3p_parse_block(static_cast<Atrac3pDecoder*>(decoder), block, size, &renews) > 0;
    return (decodes ? BLOCK_DECODES : 0) | (renews ? BLOCK_RENEWS : 0);
}

void reset_atrac3p(void* decoder) { atrac3p_reset(static_cast<Atrac3pDecoder*>(decoder)); }
void close_atrac3p(void* decoder) { atrac3p_destroy(static_cast<Atrac3pDecoder*>(decoder)); }

std::size_t parsed_state_size_atrac3p(const void*) { return sizeof(Atrac3pParsedState); }
void save_parsed_state_atrac3p(const void* decoder, void* out) {
    *static_cast<Atrac3pParsedState*>(out) = atrac3p_parsed_state(*static_cast<const Atrac3pDecoder*>(decoder));
}
void restore_parsed_state_atrac3p(void* decoder, const void* in) {
    atrac3p_restore_parsed_state(*static_cast<Atrac3pDecoder*>(decoder),
                                 *static_cast<const Atrac3pParsedState*>(in));
}

// ATRAC3: the state comes from a few earlier blocks (see Atrac3StateSources).
const Codec kAtrac3{AT3DEC_FORMAT_ATRAC3,
                    "ATRAC3",
                    ATRAC3_OUTPUT_SAMPLES,
                    true,
                    false,
                    0,
                    always_available,
                    check_atrac3_fields,
                    open_atrac3,
                    decode_atrac3,
                    parse_atrac3,
                    reset_atrac3,
                    close_atrac3,
                    nullptr,
                    nullptr,
                    nullptr,
                    sizeof(Atrac3StateSources),
                    note_atrac3_block,
                    atrac3_sources,
                    ATRAC3_DECODED_RUN_SOURCES};

// ATRAC3+: from a restored parse state, two blocks that renew the synthesis
// make it exact (see atrac3p_parsed_state).
const Codec kAtrac3p{AT3DEC_FORMAT_ATRAC3P, "ATRAC3+", ATRAC3P_OUTPUT_SAMPLES, false, true, 2,
                     atrac3p_available, no_further_checks, open_atrac3p, decode_atrac3p, parse_atrac3p,
                     reset_atrac3p, close_atrac3p, parsed_state_size_atrac3p, save_parsed_state_atrac3p,
                     restore_parsed_state_atrac3p, 0, nullptr, nullptr, 0};

}  // namespace

const Codec* builtin_codec(int format_tag) {
    // Any other tag gives null, so callers must check the result before using it.
    if (format_tag == AT3DEC_FORMAT_ATRAC3) return &kAtrac3;
    if (format_tag == AT3DEC_FORMAT_ATRAC3P) return &kAtrac3p;
    return nullptr;
}

void* open_decoder(const Codec& codec, const At3decStreamInfo& fields, const DspKernels& kernels, const Log& log) {
    return codec.open(fields, kernels, log);
}

uint64_t count_stream_frames(const Codec& codec, void* decoder, const At3decStreamInfo& fields) {
    // Widened to 64 bits so that `b * align` cannot overflow for late blocks.
    const uint64_t align = static_cast<uint64_t>(fields.block_align);
    uint64_t frames = 0;
    // The visitor does nothing, and each block's address is the data start plus its index times
    // the block size. For example, 10000 data bytes with `block_align` 384 give 26 whole blocks.
    count_frames(
        codec, decoder, whole_blocks(fields), fields.block_align,
        [&](uint64_t b) { return fields.data + b * align; }, [](uint64_t, int, uint64_t) {}, frames);
    return frames;
}

}  // namespace at3dec
