// ATRAC3+ decoder: set-up and the block syntax. A block is a start bit (0),
// then channel blocks each introduced by a 2-bit kind, until the kind 3 or the
// end of the data. The channel block is parsed, dequantised and synthesised
// straight into its output channels.
#include "atrac3p/atrac3p_decoder.h"

#include <cstddef>
#include <cstring>

#include "atrac3p/code_tables.h"
#include "atrac3p/dequantise.h"
#include "atrac3p/subband_synthesis.h"
#include "atrac3p/filter_bank.h"
#include "atrac3p/tone_synthesis.h"
#include "core/aligned_memory.h"
#include "core/log.h"
#include "atrac3p/atrac3p_data_tables.h"

namespace at3dec {

namespace {

constexpr int KIND_EXTENSION = 2;
constexpr int KIND_END = 3;
constexpr uint8_t KIND_ONE_CHANNEL = 0;
constexpr uint8_t KIND_TWO_CHANNELS = 1;
// Channel blocks per coded block: one, of one or two channels, for the channel
// counts a stream may have.
constexpr int kChannelBlocks = 1;

// Stand-in constant tables would decode real streams to wrong audio, so they
// are used only by builds that ask for them (tests, fuzzing).
#if AT3DEC_ATRAC3P_STANDIN
constexpr bool kStandInTablesAllowed = true;
#else
constexpr bool kStandInTablesAllowed = false;
#endif
}  // namespace

bool atrac3p_available() {
    return (!atrac3p_data_tables_are_standin || kStandInTablesAllowed) &&
           code_tables_data_fingerprint == atrac3p_code_data_fingerprint;
}

Atrac3pDecoder* atrac3p_create(unsigned channels, int block_align, const DspKernels& kernels, const Log& log) {
    if (!atrac3p_available()) return nullptr;
    if (channels < 1 || channels > 2 || block_align <= 0) return nullptr;

    auto* decoder = static_cast<Atrac3pDecoder*>(alloc_zeroed(sizeof(Atrac3pDecoder)));
    if (!decoder) return nullptr;
    decoder->block_align = block_align;
    decoder->log = log;
    decoder->synthesis.kernels = &kernels;

    if (mdct_plan_init(decoder->synthesis.filter_bank_plan, 5, 1, 1.0 / 1024) < 0) {
        atrac3p_destroy(decoder);
        return nullptr;
    }
    build_window_tables();
    filter_bank_window();  // built once per process
    if (mdct_plan_init(decoder->synthesis.imdct_plan, 8, 1, -1.0) < 0) {
        atrac3p_destroy(decoder);
        return nullptr;
    }
    gain_compensator_init(decoder->synthesis.gain_comp, 6, 2);

    decoder->unit_kind = channels == 1 ? KIND_ONE_CHANNEL : KIND_TWO_CHANNELS;
    init_channel_unit(decoder->unit);
    return decoder;
}

namespace {

// The block syntax: a start bit (0), then channel blocks each introduced by a
// 2-bit kind, until the kind 3 or the end of the data. Every channel unit is
// parsed, handed to use_unit(unit, first_channel, channels), and its current
// and previous histories are exchanged for the next block. Returns 0, or the
// negative code of the first failure (which ends the walk); *channels_seen
// counts the output channels of the units handled.
template <typename UseUnit>
int walk_channel_blocks(Atrac3pDecoder& decoder, const uint8_t* data, int size, UseUnit use_unit,
                        int& channels_seen) {
    channels_seen = 0;
    BitReader& reader = decoder.reader;
    if (init_bit_reader_bytes(reader, data, size) < 0) return ERROR_INVALID_DATA;

    if (read_bit(reader)) {
        log_message(decoder.log, LOG_LEVEL_ERROR, "Invalid start bit!");
        return ERROR_INVALID_DATA;
    }

    int ch_block = 0;
    while (bits_remaining(reader) >= 2) {
        const int kind = static_cast<int>(read_bits(reader, 2));
        if (kind == KIND_END) break;
        if (kind == KIND_EXTENSION) {
            log_message(decoder.log, LOG_LEVEL_ERROR, "Missing atrac3p feature: Channel unit extension");
            return ERROR_MISSING_FEATURE;
        }
        if (ch_block >= kChannelBlocks || kind != decoder.unit_kind) {
            log_message(decoder.log, LOG_LEVEL_WARNING,
                        "Frame data doesn't match channel configuration! ch_block %d >= num_channel_blocks %d",
                        ch_block, kChannelBlocks);
            return ERROR_INVALID_DATA;
        }

        ChannelUnit& unit = decoder.unit;
        unit.unit_kind = kind;
        const int channels = kind + 1;
        const int result = parse_channel_unit(decoder.log, reader, unit, channels);
        if (result < 0) return result;
        resolve_tone_envelopes(unit, channels);

        use_unit(unit, channels_seen, channels);
        exchange_unit_histories(unit, channels);

        channels_seen += channels;
        ++ch_block;
    }
    return 0;
}

}  // namespace

int atrac3p_decode_block(Atrac3pDecoder* decoder, float* const* out, int& out_samples, const uint8_t* data,
                         int size) {
    out_samples = 0;
    if (!decoder) return ERROR_INVALID_DATA;

    int channels_written = 0;
    const int result = walk_channel_blocks(
        *decoder, data, size,
        [&](ChannelUnit& unit, int first_channel, int channels) {
            dequantise_unit(*decoder->synthesis.kernels, unit, decoder->spectrum, channels);
            synthesise_unit(decoder->synthesis, unit, decoder->spectrum, out + first_channel, channels);
        },
        channels_written);
    if (result < 0) return result;

    // Output channels of channel blocks this block did not contain would otherwise
    // repeat whatever the caller's arrays held before (stale audio): they are silent.
    const int configured_channels = decoder->unit_kind + 1;
    for (int c = channels_written; c < configured_channels; ++c)
        std::memset(out[c], 0, sizeof(float) * SPECTRUM_SIZE);

    out_samples = ATRAC3P_OUTPUT_SAMPLES;
    return size < decoder->block_align ? size : decoder->block_align;
}

int atrac3p_parse_block(Atrac3pDecoder* decoder, const uint8_t* block, int block_size, bool* renews_synthesis) {
    if (renews_synthesis != nullptr) *renews_synthesis = false;
    if (!decoder) return 0;
    int channels_seen = 0;
    const int result =
        walk_channel_blocks(*decoder, block, block_size, [](ChannelUnit&, int, int) {}, channels_seen);
    // The unit is synthesised as soon as it is parsed, even when the block fails after it.
    if (renews_synthesis != nullptr) *renews_synthesis = channels_seen == decoder->unit_kind + 1;
    return result < 0 ? 0 : ATRAC3P_OUTPUT_SAMPLES;
}

void atrac3p_reset(Atrac3pDecoder* decoder) {
    if (!decoder) return;
    std::memset(&decoder->unit, 0, sizeof decoder->unit);
    init_channel_unit(decoder->unit);
    std::memset(decoder->spectrum, 0, sizeof decoder->spectrum);
}

namespace {

HistorySelection selection_of(const ChannelUnit& unit) {
    HistorySelection p{};
    for (int ch = 0; ch < 2; ++ch) {
        const UnitChannel& channel = unit.coded_channel[ch];
        p.window[ch] = channel.window == channel.window_history[1];
        p.gain[ch] = channel.gain == channel.gain_history[1];
        p.tones[ch] = channel.tones == channel.tone_history[1];
    }
    p.waves = unit.waves == &unit.wave_history[1];
    return p;
}

void select_histories(ChannelUnit& unit, const HistorySelection& p) {
    for (int ch = 0; ch < 2; ++ch) {
        UnitChannel& channel = unit.coded_channel[ch];
        channel.window = channel.window_history[p.window[ch]];
        channel.prev_window = channel.window_history[1 - p.window[ch]];
        channel.gain = channel.gain_history[p.gain[ch]];
        channel.prev_gain = channel.gain_history[1 - p.gain[ch]];
        channel.tones = channel.tone_history[p.tones[ch]];
        channel.prev_tones = channel.tone_history[1 - p.tones[ch]];
    }
    unit.waves = &unit.wave_history[p.waves];
    unit.prev_waves = &unit.wave_history[1 - p.waves];
}

}  // namespace

Atrac3pParsedState atrac3p_parsed_state(const Atrac3pDecoder& decoder) {
    const ChannelUnit& unit = decoder.unit;
    return Atrac3pParsedState{unit, {unit.coded_channel[0], unit.coded_channel[1]}, selection_of(unit)};
}

void atrac3p_restore_parsed_state(Atrac3pDecoder& decoder, const Atrac3pParsedState& state) {
    ChannelUnit& unit = decoder.unit;
    static_cast<CarriedUnitState&>(unit) = state.unit;
    for (int ch = 0; ch < 2; ++ch) static_cast<CarriedChannelState&>(unit.coded_channel[ch]) = state.channel[ch];
    select_histories(unit, state.current);  // the copied pointers point into the unit they were taken from
}

void atrac3p_destroy(Atrac3pDecoder* decoder) {
    if (!decoder) return;
    mdct_plan_free(decoder->synthesis.imdct_plan);
    mdct_plan_free(decoder->synthesis.filter_bank_plan);
    free_aligned(decoder);
}

}  // namespace at3dec
