#include "api/codec.h"

#include "atrac3/atrac3.h"
#include "atrac3p/atrac3p.h"

namespace at3dec {

namespace {

static_assert(ATRAC3_OUTPUT_SAMPLES <= AT3DEC_MAX_SAMPLES_PER_BLOCK &&
                  ATRAC3P_OUTPUT_SAMPLES <= AT3DEC_MAX_SAMPLES_PER_BLOCK,
              "callers' channel arrays hold AT3DEC_MAX_SAMPLES_PER_BLOCK samples");

// The codec's settings array is read up to its 14th byte; a longer one is cut
// so its size always fits the codec's int.
int settings_size(const At3decStreamInfo& fields) {
    return fields.codec_data_size > 0x10000 ? 0x10000 : static_cast<int>(fields.codec_data_size);
}

void* open_atrac3(const At3decStreamInfo& fields, const DspKernels& kernels, const Log& log) {
    return atrac3_create(fields.channels, fields.block_align, fields.codec_data, settings_size(fields), kernels, log);
}

int decode_atrac3(void* decoder, const uint8_t* block, int size, float* const* out, bool& decoded) {
    int samples = 0;
    // A missing or short block still stands for its samples: the decoder gives silence for it.
    decoded = atrac3_decode_block(static_cast<Atrac3Decoder*>(decoder), out, samples, block, size) >= 0;
    return samples;
}

// A block that decodes renews everything; a failed one may renew a unit, but
// never the band filters' history.
int parse_atrac3(void* decoder, const uint8_t* block, int size) {
    return atrac3_block_parses(static_cast<Atrac3Decoder*>(decoder), block, size) ? BLOCK_DECODES | BLOCK_RENEWS : 0;
}

void reset_atrac3(void* decoder) { atrac3_reset(static_cast<Atrac3Decoder*>(decoder)); }
void close_atrac3(void* decoder) { atrac3_destroy(static_cast<Atrac3Decoder*>(decoder)); }

void* open_atrac3p(const At3decStreamInfo& fields, const DspKernels& kernels, const Log& log) {
    return atrac3p_create(static_cast<unsigned>(fields.channels), fields.block_align, kernels, log);
}

int decode_atrac3p(void* decoder, const uint8_t* block, int size, float* const* out, bool& decoded) {
    int samples = 0;
    decoded = block != nullptr &&
              atrac3p_decode_block(static_cast<Atrac3pDecoder*>(decoder), out, samples, block, size) >= 0;
    return decoded ? samples : 0;
}

int parse_atrac3p(void* decoder, const uint8_t* block, int size) {
    if (block == nullptr) return 0;
    bool renews = false;
    if (atrac3p_parse_block(static_cast<Atrac3pDecoder*>(decoder), block, size, &renews) <= 0) return 0;
    return renews ? BLOCK_DECODES | BLOCK_RENEWS : BLOCK_DECODES;
}

void reset_atrac3p(void* decoder) { atrac3p_reset(static_cast<Atrac3pDecoder*>(decoder)); }
void close_atrac3p(void* decoder) { atrac3p_destroy(static_cast<Atrac3pDecoder*>(decoder)); }

std::size_t parsed_state_size_atrac3p(const void* decoder) {
    return atrac3p_parsed_state_size(static_cast<const Atrac3pDecoder*>(decoder));
}
void save_parsed_state_atrac3p(const void* decoder, uint8_t* out) {
    atrac3p_save_parsed_state(static_cast<const Atrac3pDecoder*>(decoder), out);
}
void restore_parsed_state_atrac3p(void* decoder, const uint8_t* in) {
    atrac3p_restore_parsed_state(static_cast<Atrac3pDecoder*>(decoder), in);
}

// ATRAC3: three blocks in a row that decode renew all the state (see atrac3_block_parses).
const Codec kAtrac3{AT3DEC_FORMAT_ATRAC3, ATRAC3_OUTPUT_SAMPLES, true, 3,
                    open_atrac3, decode_atrac3, parse_atrac3, reset_atrac3, close_atrac3,
                    nullptr, nullptr, nullptr};

// ATRAC3+: from a restored parse state, two blocks that renew the synthesis
// make it exact (see atrac3p_save_parsed_state).
const Codec kAtrac3p{AT3DEC_FORMAT_ATRAC3P, ATRAC3P_OUTPUT_SAMPLES, false, 2,
                     open_atrac3p, decode_atrac3p, parse_atrac3p, reset_atrac3p, close_atrac3p,
                     parsed_state_size_atrac3p, save_parsed_state_atrac3p, restore_parsed_state_atrac3p};

}  // namespace

const Codec* builtin_codec(int format_tag) {
    if (format_tag == AT3DEC_FORMAT_ATRAC3) return &kAtrac3;
    if (format_tag == AT3DEC_FORMAT_ATRAC3P) return &kAtrac3p;
    return nullptr;
}

uint64_t count_stream_frames(const Codec& codec, void* decoder, const At3decStreamInfo& fields) {
    const uint64_t blocks = whole_blocks(fields);
    const uint64_t per_block = static_cast<uint64_t>(codec.samples_per_block);
    if (codec.failed_blocks_yield) return blocks * per_block;
    uint64_t frames = 0;
    for (uint64_t b = 0; b < blocks; ++b)
        if (codec.parse(decoder, fields.data + b * static_cast<uint64_t>(fields.block_align), fields.block_align) &
            BLOCK_DECODES)
            frames += per_block;
    return frames;
}

}  // namespace at3dec
