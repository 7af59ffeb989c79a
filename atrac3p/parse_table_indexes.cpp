// Code-table indexes of one channel: which spectrum code each active unit uses.
#include "atrac3p/code_tables.h"
#include "atrac3p/parse_steps.h"
#include "core/log.h"

namespace at3dec {

namespace {

// Reads the code-table indexes of one channel, one method per coding mode.
// On channel 1, a unit silent there but coded in channel 0 carries a reuse
// flag instead of an index.
class TableIndexReader {
public:
    // When ch is 0 the channel-0 pointers wl0_ and ct0_ point at the same arrays as wl_ and ct_.
    // full_range_ selects 3-bit indexes (0..7) over 2-bit ones (0..3). It also selects the larger
    // code tables.
    TableIndexReader(const Log& log, BitReader& reader, ChannelUnit& unit, int ch)
        : log_(log),
          reader_(reader),
          unit_(unit),
          channel_(unit.coded_channel[ch]),
          wl_(unit.coded_channel[ch].word_length),
          ct_(unit.coded_channel[ch].table_index),
          wl0_(unit.coded_channel[0].word_length),
          ct0_(unit.coded_channel[0].table_index),
          full_range_(unit.full_table_range != 0),
          ch_(ch) {}

    int read();

private:
    // One flag bit. If it is clear, every active unit carries an index. If it is set, a 5-bit
    // count follows, and it may not exceed active_unit_count. Units at or past the count are never
    // written by the mode readers.
    int read_count();
    void read_plain(int count);                  // mode 0: 2 or 3 bits per unit
    void read_codes(int count);                  // mode 1: one symbol per unit
    void read_delta_chain(int count);            // mode 2: first symbol, then deltas
    void read_deltas_to_channel0(int count);     // mode 3, channel 1
    // A unit silent in both channels reads no bits and leaves its ct_ entry untouched. Only
    // channel 1 can spend a reuse bit, and only on a unit that channel 0 codes.
    bool reads_reuse_flag(int i) const { return ch_ == 1 && wl0_[i] != 0; }
    // Keeps wrapped sums in the index range. For example, 3 + 2 under mask 3 gives 1, and 6 + 3
    // under mask 7 gives 1.
    int mask() const { return full_range_ ? 7 : 3; }

    const Log& log_;
    BitReader& reader_;
    const ChannelUnit& unit_;
    UnitChannel& channel_;
    const int32_t* wl_;
    int32_t* ct_;
    const int32_t* wl0_;
    const int32_t* ct0_;
    bool full_range_;
    int ch_;
};

int TableIndexReader::read() {
    // The codebook-set bit is read before the mode, so it is consumed even when mode 3 on channel
    // 0 returns at once.
    channel_.codebook_set = static_cast<int32_t>(read_bit(reader_));
    const int mode = static_cast<int>(read_bits(reader_, 2));
    if (mode == 3 && ch_ == 0) return 0;  // every index of channel 0 stays 0

    const int count = read_count();
    if (count < 0) return count;
    switch (mode) {
        case 0: read_plain(count); break;
        case 1: read_codes(count); break;
        case 2: read_delta_chain(count); break;
        default: read_deltas_to_channel0(count); break;
    }
    return 0;
}

int TableIndexReader::read_count() {
    if (!read_bit(reader_)) return unit_.active_unit_count;
    const int count = static_cast<int>(read_bits(reader_, 5));
    if (count > unit_.active_unit_count) {
        log_message(log_, LOG_LEVEL_ERROR, "Invalid number of code table indexes: %d!\n", count);
        return ERROR_INVALID_DATA;
    }
    return count;
}

void TableIndexReader::read_plain(int count) {
    for (int i = 0; i < count; ++i) {
        if (wl_[i] != 0)
            ct_[i] = static_cast<int32_t>(read_bits(reader_, full_range_ ? 3 : 2));
        else if (reads_reuse_flag(i))
            ct_[i] = static_cast<int32_t>(read_bit(reader_));
    }
}

void TableIndexReader::read_codes(int count) {
    const VlcTable& codes = table_index_codes[full_range_ ? 1 : 0];
    for (int i = 0; i < count; ++i) {
        if (wl_[i] != 0)
            ct_[i] = read_vlc_symbol(reader_, codes, 1);
        else if (reads_reuse_flag(i))
            ct_[i] = static_cast<int32_t>(read_bit(reader_));
    }
}

void TableIndexReader::read_delta_chain(int count) {
    const VlcTable& first = table_index_codes[full_range_ ? 1 : 0];
    // Without the full range, the first symbol and the deltas both use table 0. With it, they use
    // tables 1 and 2.
    const VlcTable& delta = table_index_codes[full_range_ ? 2 : 0];
    int previous = 0;
    for (int i = 0; i < count; ++i) {
        if (wl_[i] != 0) {
            // The test is on the position, not on the first coded unit. If unit 0 is silent, the
            // first coded unit adds a delta to 0: with the full range, delta 5 gives 5. Reuse-flag
            // units do not move previous.
            previous = i == 0 ? read_vlc_symbol(reader_, first, 1)
                              : (previous + read_vlc_symbol(reader_, delta, 1)) & mask();
            ct_[i] = previous;
        } else if (reads_reuse_flag(i)) {
            ct_[i] = static_cast<int32_t>(read_bit(reader_));
        }
    }
}

void TableIndexReader::read_deltas_to_channel0(int count) {
    // Full range uses table 3; otherwise table 0.
    const VlcTable& codes = table_index_codes[full_range_ ? 3 : 0];
    for (int i = 0; i < count; ++i) {
        // Each coded unit is channel 0's index of that unit plus a delta, wrapped. For example, 6
        // + 3 under mask 7 gives 1.
        if (wl_[i] != 0)
            ct_[i] = (ct0_[i] + read_vlc_symbol(reader_, codes, 1)) & mask();
        else if (wl0_[i] != 0)
            ct_[i] = static_cast<int32_t>(read_bit(reader_));
    }
}

}  // namespace

int parse_table_indexes(const Log& log, BitReader& reader, ChannelUnit& unit, int ch) {
    // A fresh reader per call, so nothing is kept between channels apart from what is written into
    // the unit.
    return TableIndexReader(log, reader, unit, ch).read();
}

}  // namespace at3dec
