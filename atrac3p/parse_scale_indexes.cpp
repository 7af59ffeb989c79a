// Scale-factor indexes of one channel, for the active quantisation units.
#include "atrac3p/atrac3p_data_tables.h"
#include "atrac3p/code_tables.h"
#include "atrac3p/parse_common.h"
#include "atrac3p/parse_steps.h"
#include "core/log.h"

namespace at3dec {

namespace {

// Weight curves subtracted in the weighted modes: floor(i / 2) and floor(i / 3).
constexpr int8_t scale_index_weights[2][QUANT_UNIT_COUNT] = {
    {0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14, 15, 15},
    {0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10},
};

// Reads the scale indexes of one channel, one method per coding mode and channel.
class ScaleIndexReader {
public:
    // `sf_` is this channel's output, and `sf0_` is channel 0's indexes (the same array when ch is
    // 0). Only the first active_ units are written.
    ScaleIndexReader(const Log& log, BitReader& reader, ChannelUnit& unit, int ch)
        : log_(log),
          reader_(reader),
          sf_(unit.coded_channel[ch].scale_index),
          sf0_(unit.coded_channel[0].scale_index),
          active_(unit.active_unit_count),
          ch_(ch) {}

    int read();

private:
    void read_plain();                         // mode 0: 6 bits per unit
    int read_base_and_offsets(int selector);   // mode 1, channel 0, selector 0..2
    void read_shape_and_offsets();             // mode 1, channel 0, selector 3
    void read_deltas_to_channel0(int table);   // mode 1, channel 1
    void read_shape_and_deltas(int table);     // mode 2, channel 0
    void read_chain_along_channel0(int table); // mode 2, channel 1
    int read_delta_chain();                    // mode 3, channel 0
    void copy_channel0();                      // mode 3, channel 1
    void read_shape();
    int apply_weights(int weight);

    int symbol(int table) { return read_vlc_symbol(reader_, scale_codes[table], 1); }
    // Small-table symbols are signed 4-bit deltas.
    int signed_symbol(int table) {
        const int value = read_vlc_symbol(reader_, scale_codes[table], 1);
        // Values 0..7 stay positive and 8..15 become -8..-1; for example, 13 gives (13 ^ 8) - 8 =
        // -3.
        return ((value & 15) ^ 8) - 8;
    }

    const Log& log_;
    BitReader& reader_;
    int32_t* sf_;
    const int32_t* sf0_;
    int active_;
    int ch_;
};

// A 2-bit mode chooses the method. Channel-1 methods use channel 0's indexes, so channel 0 must be
// parsed first. Most results wrap modulo 64; only the weighted modes can fail.
int ScaleIndexReader::read() {
    const int mode = static_cast<int>(read_bits(reader_, 2));
    switch (mode) {
        case 0:
            read_plain();
            return 0;
        case 1: {
            const int selector = static_cast<int>(read_bits(reader_, 2));
            if (ch_ == 1) {
                read_deltas_to_channel0(selector);
                return 0;
            }
            if (selector == 3) {
                read_shape_and_offsets();
                return 0;
            }
            return read_base_and_offsets(selector);
        }
        case 2: {
            const int table = static_cast<int>(read_bits(reader_, 2));
            if (ch_ == 1)
                read_chain_along_channel0(table);
            else
                read_shape_and_deltas(table);
            return 0;
        }
        default:
            if (ch_ == 1) {
                copy_channel0();
                return 0;
            }
            return read_delta_chain();
    }
}

// A 6-bit base and a 6-bit shape row, expanded over the active units.
void ScaleIndexReader::read_shape() {
    const int base = static_cast<int>(read_bits(reader_, 6));
    const int row = static_cast<int>(read_bits(reader_, 6));
    expand_shape(base, scale_index_shapes[row], sf_, active_);
}

void ScaleIndexReader::read_plain() {
    for (int i = 0; i < active_; ++i) sf_[i] = static_cast<int32_t>(read_bits(reader_, 6));
}

int ScaleIndexReader::read_base_and_offsets(int selector) {
    const int explicit_count = static_cast<int>(read_bits(reader_, 5));
    const int delta_bits = static_cast<int>(read_bits(reader_, 3));
    const int base = static_cast<int>(read_bits(reader_, 6));
    // explicit_count may equal active_, which makes every unit explicit; a delta width of 7 is
    // rejected.
    if (explicit_count > active_ || delta_bits == 7) {
        log_message(log_, LOG_LEVEL_ERROR, "SF mode 1: invalid parameters!\n");
        return ERROR_INVALID_DATA;
    }
    for (int i = 0; i < explicit_count; ++i) sf_[i] = static_cast<int32_t>(read_bits(reader_, 6));
    for (int i = explicit_count; i < active_; ++i)
        sf_[i] = (base + static_cast<int>(read_bits(reader_, delta_bits))) & 63;
    // Selector 1 or 2 then subtracts the floor(i/2) or floor(i/3) curve.
    return selector != 0 ? apply_weights(selector) : 0;
}

void ScaleIndexReader::read_shape_and_offsets() {
    read_shape();
    const int explicit_count = static_cast<int>(read_bits(reader_, 5));
    const int delta_bits = static_cast<int>(read_bits(reader_, 2));
    const int offset = static_cast<int>(read_bits(reader_, 4));
    // Explicit units get a 4-bit correction centred on 7 (-7..8). The remaining units get the
    // shared offset plus a narrow delta, also minus 7.
    for (int i = 0; i < explicit_count; ++i) sf_[i] = (sf_[i] + static_cast<int>(read_bits(reader_, 4)) - 7) & 63;
    for (int i = explicit_count; i < active_; ++i)
        sf_[i] = (sf_[i] + offset + static_cast<int>(read_bits(reader_, delta_bits)) - 7) & 63;
}

void ScaleIndexReader::read_deltas_to_channel0(int table) {
    for (int i = 0; i < active_; ++i) sf_[i] = (sf0_[i] + symbol(table)) & 63;
}

void ScaleIndexReader::read_shape_and_deltas(int table) {
    read_shape();
    for (int i = 0; i < active_; ++i) sf_[i] = (sf_[i] + signed_symbol(4 + table)) & 63;
}

void ScaleIndexReader::read_chain_along_channel0(int table) {
    sf_[0] = (sf0_[0] + symbol(table)) & 63;
    // Channel 1 follows channel 0's step between units plus a coded correction. For example, with
    // sf0 going 10 then 13 and sf_[0] = 12, a symbol of 1 gives 12 + 1 + 3 = 16.
    for (int i = 1; i < active_; ++i) sf_[i] = (sf_[i - 1] + symbol(table) + sf0_[i] - sf0_[i - 1]) & 63;
}

int ScaleIndexReader::read_delta_chain() {
    const int weight = static_cast<int>(read_bits(reader_, 2));
    const int table = static_cast<int>(read_bits(reader_, 2));
    if (weight == 3) {
        read_shape();
        // Weight 3 means a shape plus a running correction: it starts at -8..7, and each later
        // unit adds a signed delta to it.
        int correction = static_cast<int>(read_bits(reader_, 4)) - 8;
        sf_[0] = (sf_[0] + correction) & 63;
        for (int i = 1; i < active_; ++i) {
            correction += signed_symbol(4 + table);
            sf_[i] = (sf_[i] + correction) & 63;
        }
        return 0;
    }
    sf_[0] = static_cast<int32_t>(read_bits(reader_, 6));
    // Each index is the previous one plus a coded delta, modulo 64.
    for (int i = 1; i < active_; ++i) sf_[i] = (sf_[i - 1] + symbol(table)) & 63;
    return weight != 0 ? apply_weights(weight) : 0;
}

void ScaleIndexReader::copy_channel0() {
    for (int i = 0; i < active_; ++i) sf_[i] = sf0_[i];
}

int ScaleIndexReader::apply_weights(int weight) {
    const int8_t* weights = scale_index_weights[weight - 1];
    for (int i = 0; i < active_; ++i) {
        // Unlike the other modes this does not wrap: any index pushed outside 0..63 fails the
        // parse.
        const int value = sf_[i] - weights[i];
        if (value < 0 || value > 63) {
            log_message(log_, LOG_LEVEL_ERROR, "SF index out of range: pos=%d, val=%d!\n", i, value);
            return ERROR_INVALID_DATA;
        }
        sf_[i] = value;
    }
    return 0;
}

}  // namespace

// A fresh reader is made per call, so no state carries between channels except the indexes stored
// in `unit`.
int parse_scale_indexes(const Log& log, BitReader& reader, ChannelUnit& unit, int ch) {
    return ScaleIndexReader(log, reader, unit, ch).read();
}

}  // namespace at3dec
