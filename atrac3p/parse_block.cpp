// The block syntax of atrac3p_decode_block with the synthesis left out: the
// same start bit, channel-block kinds and channel-unit parse, so a block fails
// here exactly when it fails to decode. Only the parse can fail a block; the
// synthesis never does.
//
// State: the parse writes into each unit's current histories and reads no
// previous one; after a unit is reconstructed the decoder exchanges its
// current and previous histories, so the same exchange is made here after each
// unit that parsed. What the synthesis alone writes (overlap, filter-bank
// history, resolved tone envelopes, spectra) is never read by the parse.
#include "atrac3p/atrac3p.h"

#include "atrac3p/atrac3p_decoder.h"
#include "atrac3p/channel_unit.h"
#include "core/bit_reader.h"

namespace at3dec {

namespace {

constexpr int KIND_EXTENSION = 2;
constexpr int KIND_END = 3;

}  // namespace

int atrac3p_parse_block(Atrac3pDecoder* decoder, const uint8_t* block, int block_size) {
    if (!decoder) return 0;
    BitReader& reader = decoder->reader;
    if (init_bit_reader_bytes(reader, block, block_size) < 0) return 0;
    if (read_bit(reader)) return 0;

    int ch_block = 0;
    while (bits_remaining(reader) >= 2) {
        const int kind = static_cast<int>(read_bits(reader, 2));
        if (kind == KIND_END) break;
        if (kind == KIND_EXTENSION) return 0;
        if (ch_block >= decoder->num_channel_blocks || kind != decoder->block_kinds[ch_block]) return 0;

        ChannelUnit& unit = decoder->units[ch_block];
        unit.unit_kind = kind;
        const int channels = kind + 1;
        if (parse_channel_unit(reader, unit, channels) < 0) return 0;
        exchange_unit_histories(unit, channels);
        ++ch_block;
    }
    return ATRAC3P_OUTPUT_SAMPLES;
}

}  // namespace at3dec
