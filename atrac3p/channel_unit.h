// The channel unit: everything read from one ATRAC3+ channel block (one or two
// audio channels), plus the per-channel state that carries from one block to
// the next: the parse state (CarriedUnitState, CarriedChannelState: coded
// values, window shapes, gain data, tones) and the synthesis state (overlap
// and filter-bank history).
//
// State that the next block needs is kept in pairs (current, previous). The
// pointers `window`/`prev_window`, `gain`/`prev_gain`, `tones`/`prev_tones` and
// `waves`/`prev_waves` always point at the two different elements of their own
// pair; after a unit has been synthesised the two pointers of each pair are
// exchanged, never the data. init_channel_unit sets them up; a unit must not be
// copied by value afterwards (the copy would point into the original).
#pragma once

#include <cstdint>

#include "core/bit_reader.h"
#include "core/log.h"
#include "dsp/filter_bank.h"
#include "dsp/gain_compensation.h"

namespace at3dec {

constexpr int QUANT_UNIT_COUNT = 32;   // quantisation units per channel
constexpr int SUBBAND_COUNT = 16;      // subbands of 128 coefficients per channel
constexpr int SPECTRUM_SIZE = 2048;    // coefficients (and samples) per channel and block
constexpr int MAX_TONES = 48;          // tones per unit and block, both channels together
constexpr int POWER_GROUP_COUNT = 5;   // power-compensation groups per channel

// First coefficient of each quantisation unit; entry 32 is the end.
inline constexpr int unit_start[QUANT_UNIT_COUNT + 1] = {
    0,    16,   32,   48,   64,   80,   96,   112,  128,  160,  192,  224,  256,  288,  320,  352, 384,
    448,  512,  576,  640,  704,  768,  896,  1024, 1152, 1280, 1408, 1536, 1664, 1792, 1920, 2048};

// The subband that contains each quantisation unit.
inline constexpr int unit_to_subband[QUANT_UNIT_COUNT] = {
    0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 4, 4, 5, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

// Start and stop of a tone band's envelope, in steps of 4 samples. As read,
// start is 0..31 or -1 when absent, stop is 0..31 or 32 when absent.
struct ToneEnvelope {
    int32_t has_start;
    int32_t has_stop;
    int32_t start;
    int32_t stop;
};

struct Tone {
    int32_t freq;   // 0..1023: steps of a 2048-step cycle per sample
    int32_t level;  // 0..63
    int32_t phase;  // 0..31: starting phase in steps of 64/2048 of a cycle
};

// Tones of one channel in one tone band (tone band i lies in subband i).
struct ToneBandInfo {
    ToneEnvelope coded;      // as read from the stream
    ToneEnvelope effective;  // resolved against the previous block by the synthesis
    int32_t count;           // 0..15 tones in this band
    int32_t first;           // index of the band's first tone in ToneUnitInfo::tone
};

// Unit-level tone data of one block.
struct ToneUnitInfo {
    int32_t has_tones;
    int32_t amp_per_tone;             // every tone carries its own level (the only supported form)
    int32_t band_count;               // 1..16
    uint8_t shared[SUBBAND_COUNT];    // channel 1's band uses channel 0's tones
    uint8_t swapped[SUBBAND_COUNT];   // the two channels' band records are exchanged
    uint8_t inverted[SUBBAND_COUNT];  // channel 1's band is synthesised with inverted sign
    int32_t tone_count;               // tones allocated so far in `tone`
    Tone tone[MAX_TONES];             // both channels, in allocation order
};

// The coded parameters of one channel that stay in force from block to block
// (a value a block does not send keeps the last one sent), and both sets of
// each history pair. With CarriedUnitState it is the state a block's parse
// leaves for the next: a checkpoint copies the two by value.
struct CarriedChannelState {
    int32_t channel_index;      // 0 or 1, fixed at creation
    int32_t transmitted_units;  // leading units whose word lengths are coded explicitly
    int32_t tail_mode;          // 0..3: how word lengths from transmitted_units up are filled
    int32_t split_index;        // split point of tail mode 3
    int32_t codebook_set;       // 0 or 1: which set of spectrum code tables
    int32_t word_length[QUANT_UNIT_COUNT];  // 0..7; 0 = unit carries no coefficients
    int32_t scale_index[QUANT_UNIT_COUNT];  // 0..63
    // Code-table index as transmitted; for a channel-1 unit silent in this
    // channel but not in channel 0: 0 = reuse channel 0's coefficients, 1 = silent.
    int32_t table_index[QUANT_UNIT_COUNT];
    uint8_t power_index[POWER_GROUP_COUNT];  // 0..15; 15 when not transmitted

    uint8_t window_history[2][SUBBAND_COUNT];
    uint8_t* window;       // current block's window-shape flags (0 normal, 1 steep)
    uint8_t* prev_window;  // previous block's

    GainPoints gain_history[2][SUBBAND_COUNT];
    GainPoints* gain;       // current block's gain data, 16 subbands
    GainPoints* prev_gain;  // previous block's
    int32_t gain_band_count;  // 0: no gain data this block; else the subbands it covers

    ToneBandInfo tone_history[2][SUBBAND_COUNT];
    ToneBandInfo* tones;       // current block's tone bands
    ToneBandInfo* prev_tones;  // previous block's
};

struct UnitChannel : CarriedChannelState {
    // Cleared and read anew by every parse before anything uses them, so
    // nothing of them carries to the next block.
    int16_t quant_coeffs[SPECTRUM_SIZE];
};

// The unit-level half of the state a block's parse leaves for the next (see
// CarriedChannelState).
struct CarriedUnitState {
    int32_t unit_kind;            // 0: one channel, 1: two channels
    int32_t quant_unit_count;     // 1..28 or 32
    int32_t subband_count;        // subbands reached by the coded units, 1..16
    int32_t active_unit_count;    // one past the highest unit with a non-zero word length
    int32_t coded_subband_count;  // subbands reached by the active units, 0..16
    int32_t muted;
    int32_t full_table_range;     // 1: code-table indexes 0..7; 0: 0..3, remapped
    int32_t has_noise;
    int32_t noise_level;
    int32_t noise_table;
    uint8_t swap_flags[SUBBAND_COUNT];  // stereo: exchange the two channels in this subband
    uint8_t sign_flags[SUBBAND_COUNT];  // stereo: negate channel 1 in this subband

    ToneUnitInfo wave_history[2];
    ToneUnitInfo* waves;       // current block's tones
    ToneUnitInfo* prev_waves;  // previous block's
};

// A unit: the carried parse state, the channels' coefficients, and the
// synthesis state (filter-bank history and transform overlap), which only
// decoding writes.
struct ChannelUnit : CarriedUnitState {
    UnitChannel coded_channel[2];

    FilterBankHistory filter_bank_history[2];
    float overlap_buf[2][SPECTRUM_SIZE];
};

// Every field is in one of the named parts: one added to ChannelUnit or
// UnitChannel themselves would be state a checkpoint misses.
static_assert(sizeof(UnitChannel) == sizeof(CarriedChannelState) + sizeof(int16_t) * SPECTRUM_SIZE,
              "UnitChannel holds the carried channel state and the coefficients only");
static_assert(sizeof(ChannelUnit) == sizeof(CarriedUnitState) + 2 * sizeof(UnitChannel) + 2 * sizeof(FilterBankHistory) +
                                         2 * sizeof(float) * SPECTRUM_SIZE,
              "ChannelUnit holds the carried unit state, its channels and the synthesis state only");

// Puts a zero-filled unit into its starting state: channel indexes 0 and 1,
// every current pointer at element 0 of its pair and every previous pointer at
// element 1. Everything else stays zero (no tones, no gain points, window
// shape 0, silent histories).
void init_channel_unit(ChannelUnit& unit);

// Exchanges the current and previous pointers of the unit's tone record and of
// the window, gain and tone sets of its first `channel_count` channels.
void exchange_unit_histories(ChannelUnit& unit, int channel_count);

// Reads one channel unit of `channel_count` (1 or 2) channels from `reader`,
// which stands at the first bit after the channel block's type. Returns 0, or
// ERROR_INVALID_DATA / ERROR_MISSING_FEATURE after telling `log` why; on failure the
// unit keeps whatever was read before the fault. Reads past the reader's end see
// zero bits.
int parse_channel_unit(const Log& log, BitReader& reader, ChannelUnit& unit, int channel_count);

}  // namespace at3dec
