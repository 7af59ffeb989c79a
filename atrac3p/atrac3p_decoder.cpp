// ATRAC3+ decoder: set-up and the block syntax. A block is a start bit (0),
// then channel blocks each introduced by a 2-bit kind, until the kind 3 or the
// end of the data. Each channel block is parsed, dequantised and synthesised
// straight into its output channels before the next one is read.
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

// Stand-in constant tables would decode real streams to wrong audio, so they
// are used only by builds that ask for them (tests, fuzzing).
#if AT3DEC_ATRAC3P_STANDIN
constexpr bool kStandInTablesAllowed = true;
#else
constexpr bool kStandInTablesAllowed = false;
#endif
}  // namespace

Atrac3pDecoder* atrac3p_create(unsigned channels, int block_align, const DspKernels& kernels, const Log& log) {
    if (atrac3p_data_tables_are_standin && !kStandInTablesAllowed) return nullptr;
    if (code_tables_data_fingerprint != atrac3p_code_data_fingerprint) return nullptr;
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

    decoder->num_channel_blocks = 1;
    decoder->block_kinds[0] = channels == 1 ? KIND_ONE_CHANNEL : KIND_TWO_CHANNELS;

    decoder->units = static_cast<ChannelUnit*>(alloc_zeroed(sizeof(ChannelUnit) * decoder->num_channel_blocks));
    if (!decoder->units) {
        atrac3p_destroy(decoder);
        return nullptr;
    }
    for (int i = 0; i < decoder->num_channel_blocks; ++i) init_channel_unit(decoder->units[i]);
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
        if (ch_block >= decoder.num_channel_blocks || kind != decoder.block_kinds[ch_block]) {
            log_message(decoder.log, LOG_LEVEL_WARNING,
                        "Frame data doesn't match channel configuration! ch_block %d >= num_channel_blocks %d",
                        ch_block, decoder.num_channel_blocks);
            return ERROR_INVALID_DATA;
        }

        ChannelUnit& unit = decoder.units[ch_block];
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
    int configured_channels = 0;
    for (int b = 0; b < decoder->num_channel_blocks; ++b) configured_channels += decoder->block_kinds[b] + 1;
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
    if (result < 0) return 0;
    int configured_channels = 0;
    for (int b = 0; b < decoder->num_channel_blocks; ++b) configured_channels += decoder->block_kinds[b] + 1;
    if (renews_synthesis != nullptr) *renews_synthesis = channels_seen == configured_channels;
    return ATRAC3P_OUTPUT_SAMPLES;
}

void atrac3p_reset(Atrac3pDecoder* decoder) {
    if (!decoder) return;
    std::memset(decoder->units, 0, sizeof(ChannelUnit) * decoder->num_channel_blocks);
    for (int i = 0; i < decoder->num_channel_blocks; ++i) init_channel_unit(decoder->units[i]);
    std::memset(decoder->spectrum, 0, sizeof decoder->spectrum);
}

namespace {

// What a block's parse carries to the next: every field of a unit before its
// filter-bank history and transform overlap, which only the synthesis writes,
// except the quantised coefficients, which every parse that succeeds clears
// and reads anew before anything uses them.
struct StateSpan {
    std::size_t begin;
    std::size_t end;
};
constexpr std::size_t kChannel0 = offsetof(ChannelUnit, coded_channel);
constexpr std::size_t kChannel1 = kChannel0 + sizeof(UnitChannel);
constexpr StateSpan kParsedState[] = {
    {0, kChannel0 + offsetof(UnitChannel, quant_coeffs)},
    {kChannel0 + offsetof(UnitChannel, power_index), kChannel1 + offsetof(UnitChannel, quant_coeffs)},
    {kChannel1 + offsetof(UnitChannel, power_index), offsetof(ChannelUnit, filter_bank_history)},
};
constexpr std::size_t parsed_state_bytes() {
    std::size_t total = 0;
    for (const StateSpan& span : kParsedState) total += span.end - span.begin;
    return total;
}
constexpr std::size_t kParsedStateBytes = parsed_state_bytes();
static_assert(offsetof(ChannelUnit, overlap_buf) > offsetof(ChannelUnit, filter_bank_history),
              "the synthesis histories close the unit");

// Which element of each (current, previous) pair is current: the pointers
// themselves point into the unit they were saved from.
struct PairSelection {
    uint8_t window[2], gain[2], tones[2], waves;
};

PairSelection pairs_of(const ChannelUnit& unit) {
    PairSelection p{};
    for (int ch = 0; ch < 2; ++ch) {
        const UnitChannel& channel = unit.coded_channel[ch];
        p.window[ch] = channel.window == channel.window_history[1];
        p.gain[ch] = channel.gain == channel.gain_history[1];
        p.tones[ch] = channel.tones == channel.tone_history[1];
    }
    p.waves = unit.waves == &unit.wave_history[1];
    return p;
}

void select_pairs(ChannelUnit& unit, const PairSelection& p) {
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

std::size_t atrac3p_parsed_state_size(const Atrac3pDecoder* decoder) {
    return decoder ? (kParsedStateBytes + sizeof(PairSelection)) * decoder->num_channel_blocks : 0;
}

void atrac3p_save_parsed_state(const Atrac3pDecoder* decoder, uint8_t* out) {
    for (int i = 0; i < decoder->num_channel_blocks; ++i) {
        const auto* unit = reinterpret_cast<const uint8_t*>(&decoder->units[i]);
        for (const StateSpan& span : kParsedState) {
            std::memcpy(out, unit + span.begin, span.end - span.begin);
            out += span.end - span.begin;
        }
        const PairSelection pairs = pairs_of(decoder->units[i]);
        std::memcpy(out, &pairs, sizeof pairs);
        out += sizeof pairs;
    }
}

void atrac3p_restore_parsed_state(Atrac3pDecoder* decoder, const uint8_t* in) {
    atrac3p_reset(decoder);
    for (int i = 0; i < decoder->num_channel_blocks; ++i) {
        auto* unit = reinterpret_cast<uint8_t*>(&decoder->units[i]);
        for (const StateSpan& span : kParsedState) {
            std::memcpy(unit + span.begin, in, span.end - span.begin);
            in += span.end - span.begin;
        }
        PairSelection pairs;
        std::memcpy(&pairs, in, sizeof pairs);
        in += sizeof pairs;
        select_pairs(decoder->units[i], pairs);
    }
}

void atrac3p_destroy(Atrac3pDecoder* decoder) {
    if (!decoder) return;
    free_and_clear(decoder->units);
    mdct_plan_free(decoder->synthesis.imdct_plan);
    mdct_plan_free(decoder->synthesis.filter_bank_plan);
    free_aligned(decoder);
}

}  // namespace at3dec
