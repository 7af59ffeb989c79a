// Word lengths of one channel: four coding modes, a tail rule for the units
// past the explicitly coded ones, and optional weight curves.
#include "atrac3p/atrac3p_data_tables.h"
#include "atrac3p/code_tables.h"
#include "atrac3p/parse_common.h"
#include "atrac3p/parse_steps.h"
#include "core/log.h"

namespace at3dec {

namespace {

// Weight curves added to the word lengths; row (W - 1) + 3 * channel_index.
constexpr int8_t word_length_weights[6][QUANT_UNIT_COUNT] = {
    {5, 5, 4, 4, 3, 3, 2, 2, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {5, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {6, 5, 5, 5, 4, 4, 4, 4, 3, 3, 3, 3, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0},
    {5, 5, 4, 4, 3, 3, 2, 2, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {5, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {6, 5, 5, 5, 5, 5, 5, 5, 3, 3, 3, 3, 2, 2, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
};

// Reads the word lengths of one channel. Each coding mode has its own method;
// every mode but the plain one is followed by the tail rule and the weights.
class WordLengthReader {
public:
    // When ch is 0, wl0_ points at the same array as wl_.
    WordLengthReader(const Log& log, BitReader& reader, ChannelUnit& unit, int ch)
        : log_(log),
          reader_(reader),
          unit_(unit),
          channel_(unit.coded_channel[ch]),
          wl_(unit.coded_channel[ch].word_length),
          wl0_(unit.coded_channel[0].word_length),
          ch_(ch) {}

    int read();

private:
    // The coded modes fill wl_[0..coded), coded > 0.
    void read_plain();                         // mode 0: 3 bits per unit
    int read_base_and_offsets(int coded);      // mode 1, channel 0
    int read_deltas_to_channel0(int coded);    // mode 1, channel 1
    int read_shape_and_deltas(int coded);      // mode 2, channel 0
    int read_chain_along_channel0(int coded);  // mode 2, channel 1
    int read_delta_chain(int coded);           // mode 3
    int read_tail_info();
    void fill_tail();
    int apply_weights(int weight);

    // One delta symbol; deltas are added modulo 8 (7 acts as -1).
    int symbol(int table) { return read_vlc_symbol(reader_, word_length_codes[table], 1); }

    const Log& log_;
    BitReader& reader_;
    const ChannelUnit& unit_;
    UnitChannel& channel_;
    int32_t* wl_;
    const int32_t* wl0_;
    int ch_;
};

int WordLengthReader::read() {
    // Reset so that plain mode, which reads no tail rule, leaves tail_mode at 0.
    channel_.tail_mode = 0;
    const int mode = static_cast<int>(read_bits(reader_, 2));
    if (mode == 0) {
        read_plain();
        return 0;
    }
    // Weighted modes send the weight first, then every mode but the plain one
    // sends the tail rule before its values.
    const bool weighted = mode == 3 || (mode == 1 && ch_ == 0);
    const int weight = weighted ? static_cast<int>(read_bits(reader_, 2)) : 0;
    const int tail = read_tail_info();
    if (tail < 0) return tail;
    // A transmitted count of 0 skips the value readers, leaving only the tail fill and weights.
    const int coded = channel_.transmitted_units;
    if (coded > 0) {
        int result;
        switch (mode) {
            case 1:
                result = ch_ == 0 ? read_base_and_offsets(coded) : read_deltas_to_channel0(coded);
                break;
            case 2:
                result = ch_ == 0 ? read_shape_and_deltas(coded) : read_chain_along_channel0(coded);
                break;
            default:
                result = read_delta_chain(coded);
                break;
        }
        if (result < 0) return result;
    }
    fill_tail();
    return apply_weights(weight);
}

// Tail mode 0 transmits every quant unit. Any other mode reads a 5-bit count of at most
// quant_unit_count. Mode 3 also reads a split of 2 * channel_index + 1 plus 2 bits: channel_index
// 1 with bits 2 gives 5.
int WordLengthReader::read_tail_info() {
    channel_.tail_mode = static_cast<int32_t>(read_bits(reader_, 2));
    if (channel_.tail_mode == 0) {
        channel_.transmitted_units = unit_.quant_unit_count;
        return 0;
    }
    channel_.transmitted_units = static_cast<int32_t>(read_bits(reader_, 5));
    if (channel_.transmitted_units > unit_.quant_unit_count) {
        log_message(log_, LOG_LEVEL_ERROR, "Invalid number of transmitted units!\n");
        return ERROR_INVALID_DATA;
    }
    if (channel_.tail_mode == 3)
        channel_.split_index = 2 * channel_.channel_index + 1 + static_cast<int32_t>(read_bits(reader_, 2));
    return 0;
}

void WordLengthReader::read_plain() {
    for (int i = 0; i < unit_.quant_unit_count; ++i) wl_[i] = static_cast<int32_t>(read_bits(reader_, 3));
}

// The first explicit_count units take 3 raw bits each. The rest are base plus a delta_bits-wide
// offset, wrapped to 0..7: base 6 with offset 3 gives 1.
int WordLengthReader::read_base_and_offsets(int coded) {
    const int explicit_count = static_cast<int>(read_bits(reader_, 5));
    if (explicit_count > coded) {
        log_message(log_, LOG_LEVEL_ERROR, "WL mode 1: invalid position!\n");
        return ERROR_INVALID_DATA;
    }
    const int delta_bits = static_cast<int>(read_bits(reader_, 2));
    const int base = static_cast<int>(read_bits(reader_, 3));
    for (int i = 0; i < explicit_count; ++i) wl_[i] = static_cast<int32_t>(read_bits(reader_, 3));
    for (int i = explicit_count; i < coded; ++i)
        wl_[i] = (base + static_cast<int>(read_bits(reader_, delta_bits))) & 7;
    return 0;
}

int WordLengthReader::read_deltas_to_channel0(int coded) {
    const int table = static_cast<int>(read_bits(reader_, 2));
    // Each unit is channel 0's value plus a delta: wl0 2 with symbol 7 gives 1, i.e. one less.
    for (int i = 0; i < coded; ++i) wl_[i] = (wl0_[i] + symbol(table)) & 7;
    return 0;
}

int WordLengthReader::read_shape_and_deltas(int coded) {
    const bool paired = read_bit(reader_) != 0;
    const int table = static_cast<int>(read_bit(reader_));
    const int base = static_cast<int>(read_bits(reader_, 3));
    const int row = static_cast<int>(read_bits(reader_, 4));
    // The shape row seeds all coded units before the deltas are applied.
    expand_shape(base, word_length_shapes[base][row], wl_, coded);
    if (!paired) {
        for (int i = 0; i < coded; ++i) wl_[i] = (wl_[i] + symbol(table)) & 7;
        return 0;
    }
    int i = 0;
    // Paired mode spends one bit per pair; a set bit skips both deltas. An odd last unit always
    // takes a delta and no flag.
    for (; i + 1 < coded; i += 2) {
        if (read_bit(reader_)) continue;  // the pair keeps its shape values
        wl_[i] = (wl_[i] + symbol(table)) & 7;
        wl_[i + 1] = (wl_[i + 1] + symbol(table)) & 7;
    }
    if (coded & 1) wl_[coded - 1] = (wl_[coded - 1] + symbol(table)) & 7;
    return 0;
}

int WordLengthReader::read_chain_along_channel0(int coded) {
    const int table = static_cast<int>(read_bits(reader_, 2));
    wl_[0] = (wl0_[0] + symbol(table)) & 7;
    // Each unit follows channel 1's previous unit, plus channel 0's step between the same units,
    // plus a delta. With wl[0] 3, channel 0 rising by 2 and symbol 0, wl[1] is 5.
    for (int i = 1; i < coded; ++i) wl_[i] = (wl_[i - 1] + symbol(table) + wl0_[i] - wl0_[i - 1]) & 7;
    return 0;
}

int WordLengthReader::read_delta_chain(int coded) {
    const int table = static_cast<int>(read_bits(reader_, 2));
    // Only the first value is raw; every later one is a delta from its left neighbour.
    wl_[0] = static_cast<int32_t>(read_bits(reader_, 3));
    for (int i = 1; i < coded; ++i) wl_[i] = (wl_[i - 1] + symbol(table)) & 7;
    return 0;
}

// Tail mode 1 writes nothing past the coded units. Mode 2 sets each to 1 on channel 0, while on
// channel 1 it reads one bit per unit.
void WordLengthReader::fill_tail() {
    const int coded = channel_.transmitted_units;
    if (channel_.tail_mode == 2) {
        for (int i = coded; i < unit_.quant_unit_count; ++i)
            wl_[i] = ch_ == 1 ? static_cast<int32_t>(read_bit(reader_)) : 1;
    } else if (channel_.tail_mode == 3) {
        // Channel 1 fills split units after the coded ones. Channel 0 fills up to split units
        // before the end: with 20 quant units and split 3, the end is 17. An end below coded fills
        // nothing.
        int end = ch_ == 1 ? coded + channel_.split_index : unit_.quant_unit_count - channel_.split_index;
        // Compared unsigned: an end below 0 also counts as beyond the array.
        if (static_cast<unsigned>(end) > QUANT_UNIT_COUNT) {
            log_message(log_, LOG_LEVEL_ERROR, "Split point beyond array");
            end = QUANT_UNIT_COUNT;
        }
        for (int i = coded; i < end; ++i) wl_[i] = 1;
    }
}

int WordLengthReader::apply_weights(int weight) {
    if (weight == 0) return 0;
    // Rows 0..2 serve channel_index 0 and rows 3..5 channel_index 1.
    const int8_t* weights = word_length_weights[(weight - 1) + 3 * channel_.channel_index];
    for (int i = 0; i < unit_.quant_unit_count; ++i) {
        const int value = wl_[i] + weights[i];
        // Any sum outside 0..7 fails the parse and leaves the units before it already weighted.
        // With weight 2 on channel_index 0, word length 3 at unit 0 gives 3 + 5 = 8 and fails.
        if (value < 0 || value > 7) {
            log_message(log_, LOG_LEVEL_ERROR, "WL index out of range: pos=%d, val=%d!\n", i, value);
            return ERROR_INVALID_DATA;
        }
        wl_[i] = value;
    }
    return 0;
}

}  // namespace

int parse_word_lengths(const Log& log, BitReader& reader, ChannelUnit& unit, int ch) {
    return WordLengthReader(log, reader, unit, ch).read();
}

}  // namespace at3dec
