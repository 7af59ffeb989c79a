// Gain-control data of every channel of a unit: per subband up to seven points,
// each a level code and a location code.
#include <cstring>

#include "atrac3p/code_tables.h"
#include "atrac3p/parse_common.h"
#include "atrac3p/parse_steps.h"
#include "core/log.h"

namespace at3dec {

namespace {

constexpr uint8_t floor_log2_byte[256] = {
    0, 0, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4,
    5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5,
    6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6,
    6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6,
    7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7,
    7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7,
    7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7,
    7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7,
};

// floor(log2(x)) for x >= 1, 0 for x = 0, from the highest non-zero byte.
int floor_log2(uint32_t x) {
    int shift = 0;
    if (x >> 16) {
        x >>= 16;
        shift = 16;
    }
    if (x >> 8) {
        x >>= 8;
        shift += 8;
    }
    return shift + floor_log2_byte[x];
}

// Reads the gain data of one channel; `gain` is that channel's current set and
// `gain0` channel 0's set of the same block.
class GainReader {
public:
    // For channel 0, `gain` and `gain0` point to the same array. The channel-1 form of each mode
    // reads `gain0`, so channel 0 must already have been parsed.
    GainReader(const Log& log, BitReader& reader, GainPoints* gain, const GainPoints* gain0, int ch)
        : log_(log), reader_(reader), gain_(gain), gain0_(gain0), ch_(ch) {}

    // These must be called in the order counts, levels, locations. Level loops run over
    // point_count, and location reading picks tables by comparing levels.
    int read_counts(int bands);
    int read_levels(int bands);
    int read_locations(int bands);

private:
    // Table numbers decide which field a symbol belongs to: 0-1 for counts, 2-5 for levels, 6-10
    // for locations.
    int sym(int table) { return read_vlc_symbol(reader_, gain_codes[table], 1); }
    // Compares a point with the one before it, so i must be at least 1.
    bool rising(const GainPoints& band, int i) const { return band.level_codes[i] > band.level_codes[i - 1]; }
    void read_level_run(GainPoints& band);
    void read_location_run(GainPoints& band);
    void read_plain_location(GainPoints& band, int i);
    // Location modes; each has a form for channel 0 and one for channel 1.
    void read_plain_locations(int bands);                // mode 0
    void read_locations_against_channel0(int bands);     // mode 1, channel 1
    void read_locations_along_bands(int bands);          // mode 2, channel 0
    void read_runs_or_channel0_locations(int bands);     // mode 2, channel 1
    void read_stepped_locations(int bands);              // mode 3, channel 0
    void read_channel0_then_plain_locations(int bands);  // mode 3, channel 1
    int check_locations(int bands) const;

    const Log& log_;
    BitReader& reader_;
    GainPoints* gain_;
    const GainPoints* gain0_;
    int ch_;
};

int GainReader::read_counts(int bands) {
    // Mode 0 sends 3-bit counts and mode 1 coded counts. Mode 2 sends deltas, along bands for
    // channel 0 and against channel 0 for channel 1. Mode 3 sends a base plus fixed-width deltas
    // for channel 0, or a copy for channel 1.
    const int mode = static_cast<int>(read_bits(reader_, 2));
    switch (mode) {
        case 0:
            for (int s = 0; s < bands; ++s) gain_[s].point_count = static_cast<int32_t>(read_bits(reader_, 3));
            break;
        case 1:
            for (int s = 0; s < bands; ++s) gain_[s].point_count = sym(0);
            break;
        case 2:
            if (ch_ == 0) {
                gain_[0].point_count = sym(0);
                // Deltas wrap modulo 8; for example, a previous count of 6 plus a delta of 3 gives
                // 1.
                for (int s = 1; s < bands; ++s) gain_[s].point_count = (gain_[s - 1].point_count + sym(1)) & 7;
            } else {
                for (int s = 0; s < bands; ++s) gain_[s].point_count = (gain0_[s].point_count + sym(1)) & 7;
            }
            break;
        default:
            if (ch_ == 0) {
                const int delta_bits = static_cast<int>(read_bits(reader_, 2));
                const int base = static_cast<int>(read_bits(reader_, 3));
                for (int s = 0; s < bands; ++s) {
                    const int count = base + static_cast<int>(read_bits(reader_, delta_bits));
                    // A band holds at most seven points, so a base plus delta above 7 fails the
                    // parse.
                    if (count > 7) return ERROR_INVALID_DATA;
                    gain_[s].point_count = count;
                }
            } else {
                for (int s = 0; s < bands; ++s) gain_[s].point_count = gain0_[s].point_count;
            }
            break;
    }
    return 0;
}

void GainReader::read_level_run(GainPoints& band) {
    if (band.point_count <= 0) return;
    band.level_codes[0] = sym(2);
    // Each level after the first is the previous level plus a coded delta, modulo 16.
    for (int i = 1; i < band.point_count; ++i) band.level_codes[i] = (band.level_codes[i - 1] + sym(3)) & 15;
}

int GainReader::read_levels(int bands) {
    const int mode = static_cast<int>(read_bits(reader_, 2));
    // Level of point i of a reference band, 7 where that band has no such point.
    auto level_or_7 = [](const GainPoints& band, int i) { return i < band.point_count ? band.level_codes[i] : 7; };
    switch (mode) {
        case 0:
            for (int s = 0; s < bands; ++s)
                for (int i = 0; i < gain_[s].point_count; ++i)
                    gain_[s].level_codes[i] = static_cast<int32_t>(read_bits(reader_, 4));
            break;
        case 1:
            if (ch_ == 0) {
                for (int s = 0; s < bands; ++s) read_level_run(gain_[s]);
            } else {
                // Channel 1 codes each level as a delta against channel 0's level at the same
                // point, modulo 16.
                for (int s = 0; s < bands; ++s)
                    for (int i = 0; i < gain_[s].point_count; ++i)
                        gain_[s].level_codes[i] = (level_or_7(gain0_[s], i) + sym(5)) & 15;
            }
            break;
        case 2:
            if (ch_ == 0) {
                read_level_run(gain_[0]);
                // Channel 0 codes bands after the first as deltas against the previous band's
                // level at the same point index.
                for (int s = 1; s < bands; ++s)
                    for (int i = 0; i < gain_[s].point_count; ++i)
                        gain_[s].level_codes[i] = (level_or_7(gain_[s - 1], i) + sym(4)) & 15;
            } else {
                for (int s = 0; s < bands; ++s) {
                    if (gain_[s].point_count <= 0) continue;
                    // A per-band bit chooses between the band's own level run and a copy of
                    // channel 0's levels.
                    if (read_bit(reader_)) {
                        read_level_run(gain_[s]);
                    } else {
                        for (int i = 0; i < gain_[s].point_count; ++i)
                            gain_[s].level_codes[i] = level_or_7(gain0_[s], i);
                    }
                }
            }
            break;
        default:
            if (ch_ == 0) {
                const int delta_bits = static_cast<int>(read_bits(reader_, 2));
                const int base = static_cast<int>(read_bits(reader_, 4));
                for (int s = 0; s < bands; ++s)
                    for (int i = 0; i < gain_[s].point_count; ++i) {
                        const int level = base + static_cast<int>(read_bits(reader_, delta_bits));
                        // Levels are 4-bit codes, so a base plus delta above 15 fails the parse.
                        if (level > 15) return ERROR_INVALID_DATA;
                        gain_[s].level_codes[i] = level;
                    }
            } else {
                for (int s = 0; s < bands; ++s)
                    for (int i = 0; i < gain_[s].point_count; ++i)
                        gain_[s].level_codes[i] = level_or_7(gain0_[s], i);
            }
            break;
    }
    return 0;
}

void GainReader::read_plain_location(GainPoints& band, int i) {
    // Once the previous location is 15 or more, the next one is read as an offset above it, in
    // just enough bits for the gap to 30. For example, a previous value of 20 gives a width of
    // floor_log2(10) + 1 = 4, so the result is 21 plus a 4-bit value. From 30 upward, 31 is set
    // without reading any bits.
    if (i > 0 && band.location_codes[i - 1] >= 15) {
        const int previous = band.location_codes[i - 1];
        if (previous >= 30) {
            band.location_codes[i] = 31;
        } else {
            const int width = floor_log2(static_cast<uint32_t>(30 - previous)) + 1;
            band.location_codes[i] = previous + 1 + static_cast<int>(read_bits(reader_, width));
        }
        return;
    }
    // A first point, or one after a location below 15, is a plain 5-bit value.
    band.location_codes[i] = static_cast<int32_t>(read_bits(reader_, 5));
}

void GainReader::read_location_run(GainPoints& band) {
    if (band.point_count <= 0) return;
    // The first location is plain; each later one adds a delta to the previous location, from
    // table 9 when the level rises and table 7 otherwise. This sum is not wrapped.
    band.location_codes[0] = static_cast<int32_t>(read_bits(reader_, 5));
    for (int i = 1; i < band.point_count; ++i)
        band.location_codes[i] = band.location_codes[i - 1] + sym(rising(band, i) ? 9 : 7);
}

int GainReader::read_locations(int bands) {
    // Whichever mode is used, the resulting locations are validated before this returns.
    const int mode = static_cast<int>(read_bits(reader_, 2));
    switch (mode) {
        case 0:
            read_plain_locations(bands);
            break;
        case 1:
            if (ch_ == 0)
                for (int s = 0; s < bands; ++s) read_location_run(gain_[s]);
            else
                read_locations_against_channel0(bands);
            break;
        case 2:
            if (ch_ == 0)
                read_locations_along_bands(bands);
            else
                read_runs_or_channel0_locations(bands);
            break;
        default:
            if (ch_ == 0)
                read_stepped_locations(bands);
            else
                read_channel0_then_plain_locations(bands);
            break;
    }
    return check_locations(bands);
}

void GainReader::read_plain_locations(int bands) {
    for (int s = 0; s < bands; ++s)
        for (int i = 0; i < gain_[s].point_count; ++i) read_plain_location(gain_[s], i);
}

void GainReader::read_locations_against_channel0(int bands) {
    for (int s = 0; s < bands; ++s) {
        GainPoints& band = gain_[s];
        const GainPoints& band0 = gain0_[s];
        if (band.point_count <= 0) continue;
        // An empty channel-0 band serves as a reference of 0; the sum wraps modulo 32.
        const int reference = band0.point_count > 0 ? band0.location_codes[0] : 0;
        band.location_codes[0] = (reference + sym(10)) & 31;
        for (int i = 1; i < band.point_count; ++i) {
            const bool in_channel0 = i < band0.point_count;
            // A point beyond channel 0's count is coded as a delta from its own previous location.
            // A rising point within range is a bit-selected choice between a plain location and
            // channel 0's location. A falling point is a delta against channel 0's location,
            // modulo 32.
            if (rising(band, i)) {
                if (!in_channel0)
                    band.location_codes[i] = band.location_codes[i - 1] + sym(9);
                else if (read_bit(reader_))
                    read_plain_location(band, i);
                else
                    band.location_codes[i] = band0.location_codes[i];
            } else {
                if (!in_channel0)
                    band.location_codes[i] = band.location_codes[i - 1] + sym(7);
                else
                    band.location_codes[i] = (band0.location_codes[i] + sym(10)) & 31;
            }
        }
    }
}

void GainReader::read_locations_along_bands(int bands) {
    // The first band uses plain locations. Later bands predict each point from the previous band's
    // location at the same index (table 8 when rising, 6 otherwise), or from their own previous
    // location beyond that band's count.
    for (int i = 0; i < gain_[0].point_count; ++i) read_plain_location(gain_[0], i);
    for (int s = 1; s < bands; ++s) {
        GainPoints& band = gain_[s];
        const GainPoints& previous = gain_[s - 1];
        if (band.point_count <= 0) continue;
        const int reference = previous.point_count > 0 ? previous.location_codes[0] : 0;
        band.location_codes[0] = (reference + sym(6)) & 31;
        for (int i = 1; i < band.point_count; ++i) {
            const bool up = rising(band, i);
            if (i < previous.point_count)
                band.location_codes[i] = (previous.location_codes[i] + sym(up ? 8 : 6)) & 31;
            else
                band.location_codes[i] = band.location_codes[i - 1] + sym(up ? 9 : 7);
        }
    }
}

void GainReader::read_runs_or_channel0_locations(int bands) {
    for (int s = 0; s < bands; ++s) {
        GainPoints& band = gain_[s];
        const GainPoints& band0 = gain0_[s];
        if (band.point_count <= 0) continue;
        // A run is forced when channel 0 has fewer points than this band, because there would be
        // nothing to copy. Short-circuiting means the choice bit is read only when copying is
        // possible.
        if (band.point_count > band0.point_count || read_bit(reader_)) {
            read_location_run(band);
        } else {
            for (int i = 0; i < band.point_count; ++i) band.location_codes[i] = band0.location_codes[i];
        }
    }
}

void GainReader::read_stepped_locations(int bands) {
    // Each location is base + i + a 1..4-bit step; for example, base 3, point 2 and step 5 give
    // 10.
    const int step_bits = static_cast<int>(read_bits(reader_, 2)) + 1;
    const int base = static_cast<int>(read_bits(reader_, 5));
    for (int s = 0; s < bands; ++s)
        for (int i = 0; i < gain_[s].point_count; ++i)
            gain_[s].location_codes[i] = base + i + static_cast<int>(read_bits(reader_, step_bits));
}

void GainReader::read_channel0_then_plain_locations(int bands) {
    for (int s = 0; s < bands; ++s)
        for (int i = 0; i < gain_[s].point_count; ++i) {
            // Channel 0's locations are copied while it has points; the rest are read plainly.
            if (i < gain0_[s].point_count)
                gain_[s].location_codes[i] = gain0_[s].location_codes[i];
            else
                read_plain_location(gain_[s], i);
        }
}

// Gain compensation relies on locations 0..31 that strictly increase within a band.
int GainReader::check_locations(int bands) const {
    for (int s = 0; s < bands; ++s) {
        const GainPoints& band = gain_[s];
        for (int i = 0; i < band.point_count; ++i) {
            const int value = band.location_codes[i];
            // The unsigned cast sends negative values above 31, so one comparison covers both ends
            // of 0..31.
            if (static_cast<unsigned>(value) > 31 || (i > 0 && value <= band.location_codes[i - 1])) {
                log_message(log_, LOG_LEVEL_ERROR, "Invalid gain location: ch=%d, sb=%d, pos=%d, val=%d\n", ch_, s, i,
                         value);
                return ERROR_INVALID_DATA;
            }
        }
    }
    return 0;
}

}  // namespace

// For each channel, a presence bit is followed by a 4-bit coded band count. An optional second
// 4-bit field sets how many bands gain applies to; bands past the coded ones repeat the last coded
// band. Returns 0 or the first negative code from a reader.
int parse_gain_data(const Log& log, BitReader& reader, ChannelUnit& unit, int channel_count) {
    for (int ch = 0; ch < channel_count; ++ch) {
        UnitChannel& channel = unit.coded_channel[ch];
        // All SUBBAND_COUNT bands are cleared, so uncoded bands, and channel 0 when it sends no
        // data, read as zero points.
        std::memset(channel.gain, 0, sizeof(GainPoints) * SUBBAND_COUNT);
        if (!read_bit(reader)) {
            channel.gain_band_count = 0;
            continue;
        }
        int value = static_cast<int>(read_bits(reader, 4));
        const int bands = value + 1;
        // Without the extra field, gain_band_count equals bands. For example, bands 3 and a field
        // of 5 give gain_band_count 6, and bands 3..5 copy band 2.
        if (read_bit(reader)) value = static_cast<int>(read_bits(reader, 4));
        channel.gain_band_count = value + 1;

        // Channel 0's array is passed even for channel 1, which therefore depends on channel 0
        // having been filled earlier in this loop.
        GainReader gain_reader(log, reader, channel.gain, unit.coded_channel[0].gain, ch);
        int result = gain_reader.read_counts(bands);
        if (result < 0) return result;
        if ((result = gain_reader.read_levels(bands)) < 0) return result;
        if ((result = gain_reader.read_locations(bands)) < 0) return result;

        // Nothing is copied when gain_band_count does not exceed bands.
        for (int s = bands; s < channel.gain_band_count; ++s) channel.gain[s] = channel.gain[s - 1];
    }
    return 0;
}

}  // namespace at3dec
