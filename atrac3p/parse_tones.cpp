// Tone parameters of a unit: per channel and tone band, envelopes, tone counts,
// frequencies, levels and phases; for two-channel units the band sharing,
// swapping and inversion flags.
#include <cstdlib>
#include <cstring>
#include <utility>

#include "atrac3p/code_tables.h"
#include "atrac3p/parse_common.h"
#include "atrac3p/parse_steps.h"
#include "core/log.h"

namespace at3dec {

namespace {

// Number of bits of v; 1 for 0.
int bit_length(int v) {
    // For example, 5 gives 3, 511 gives 9, and 512 and 1023 both give 10.
    int bits = 1;
    while (v >> bits) ++bits;
    return bits;
}

// Two's-complement value of the low `bits` bits of a symbol.
int sign_extend(int symbol, int bits) {
    // With 3 bits, symbol 6 becomes (6 ^ 4) - 4 = -2, and symbol 3 becomes (3 ^ 4) - 4 = 3.
    const int sign = 1 << (bits - 1);
    return ((symbol & ((1 << bits) - 1)) ^ sign) - sign;
}

// Each method reads one parameter for every selected band of one channel. read_counts hands out
// slots in the shared waves_.tone array by advancing waves_.tone_count, and the later methods
// index through band[i].first. Channel 1's methods read channel 0's bands and tones, so channel 0
// must be parsed completely first.
class ToneReader {
public:
    ToneReader(const Log& log, BitReader& reader, ChannelUnit& unit)
        : log_(log), reader_(reader), unit_(unit), waves_(*unit.waves) {}

    void read_envelopes(int ch);
    int read_counts(int ch);
    void read_frequencies(int ch);
    void read_levels(int ch);
    void read_phases(int ch);

private:
    // Channel 0 reads every band; channel 1 only the bands it does not share.
    bool selected(int ch, int band) const { return ch == 0 || !waves_.shared[band]; }
    ToneBandInfo* bands(int ch) { return unit_.coded_channel[ch].tones; }
    int sym(int table) { return read_vlc_symbol(reader_, tone_codes[table], 1); }

    const Log& log_;
    BitReader& reader_;
    ChannelUnit& unit_;
    ToneUnitInfo& waves_;
};

void ToneReader::read_envelopes(int ch) {
    ToneBandInfo* band = bands(ch);
    // A set bit makes channel 1 copy channel 0's envelopes for its unshared bands, reading no
    // envelope bits.
    if (ch == 1 && read_bit(reader_)) {
        const ToneBandInfo* band0 = bands(0);
        for (int i = 0; i < waves_.band_count; ++i)
            if (selected(ch, i)) band[i].coded = band0[i].coded;
        return;
    }
    for (int i = 0; i < waves_.band_count; ++i) {
        if (!selected(ch, i)) continue;
        ToneEnvelope& envelope = band[i].coded;
        envelope.has_start = static_cast<int32_t>(read_bit(reader_));
        // Positions are 5 bits (0..31). An absent start becomes -1 and an absent stop 32, one past
        // the last position.
        envelope.start = envelope.has_start ? static_cast<int32_t>(read_bits(reader_, 5)) : -1;
        envelope.has_stop = static_cast<int32_t>(read_bit(reader_));
        envelope.stop = envelope.has_stop ? static_cast<int32_t>(read_bits(reader_, 5)) : 32;
    }
}

int ToneReader::read_counts(int ch) {
    ToneBandInfo* band = bands(ch);
    const ToneBandInfo* band0 = bands(0);
    // Channel 0 reads one mode bit, so it only has modes 0 and 1. Channel 1 reads two and can also
    // code against channel 0.
    const int mode = static_cast<int>(read_bits(reader_, ch == 0 ? 1 : 2));
    for (int i = 0; i < waves_.band_count; ++i) {
        if (!selected(ch, i)) continue;
        switch (mode) {
            case 0: band[i].count = static_cast<int32_t>(read_bits(reader_, 4)); break;
            case 1: band[i].count = sym(1) & 15; break;
            // Channel 0's count plus a signed 3-bit delta, kept in 0..15. For example, count 2
            // with symbol 6 (delta -2) gives 0.
            case 2: band[i].count = (band0[i].count + sign_extend(sym(2), 3)) & 15; break;
            default: band[i].count = band0[i].count; break;
        }
    }
    // A second pass hands out consecutive slots in band order. Because tone_count carries over,
    // channel 1's tones follow channel 0's.
    for (int i = 0; i < waves_.band_count; ++i) {
        if (!selected(ch, i)) continue;
        // The check comes before the slot is taken, so tone_count never passes MAX_TONES.
        if (waves_.tone_count + band[i].count > MAX_TONES) {
            log_message(log_, LOG_LEVEL_ERROR, "Too many tones: %d (max. 48)!\n", waves_.tone_count + band[i].count);
            return ERROR_INVALID_DATA;
        }
        band[i].first = waves_.tone_count;
        waves_.tone_count += band[i].count;
    }
    return 0;
}

void ToneReader::read_frequencies(int ch) {
    ToneBandInfo* band = bands(ch);
    // A set bit codes channel 1's frequencies as signed 8-bit deltas from channel 0's tones.
    if (ch == 1 && read_bit(reader_)) {
        const ToneBandInfo* band0 = bands(0);
        for (int i = 0; i < waves_.band_count; ++i) {
            if (!selected(ch, i) || band[i].count <= 0) continue;
            const Tone* tones0 = waves_.tone + band0[i].first;
            for (int j = 0; j < band[i].count; ++j) {
                const int delta = sign_extend(sym(6), 8);
                // The prediction is the tone at the same position in channel 0's band, else that
                // band's last tone, else 0. The sum wraps into 0..1023: prediction 1020 plus delta
                // 10 gives 6.
                int prediction = 0;
                if (j < band0[i].count)
                    prediction = tones0[j].freq;
                else if (band0[i].count > 0)
                    prediction = tones0[band0[i].count - 1].freq;
                waves_.tone[band[i].first + j].freq = (prediction + delta) & 1023;
            }
        }
        return;
    }
    for (int i = 0; i < waves_.band_count; ++i) {
        const int count = band[i].count;
        if (!selected(ch, i) || count <= 0) continue;
        Tone* tone = waves_.tone + band[i].first;
        // A single tone reads no direction bit and takes the ascending path.
        const bool downwards = count > 1 && read_bit(reader_);
        if (downwards) {
            // Descending: the top tone takes 10 bits. Each lower tone is read in as many bits as
            // the tone above it has, so a tone above at 300 (9 bits) lets the next one lie in
            // 0..511.
            tone[count - 1].freq = static_cast<int32_t>(read_bits(reader_, 10));
            for (int j = count - 2; j >= 0; --j)
                tone[j].freq = static_cast<int32_t>(read_bits(reader_, bit_length(tone[j + 1].freq)));
        } else {
            for (int j = 0; j < count; ++j) {
                // Ascending: after a tone at 512 or above, the next lies in the top range. After
                // 1000, bit_length(23) is 5, so it reads 5 bits and adds 992, giving 992..1023.
                if (j > 0 && tone[j - 1].freq >= 512) {
                    const int bits = bit_length(1023 - tone[j - 1].freq);
                    tone[j].freq = static_cast<int32_t>(read_bits(reader_, bits)) + 1024 - (1 << bits);
                } else {
                    tone[j].freq = static_cast<int32_t>(read_bits(reader_, 10));
                }
            }
        }
    }
}

void ToneReader::read_levels(int ch) {
    ToneBandInfo* band = bands(ch);
    // Channel 1's levels refer to a tone of channel 0's band: the nearest in
    // frequency when closer than 8 steps, else the tone of the same position.
    int reference[MAX_TONES];
    // References are worked out from the frequencies already parsed and read no bits. They are
    // filled only for channel 1, the only channel whose 2-bit mode can reach modes 2 and 3.
    if (ch == 1) {
        const ToneBandInfo* band0 = bands(0);
        for (int i = 0; i < waves_.band_count; ++i) {
            if (!selected(ch, i)) continue;
            for (int j = 0; j < band[i].count; ++j) {
                const int index = band[i].first + j;
                reference[index] = -1;
                if (band0[i].count <= 0) continue;
                int best_difference = 1024;
                int best = 0;
                for (int k = 0; k < band0[i].count; ++k) {
                    const int difference = std::abs(waves_.tone[band0[i].first + k].freq - waves_.tone[index].freq);
                    // The strict comparison keeps the lowest k when differences tie.
                    if (difference < best_difference) {
                        best_difference = difference;
                        best = k;
                    }
                }
                // For example, a tone at 100 against channel 0's tones at 50 and 105 refers to 105
                // (difference 5). Against 50 and 200 it falls back to the same position. Past
                // channel 0's count it gets -1.
                if (best_difference < 8)
                    reference[index] = band0[i].first + best;
                else if (j < band0[i].count)
                    reference[index] = band0[i].first + j;
            }
        }
    }

    const int mode = static_cast<int>(read_bits(reader_, ch == 0 ? 1 : 2));
    for (int i = 0; i < waves_.band_count; ++i) {
        if (!selected(ch, i)) continue;
        for (int j = 0; j < band[i].count; ++j) {
            const int index = band[i].first + j;
            Tone& tone = waves_.tone[index];
            switch (mode) {
                case 0: tone.level = static_cast<int32_t>(read_bits(reader_, 6)); break;
                // Mode 1: the symbol plus 20.
                case 1: tone.level = sym(3) + 20; break;
                case 2: {
                    // Mode 2 is the reference level plus a signed 5-bit delta, wrapped to 0..63.
                    // It starts from 34 when there is no reference; mode 3 copies the reference,
                    // or takes 32 when there is none.
                    const int base = reference[index] >= 0 ? waves_.tone[reference[index]].level : 34;
                    tone.level = (base + sign_extend(sym(5), 5)) & 63;
                    break;
                }
                default: tone.level = reference[index] >= 0 ? waves_.tone[reference[index]].level : 32; break;
            }
        }
    }
}

void ToneReader::read_phases(int ch) {
    const ToneBandInfo* band = bands(ch);
    for (int i = 0; i < waves_.band_count; ++i) {
        if (!selected(ch, i)) continue;
        for (int j = 0; j < band[i].count; ++j)
            waves_.tone[band[i].first + j].phase = static_cast<int32_t>(read_bits(reader_, 5));
    }
}

}  // namespace

int parse_tones(const Log& log, BitReader& reader, ChannelUnit& unit, int channel_count) {
    for (int ch = 0; ch < channel_count; ++ch)
        std::memset(unit.coded_channel[ch].tones, 0, sizeof(ToneBandInfo) * SUBBAND_COUNT);

    ToneUnitInfo& waves = *unit.waves;
    waves.has_tones = static_cast<int32_t>(read_bit(reader));
    if (!waves.has_tones) return 0;

    std::memset(waves.tone, 0, sizeof waves.tone);
    waves.amp_per_tone = static_cast<int32_t>(read_bit(reader));
    // Leaves has_tones set while returning the error.
    if (!waves.amp_per_tone) return ERROR_MISSING_FEATURE;

    // 1..16 tone bands.
    waves.band_count = (read_vlc_symbol(reader, tone_codes[0], 1) & 15) + 1;
    if (channel_count == 2) {
        read_subband_flags(reader, waves.shared, waves.band_count);
        read_subband_flags(reader, waves.swapped, waves.band_count);
        read_subband_flags(reader, waves.inverted, waves.band_count);
    }

    waves.tone_count = 0;
    ToneReader tone_reader(log, reader, unit);
    // Counts must precede frequencies, and frequencies must precede levels, whose references
    // compare frequencies. Channel 0 is finished before channel 1 starts.
    for (int ch = 0; ch < channel_count; ++ch) {
        tone_reader.read_envelopes(ch);
        const int result = tone_reader.read_counts(ch);
        if (result < 0) return result;
        tone_reader.read_frequencies(ch);
        tone_reader.read_levels(ch);
        tone_reader.read_phases(ch);
    }

    if (channel_count == 2) {
        ToneBandInfo* band0 = unit.coded_channel[0].tones;
        ToneBandInfo* band1 = unit.coded_channel[1].tones;
        // Sharing is applied before swapping. The copy includes first and count, so a shared band
        // points at channel 0's tones, and a shared, swapped band ends up the same in both
        // channels.
        for (int i = 0; i < waves.band_count; ++i) {
            if (waves.shared[i]) band1[i] = band0[i];
            if (waves.swapped[i]) std::swap(band0[i], band1[i]);
        }
    }
    return 0;
}

}  // namespace at3dec
