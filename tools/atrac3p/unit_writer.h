// ATRAC3+ channel-unit writer: turns chosen field values and coding modes into
// the bits that the decoder's parse reads back as exactly those values.
//
// A plan holds the values as the parse should deliver them plus the coding
// choices (mode numbers and their small parameters). The writer is the inverse
// of each coding mode: it derives the transmitted deltas, symbols and fields
// from the values. When a value cannot be expressed with the chosen mode (a
// delta with no code, a field too narrow, a tail rule the values do not follow)
// the writer fails with a message naming the field, instead of writing bits
// that would decode differently.
//
// Exceptions to "values as delivered", where the decoder changes values after
// reading them: tone band records are given as coded, before the shared and
// swapped bands are resolved; a channel-1 unit that reuses channel 0's
// coefficients is given with word length 0 and table index (flag) 0.
//
// Tables: the prefix codes, the shapes, the code-table remap and the power
// group counts are the decoder's own (the writer can only write codes those
// tables define, and the code tables have tests of their own); the weight
// curves are an independent transcription, kept apart on purpose.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "atrac3p/channel_unit.h"
#include "core/vlc.h"
#include "tools/common/bit_writer.h"

namespace at3dec {

struct WordLengthPlan {
    int mode = 0;             // 0..3
    int weight = 0;           // weight selector W (modes 1 on channel 0, and 3)
    int tail_mode = 0;        // modes 1..3: 0..3
    int transmitted = 0;      // units coded explicitly when tail_mode != 0
    int split_field = 0;      // tail mode 3: the 2-bit split field
    int table = 0;            // delta code table (modes 1 and 3, mode 2)
    int explicit_count = 0;   // mode 1, channel 0: units sent as plain 3-bit values
    int delta_bits = 0;       // mode 1, channel 0: width of the offsets to the base
    int base = 0;             // mode 1, channel 0: base b; mode 2, channel 0: shape base D
    int shape_row = 0;        // mode 2, channel 0: shape row k
    bool paired = false;      // mode 2, channel 0: pair flags
};

struct ScaleIndexPlan {
    int mode = 0;             // 0..3
    int selector = 0;         // mode 1: x; mode 3 (channel 0): W
    int table = 0;            // modes 2 and 3: code table selector
    int base = 0;             // shape base (shape modes) or b (mode 1, x != 3)
    int shape_row = 0;        // shape modes
    int explicit_count = 0;   // mode 1 (channel 0): n
    int delta_bits = 0;       // mode 1 (channel 0): d
    int offset = 0;           // mode 1, x = 3: o
};

struct TableIndexPlan {
    int mode = 0;             // 0..3
    bool send_count = false;  // transmit the count explicitly (otherwise all active units)
    int count = 0;            // transmitted count when send_count
};

struct GainPlan {
    bool present = false;
    int coded_bands = 1;      // n, 1..16
    int band_count = 1;       // gain_band_count, 1..16 (repeats the last coded band)
    int count_mode = 0;
    int level_mode = 0;
    int location_mode = 0;
    int count_delta_bits = 0, count_base = 0;        // count mode 3, channel 0
    int level_delta_bits = 0, level_base = 0;        // level mode 3, channel 0
    int location_step_field = 0, location_base = 0;  // location mode 3, channel 0 (d, b)
};

struct ToneBandPlan {
    ToneEnvelope envelope{0, 0, -1, 32};
    std::vector<Tone> tones;  // freq, level, phase of each tone of the band
    bool downwards = false;   // frequency coding direction (bands of more than one tone)
};

struct ToneChannelPlan {
    bool envelope_copy = false;  // channel 1: take channel 0's envelopes
    int count_mode = 0;          // channel 0: 0..1; channel 1: 0..3
    bool freq_difference = false;  // channel 1: frequencies as differences to channel 0
    int level_mode = 0;          // channel 0: 0..1; channel 1: 0..3
    ToneBandPlan bands[SUBBAND_COUNT];
};

struct TonePlan {
    bool has_tones = false;
    bool amp_per_tone = true;
    int band_count = 1;
    uint8_t shared[SUBBAND_COUNT] = {};
    uint8_t swapped[SUBBAND_COUNT] = {};
    uint8_t inverted[SUBBAND_COUNT] = {};
    ToneChannelPlan channel[2];
};

struct ChannelPlan {
    int32_t word_length[QUANT_UNIT_COUNT] = {};
    int32_t scale_index[QUANT_UNIT_COUNT] = {};
    int32_t table_index[QUANT_UNIT_COUNT] = {};
    int codebook_set = 0;
    std::vector<int16_t> quant_coeffs = std::vector<int16_t>(SPECTRUM_SIZE, 0);
    uint8_t power_index[POWER_GROUP_COUNT] = {15, 15, 15, 15, 15};
    uint8_t window[SUBBAND_COUNT] = {};
    GainPoints gain[SUBBAND_COUNT] = {};

    WordLengthPlan wl;
    ScaleIndexPlan sf;
    TableIndexPlan ct;
    GainPlan gain_plan;
};

struct UnitPlan {
    int channels = 1;
    int quant_unit_count = 1;
    int unit_count_field = -1;  // >= 0: write this 5-bit field instead (damaged streams)
    int muted = 0;
    int full_table_range = 0;
    uint8_t swap_flags[SUBBAND_COUNT] = {};
    uint8_t sign_flags[SUBBAND_COUNT] = {};
    ChannelPlan channel[2];
    TonePlan tones;
    bool has_noise = false;
    int noise_level = 0;
    int noise_table = 0;
};

// Writes one channel unit (the bits after the channel block's 2-bit type).
// Returns false, with a message in *error when given, if a value cannot be coded.
bool write_channel_unit(BitWriter& out, const UnitPlan& plan, std::string* error = nullptr);

// One coded block: start bit 0, the unit's type, the unit, the end marker,
// zero-padded to block_size bytes. Empty on failure (message in *error).
std::vector<uint8_t> make_atrac3p_block(const UnitPlan& plan, int block_size, std::string* error = nullptr);

// A WAVE file (format tag 0xFFFE, extensible fmt chunk) holding one block of
// block_size bytes per plan. Empty on failure (message in *error).
std::vector<uint8_t> make_atrac3p_unit_wave(const std::vector<UnitPlan>& blocks, int block_size,
                                            uint32_t sample_rate = 44100, std::string* error = nullptr);

// Writes the prefix code of `symbol` from `table`; false if the table has no code for it.
bool put_code(BitWriter& out, const VlcTable& table, int symbol);

// Helpers for building plans from values.
// Derives active_unit_count as the parse will (from the coded word lengths).
int plan_active_unit_count(const UnitPlan& plan);

}  // namespace at3dec
