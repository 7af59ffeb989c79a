/*
 * Turns a UnitPlan into the bits of one channel unit, so callers can build inputs with chosen
 * field values, and wraps units into fixed-size blocks and a wave file. UnitWriter::run writes the
 * unit count and mute flag and each channel's word lengths. When any unit is active, it then
 * writes scale indexes, the table-range flag and table indexes. Spectra, stereo and window flags,
 * gain, tones and noise follow. Many of channel 1's codings predict from channel 0, whose expanded
 * gain points are kept in final_gain_, so channel 0 always goes first. Each step checks that the
 * plan can be coded and stops at the first failure, keeping its message.
 */
#include "tools/atrac3p/unit_writer.h"

#include <cstdlib>
#include <map>
#include <utility>

#include "atrac3p/atrac3p_data_tables.h"
#include "atrac3p/code_tables.h"
#include "atrac3p/parse_common.h"
#include "tools/common/riff_builder.h"

namespace at3dec {

namespace {

// The curves the decoder adds (word lengths) or subtracts (scale indexes),
// transcribed here on their own on purpose: a wrong curve on either side then
// shows as a value that does not read back.
constexpr int8_t wl_weights[6][QUANT_UNIT_COUNT] = {
    {5, 5, 4, 4, 3, 3, 2, 2, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {5, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {6, 5, 5, 5, 4, 4, 4, 4, 3, 3, 3, 3, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0},
    {5, 5, 4, 4, 3, 3, 2, 2, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {5, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {6, 5, 5, 5, 5, 5, 5, 5, 3, 3, 3, 3, 2, 2, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
};

// Weight added to a scale index before it is coded, under selector 1 (i / 2) or any other nonzero
// selector (i / 3). E.g. unit 7 gains 3 under selector 1 and 2 under selector 2. Callers skip it
// for selector 0.
int sf_weight(int selector, int i) { return selector == 1 ? i / 2 : i / 3; }

// Number of bits needed to hold a nonnegative v, never less than 1: 0 and 1 give 1, 5 gives 3, 300
// gives 9 and 512 gives 10. Tone frequencies use it as a field width.
int bit_length(int v) {
    int bits = 1;
    while (v >> bits) ++bits;
    return bits;
}

// Index of the highest set bit, and 0 for x of 1 or less: 8 gives 3, 10 gives 3 and 15 gives 3.
int floor_log2(int x) {
    int result = 0;
    while (x >> (result + 1)) ++result;
    return result;
}

// Wraps v into the range -half .. half - 1 of a modulus 2 * half.
int wrap(int v, int half) { return ((v + half) & (2 * half - 1)) - half; }

struct ToneRef {
    int freq, level;
};

// Writes one unit into out_ following plan_. Both are held by reference, so they must outlive the
// writer. The coding methods share active_, coded_subbands_ and final_gain_, which run fills in
// order, so run is the entry point and the other methods rely on what it has set before calling
// them.
class UnitWriter {
public:
    UnitWriter(BitWriter& out, const UnitPlan& plan) : out_(out), plan_(plan) {}
    bool run();
    // First failure message; it stays empty while every step succeeds.
    std::string error;

private:
    // Keeps only the first message, so the innermost cause survives when outer callers fail in
    // turn.
    bool fail(const std::string& message) {
        if (error.empty()) error = message;
        return false;
    }
    // A width of 0 or less writes nothing, so a zero-width offset field (delta_bits 0) leaves no
    // trace in the stream.
    void bits(uint32_t value, int n) {
        if (n > 0) out_.put_bits(value, n);
    }
    // Accepts 0 <= value < 2^n. With n = 0 only 0 passes and nothing is written, and from 31 bits
    // up only the sign is checked. E.g. field(8, 3, ...) fails, while field(7, 3, ...) writes 111.
    bool field(int value, int n, const char* what) {
        if (value < 0 || (n < 31 && value >= (1 << n))) return fail(std::string(what) + ": value does not fit");
        bits(static_cast<uint32_t>(value), n);
        return true;
    }
    // Fails, naming the symbol, when put_code finds no code for it in the table.
    bool code(const VlcTable& table, int symbol, const char* what) {
        if (!put_code(out_, table, symbol))
            return fail(std::string(what) + ": no code for symbol " + std::to_string(symbol));
        return true;
    }
    // Sends a flag array compactly: 0 when every flag is clear, 10 when every flag is set,
    // otherwise 11 followed by one bit per flag. E.g. {1, 0, 1} becomes 11 1 0 1. A count of 0
    // counts as all clear and writes 0.
    void flags(const uint8_t* values, int count) {
        bool any = false, all = true;
        for (int i = 0; i < count; ++i) {
            any = any || values[i];
            all = all && values[i];
        }
        if (!any) {
            bits(0, 1);
        } else if (all) {
            bits(2, 2);
        } else {
            bits(3, 2);
            for (int i = 0; i < count; ++i) bits(values[i] ? 1 : 0, 1);
        }
    }

    bool word_lengths(int ch);
    bool scale_indexes(int ch);
    bool table_indexes(int ch);
    bool spectrum(int ch);
    bool unit_coeffs(const SpectrumCodebook& book, const VlcTable& table, const int16_t* values, int count);
    bool gain(int ch);
    bool gain_counts(int ch, int bands);
    bool gain_levels(int ch, int bands);
    bool gain_locations(int ch, int bands);
    bool level_run(const GainPoints& band);
    bool location_run(const GainPoints& band);
    bool plain_location(const GainPoints& band, int i);
    bool tones();

    BitWriter& out_;
    const UnitPlan& plan_;
    // Highest unit that is nonzero in either channel, plus one. run sets it after the word
    // lengths, and every later step reads it.
    int active_ = 0;
    // Number of subbands covering the active units, taken from unit_to_subband; 0 when no unit is
    // active.
    int coded_subbands_ = 0;
    // Each channel's gain points as expanded by gain, with bands past the coded ones repeating the
    // last coded band. Channel 1's gain codings compare against row 0.
    GainPoints final_gain_[2][SUBBAND_COUNT] = {};
};

// Sends a 2-bit mode, then the word lengths of the first quant_unit_count units. Mode 0 sends raw
// 3-bit values. The other modes may subtract a weight curve and send only a prefix of units, with
// a tail rule for the rest. They code that prefix as offsets, as deltas from a shape, or as deltas
// from channel 0 (on channel 1) or from the previous unit. Channel 1's deltas use channel 0's
// planned values.
bool UnitWriter::word_lengths(int ch) {
    const ChannelPlan& channel = plan_.channel[ch];
    const WordLengthPlan& p = channel.wl;
    const int32_t* target = channel.word_length;
    const int32_t* wl0 = plan_.channel[0].word_length;
    const int units = plan_.quant_unit_count;

    if (!field(p.mode, 2, "word-length mode")) return false;
    if (p.mode == 0) {
        for (int i = 0; i < units; ++i)
            if (!field(target[i], 3, "word length")) return false;
        return true;
    }

    // A weight is sent in mode 1 only on channel 0, and in mode 3 on both channels. Weight 0
    // leaves the values as they are.
    const bool weighted = (p.mode == 1 && ch == 0) || p.mode == 3;
    int coded[QUANT_UNIT_COUNT];
    for (int i = 0; i < QUANT_UNIT_COUNT; ++i) coded[i] = target[i];
    if (weighted) {
        if (!field(p.weight, 2, "word-length weight")) return false;
        if (p.weight != 0) {
            // Rows 0..2 serve channel 0 and rows 3..5 channel 1, so weight 2 on channel 1 picks
            // row 4. The coded value is the target minus the curve and must stay within 0..7; e.g.
            // a target of 3 under a curve value of 5 is refused.
            const int8_t* weights = wl_weights[(p.weight - 1) + 3 * ch];
            for (int i = 0; i < units; ++i) {
                coded[i] = target[i] - weights[i];
                if (coded[i] < 0 || coded[i] > 7) return fail("word length below its weight");
            }
        }
    }

    if (!field(p.tail_mode, 2, "tail mode")) return false;
    // With tail mode 0 every unit is transmitted. Otherwise only the first p.transmitted units
    // are, with that count sent in 5 bits, and mode 3 adds a 2-bit split field.
    const int transmitted = p.tail_mode == 0 ? units : p.transmitted;
    if (p.tail_mode != 0) {
        if (!field(transmitted, 5, "transmitted units")) return false;
        if (p.tail_mode == 3 && !field(p.split_field, 2, "split field")) return false;
    }
    // The tail rule must reproduce the values past the transmitted units.
    if (transmitted <= units) {
        // Tail mode 1 makes the untransmitted units 0. Mode 2 makes them 1 on channel 0. Mode 3
        // makes them 1 up to a split point and 0 after it.
        for (int i = transmitted; i < units; ++i) {
            int expected = -1;
            if (p.tail_mode == 1) expected = 0;
            if (p.tail_mode == 2 && ch == 0) expected = 1;
            if (p.tail_mode == 3) {
                // Channel 0 ends the run of 1s split units before the last unit, and channel 1
                // ends it split units after the transmitted ones; the end is clamped to
                // QUANT_UNIT_COUNT. E.g. channel 0 with 20 units and split field 1 has split 2 and
                // end 18, so units from the transmitted count up to 17 must be 1 and units 18 and
                // 19 must be 0.
                const int split = 2 * ch + 1 + p.split_field;
                int end = ch == 1 ? transmitted + split : units - split;
                if (static_cast<unsigned>(end) > QUANT_UNIT_COUNT) end = QUANT_UNIT_COUNT;
                expected = i < end ? 1 : 0;
            }
            // In tail mode 2, channel 1's tail values are free, but each must fit one bit.
            if (p.tail_mode == 2 && ch == 1 && coded[i] > 1) return fail("tail bit above 1");
            if (expected >= 0 && coded[i] != expected) return fail("word lengths do not follow the tail rule");
        }
    }

    // No values are sent when nothing is transmitted. Each branch below writes its own parameters,
    // then the transmitted prefix of coded values.
    if (transmitted > 0 && transmitted <= units) {
        const int table = p.table;
        switch (p.mode) {
            case 1:
                if (ch == 0) {
                    // Channel 0, mode 1: the first explicit_count values go raw in 3 bits. The
                    // rest go as (value - base) & 7 in delta_bits bits, so each must lie at most
                    // 2^delta_bits - 1 above base, modulo 8. E.g. base 2 with 1-bit deltas accepts
                    // 2 and 3 and refuses 4.
                    if (p.explicit_count > transmitted) return fail("explicit count above transmitted units");
                    if (!field(p.explicit_count, 5, "explicit count") || !field(p.delta_bits, 2, "delta width") ||
                        !field(p.base, 3, "base"))
                        return false;
                    for (int i = 0; i < p.explicit_count; ++i)
                        if (!field(coded[i], 3, "word length")) return false;
                    for (int i = p.explicit_count; i < transmitted; ++i)
                        if (!field((coded[i] - p.base) & 7, p.delta_bits, "word-length offset")) return false;
                } else {
                    // Channel 1, mode 1: a 2-bit table choice, then each coded value minus channel
                    // 0's planned value, modulo 8.
                    if (!field(table, 2, "table")) return false;
                    for (int i = 0; i < transmitted; ++i)
                        if (!code(word_length_codes[table], (coded[i] - wl0[i]) & 7, "word-length delta")) return false;
                }
                break;
            case 2:
                // Channel 0, mode 2: a pair flag, a 1-bit table choice (so only tables 0 and 1), a
                // shape base and a shape row. expand_shape builds the predicted curve, and each
                // value is coded as its difference from that curve, modulo 8.
                if (ch == 0) {
                    if (!field(p.paired ? 1 : 0, 1, "pair flag") || !field(table, 1, "table") ||
                        !field(p.base, 3, "shape base") || !field(p.shape_row, 4, "shape row"))
                        return false;
                    int32_t shape[QUANT_UNIT_COUNT] = {};
                    expand_shape(p.base, word_length_shapes[p.base][p.shape_row], shape, transmitted);
                    int delta[QUANT_UNIT_COUNT];
                    for (int i = 0; i < transmitted; ++i) delta[i] = (coded[i] - shape[i]) & 7;
                    if (!p.paired) {
                        for (int i = 0; i < transmitted; ++i)
                            if (!code(word_length_codes[table], delta[i], "word-length delta")) return false;
                    } else {
                        // Each pair is preceded by 1 when both deltas are 0, with nothing else
                        // following, or by 0 and then both codes. An odd last value gets its code
                        // with no flag. E.g. deltas 0, 0, 3, 0, 2 write 1, then 0 with the codes
                        // for 3 and 0, then the code for 2.
                        int i = 0;
                        for (; i + 1 < transmitted; i += 2) {
                            const bool keep = delta[i] == 0 && delta[i + 1] == 0;
                            bits(keep ? 1 : 0, 1);
                            if (keep) continue;
                            if (!code(word_length_codes[table], delta[i], "word-length delta") ||
                                !code(word_length_codes[table], delta[i + 1], "word-length delta"))
                                return false;
                        }
                        if ((transmitted & 1) &&
                            !code(word_length_codes[table], delta[transmitted - 1], "word-length delta"))
                            return false;
                    }
                } else {
                    // Channel 1, mode 2: the first value is sent against channel 0's first. Each
                    // later value is sent as its step from the previous unit minus channel 0's
                    // step, modulo 8. E.g. coded values 4, 6 against channel 0's 3, 3 give deltas
                    // 1 and 2.
                    if (!field(table, 2, "table")) return false;
                    if (!code(word_length_codes[table], (coded[0] - wl0[0]) & 7, "word-length delta")) return false;
                    for (int i = 1; i < transmitted; ++i) {
                        const int delta = (coded[i] - coded[i - 1] - wl0[i] + wl0[i - 1]) & 7;
                        if (!code(word_length_codes[table], delta, "word-length delta")) return false;
                    }
                }
                break;
            default:
                // Mode 3: a 2-bit table, the first value raw in 3 bits, then the steps between
                // neighbours modulo 8. E.g. 3, 5, 4 sends 3, then the codes for 2 and 7.
                if (!field(table, 2, "table") || !field(coded[0], 3, "word length")) return false;
                for (int i = 1; i < transmitted; ++i)
                    if (!code(word_length_codes[table], (coded[i] - coded[i - 1]) & 7, "word-length delta"))
                        return false;
                break;
        }
    }
    // Channel 1's mode-2 tail values follow the transmitted prefix, one bit each.
    if (p.tail_mode == 2 && ch == 1)
        for (int i = transmitted; i < units; ++i) bits(static_cast<uint32_t>(coded[i]), 1);
    return true;
}

// Sends a 2-bit mode, then the scale indexes of the active_ units only. Channel 0's codings use
// raw values, weighted offsets, or differences from a shape made by expand_shape. Channel 1 may
// instead code against channel 0's planned values or copy them outright.
bool UnitWriter::scale_indexes(int ch) {
    const ChannelPlan& channel = plan_.channel[ch];
    const ScaleIndexPlan& p = channel.sf;
    const int32_t* sf = channel.scale_index;
    const int32_t* sf0 = plan_.channel[0].scale_index;
    const int active = active_;

    if (!field(p.mode, 2, "scale mode")) return false;
    int32_t shape[QUANT_UNIT_COUNT] = {};
    // Sends a 6-bit base and a 6-bit row and expands them over the active units into shape, which
    // the caller then subtracts.
    auto write_shape = [&]() {
        if (!field(p.base, 6, "shape base") || !field(p.shape_row, 6, "shape row")) return false;
        expand_shape(p.base, scale_index_shapes[p.shape_row], shape, active);
        return true;
    };
    // Wraps a difference into -32..31 modulo 64, refuses anything outside -7..7, and codes it as a
    // 4-bit two's-complement symbol. E.g. -3 becomes 13, and 62 wraps to -2 and becomes 14.
    auto small_delta = [&](int table, int delta) {
        const int d = wrap(delta, 32);
        if (d < -7 || d > 7) return fail("scale delta outside -7..7");
        return code(scale_codes[table], d & 15, "scale delta");
    };

    switch (p.mode) {
        case 0:
            for (int i = 0; i < active; ++i)
                if (!field(sf[i], 6, "scale index")) return false;
            return true;
        case 1: {
            if (!field(p.selector, 2, "scale selector")) return false;
            // Channel 1, mode 1: the selector picks the code table directly, and each index is
            // sent as its difference from channel 0's, modulo 64.
            if (ch == 1) {
                for (int i = 0; i < active; ++i)
                    if (!code(scale_codes[p.selector], (sf[i] - sf0[i]) & 63, "scale delta")) return false;
                return true;
            }
            // Selector 3 on channel 0: a shape, then explicit_count corrections in 4 bits each as
            // (index - shape + 7) & 63, so they must lie in -7..8. The rest go as (index - shape -
            // offset + 7) & 63 in delta_bits bits. Explicit slots beyond the active units send 7,
            // a zero correction.
            if (p.selector == 3) {
                if (!write_shape()) return false;
                if (!field(p.explicit_count, 5, "explicit count") || !field(p.delta_bits, 2, "delta width") ||
                    !field(p.offset, 4, "offset"))
                    return false;
                for (int i = 0; i < p.explicit_count; ++i) {
                    const int value = i < active ? (sf[i] - shape[i] + 7) & 63 : 7;
                    if (!field(value, 4, "scale correction")) return false;
                }
                for (int i = p.explicit_count; i < active; ++i)
                    if (!field((sf[i] - shape[i] - p.offset + 7) & 63, p.delta_bits, "scale offset")) return false;
                return true;
            }
            // Selectors 0..2 on channel 0: explicit_count in 5 bits, the delta width in 3 bits (7
            // is refused) and a 6-bit base. explicit_count may not exceed the active units.
            if (!field(p.explicit_count, 5, "explicit count") || !field(p.delta_bits, 3, "delta width") ||
                !field(p.base, 6, "base"))
                return false;
            if (p.explicit_count > active || p.delta_bits == 7) return fail("scale mode 1 parameters out of range");
            for (int i = 0; i < active; ++i) {
                // Selector 1 or 2 adds sf_weight before coding, and the sum must stay at or below
                // 63; e.g. unit 7 with index 30 under selector 2 is coded as 32. The first
                // explicit_count go raw in 6 bits, and the rest as (coded - base) & 63 in
                // delta_bits bits.
                const int coded = sf[i] + (p.selector ? sf_weight(p.selector, i) : 0);
                if (coded > 63) return fail("scale index above its weight range");
                if (i < p.explicit_count) {
                    if (!field(coded, 6, "scale index")) return false;
                } else if (!field((coded - p.base) & 63, p.delta_bits, "scale offset")) {
                    return false;
                }
            }
            return true;
        }
        case 2:
            if (!field(p.table, 2, "scale table")) return false;
            // Channel 1, mode 2: the first index is sent against channel 0's. Each later index is
            // sent as its neighbour step minus channel 0's step, modulo 64.
            if (ch == 1) {
                if (!code(scale_codes[p.table], (sf[0] - sf0[0]) & 63, "scale delta")) return false;
                for (int i = 1; i < active; ++i)
                    if (!code(scale_codes[p.table], (sf[i] - sf[i - 1] - sf0[i] + sf0[i - 1]) & 63, "scale delta"))
                        return false;
                return true;
            }
            // Channel 0, mode 2: a shape, then each index's distance from it through the
            // small-delta tables 4..7. Every index must therefore lie within 7 of its shape value,
            // modulo 64.
            if (!write_shape()) return false;
            for (int i = 0; i < active; ++i)
                if (!small_delta(4 + p.table, sf[i] - shape[i])) return false;
            return true;
        default:
            // Mode 3 on channel 1 sends nothing beyond the mode, and its indexes must equal
            // channel 0's.
            if (ch == 1) {
                for (int i = 0; i < active; ++i)
                    if (sf[i] != sf0[i]) return fail("scale mode 3 on channel 1 copies channel 0");
                return true;
            }
            if (!field(p.selector, 2, "scale weight") || !field(p.table, 2, "scale table")) return false;
            // Selector 3: a shape, then the first unit's correction from it, sent as correction +
            // 8 in 4 bits. Each later correction is sent as its change from the previous one
            // through the small-delta tables. E.g. corrections 2, 5, 4 send 10 in 4 bits, then
            // deltas 3 and -1.
            if (p.selector == 3) {
                if (!write_shape()) return false;
                int correction = wrap(sf[0] - shape[0], 32);
                if (correction < -8 || correction > 7) return fail("first scale correction outside -8..7");
                bits(static_cast<uint32_t>(correction + 8), 4);
                for (int i = 1; i < active; ++i) {
                    const int step = wrap(sf[i] - shape[i] - correction, 32);
                    if (!small_delta(4 + p.table, step)) return false;
                    correction += step;
                }
                return true;
            }
            // Other selectors: each index plus its weight. The first goes raw in 6 bits, then the
            // steps between neighbours modulo 64.
            int coded[QUANT_UNIT_COUNT] = {};
            for (int i = 0; i < active; ++i) {
                coded[i] = sf[i] + (p.selector ? sf_weight(p.selector, i) : 0);
                if (coded[i] > 63) return fail("scale index above its weight range");
            }
            if (active > 0 && !field(coded[0], 6, "scale index")) return false;
            for (int i = 1; i < active; ++i)
                if (!code(scale_codes[p.table], (coded[i] - coded[i - 1]) & 63, "scale delta")) return false;
            return true;
    }
}

// Sends the codebook-set bit, a 2-bit mode, then table indexes up to a count; spectrum uses these
// indexes to choose each unit's codebook. Indexes lie in 0..3, or in 0..7 when the plan sets
// full_table_range.
bool UnitWriter::table_indexes(int ch) {
    const ChannelPlan& channel = plan_.channel[ch];
    const TableIndexPlan& p = channel.ct;
    const int32_t* wl = channel.word_length;
    const int32_t* ct = channel.table_index;
    const int32_t* wl0 = plan_.channel[0].word_length;
    const int32_t* ct0 = plan_.channel[0].table_index;
    const bool full = plan_.full_table_range != 0;
    const int mask = full ? 7 : 3;

    if (!field(channel.codebook_set, 1, "codebook set") || !field(p.mode, 2, "table-index mode")) return false;
    // Mode 3 on channel 0 sends nothing more and needs every index to be 0.
    if (p.mode == 3 && ch == 0) {
        for (int i = 0; i < QUANT_UNIT_COUNT; ++i)
            if (ct[i] != 0) return fail("table-index mode 3 on channel 0 leaves every index 0");
        return true;
    }
    // Without send_count the count is the active unit count; with it, a 5-bit count follows the
    // flag. Every index at or past the count must be 0.
    const int count = p.send_count ? p.count : active_;
    bits(p.send_count ? 1 : 0, 1);
    if (p.send_count && !field(count, 5, "table-index count")) return false;
    for (int i = count; i < QUANT_UNIT_COUNT; ++i)
        if (ct[i] != 0) return fail("table index beyond the transmitted count");

    // In the narrow range all three roles share table 0; the full range uses tables 1, 2 and 3.
    const VlcTable& first = table_index_codes[full ? 1 : 0];
    const VlcTable& delta = table_index_codes[full ? 2 : 0];
    const VlcTable& channel_delta = table_index_codes[full ? 3 : 0];
    int previous = 0;
    for (int i = 0; i < count && i < QUANT_UNIT_COUNT; ++i) {
        // A silent unit sends nothing, unless it is channel 1's unit and channel 0's unit is not
        // silent. In that case ct holds a one-bit flag.
        if (wl[i] == 0) {
            if (ch == 1 && wl0[i] != 0) {
                if (!field(ct[i], 1, "reuse flag")) return false;
            } else if (ct[i] != 0) {
                return fail("table index of a silent unit");
            }
            continue;
        }
        if (ct[i] < 0 || ct[i] > mask) return fail("table index out of range");
        switch (p.mode) {
            case 0: bits(static_cast<uint32_t>(ct[i]), full ? 3 : 2); break;
            case 1:
                if (!code(first, ct[i], "table index")) return false;
                break;
            case 2:
                // Unit 0 goes through the first-index table. Later units go as their change from
                // the last coded, non-silent unit, modulo mask + 1. previous starts at 0, so if
                // unit 0 is silent the first coded unit is also sent as a change from 0. E.g. in
                // the full range, indexes 6 then 1 send 6, then 3.
                if (!code(i == 0 ? first : delta, i == 0 ? ct[i] : (ct[i] - previous) & mask, "table index"))
                    return false;
                previous = ct[i];
                break;
            default:
                // Mode 3 on channel 1 codes each index as its difference from channel 0's index
                // for the same unit.
                if (!code(channel_delta, (ct[i] - ct0[i]) & mask, "table index")) return false;
                break;
        }
    }
    return true;
}

// Codes one unit's quantized coefficients in the codebook's layout: values_per_symbol values
// packed into each symbol and group_size symbols in each group. When group_size is above 1, a
// leading flag lets an all-zero group be skipped.
bool UnitWriter::unit_coeffs(const SpectrumCodebook& book, const VlcTable& table, const int16_t* values,
                             int count) {
    const int value_bits = book.value_bits;
    const int mask = (1 << value_bits) - 1;
    const int group_values = book.group_size * book.values_per_symbol;
    for (int p = 0; p < count;) {
        // Flag 0 skips the whole group of group_size * values_per_symbol values. Flag 1 means at
        // least one of them is nonzero, and every symbol of the group follows.
        if (book.group_size != 1) {
            bool any = false;
            for (int k = 0; k < group_values; ++k) any = any || values[p + k] != 0;
            bits(any ? 1 : 0, 1);
            if (!any) {
                p += group_values;
                continue;
            }
        }
        for (int g = 0; g < book.group_size; ++g) {
            int packed = 0;
            // Value k sits at bit k * value_bits. Signed books store two's complement within
            // value_bits, so 2-bit values (-1, 1) pack to 3 | 1 << 2 = 7. Unsigned books store
            // magnitudes up to mask.
            for (int k = 0; k < book.values_per_symbol; ++k) {
                const int v = values[p + k];
                if (book.is_signed) {
                    if (v < -(1 << (value_bits - 1)) || v >= (1 << (value_bits - 1)))
                        return fail("coefficient out of range");
                    packed |= (v & mask) << (k * value_bits);
                } else {
                    if (std::abs(v) > mask) return fail("coefficient out of range");
                    packed |= std::abs(v) << (k * value_bits);
                }
            }
            if (!code(table, packed, "coefficients")) return false;
            // Unsigned books follow the code with one sign bit per nonzero value, 1 for negative.
            // E.g. values (-3, 0) send code 3, then a single 1.
            if (!book.is_signed)
                for (int k = 0; k < book.values_per_symbol; ++k)
                    if (values[p + k] != 0) bits(values[p + k] < 0 ? 1 : 0, 1);
            p += book.values_per_symbol;
        }
    }
    return true;
}

// Writes the coefficients of each active unit with a nonzero word length, using the codebook
// chosen by the codebook set, the table index and the word length. The power indexes follow.
bool UnitWriter::spectrum(int ch) {
    const ChannelPlan& channel = plan_.channel[ch];
    for (int u = 0; u < active_; ++u) {
        const int word_length = channel.word_length[u];
        if (word_length == 0) continue;
        const int set = channel.codebook_set;
        int table = channel.table_index[u];
        // In the narrow range the 2-bit index is mapped through table_index_remap for the set and
        // word length before the codebook is chosen.
        if (!plan_.full_table_range) table = table_index_remap[set][word_length - 1][table & 3];
        // Each set has eight tables of seven word lengths; e.g. set 1, table 2, word length 3
        // gives (8 + 2) * 7 + 2 = 72.
        const int entry = (set * 8 + table) * 7 + (word_length - 1);
        const int start = unit_start[u];
        if (!unit_coeffs(spectrum_books[entry], spectrum_code_for(entry), channel.quant_coeffs.data() + start,
                         unit_start[u + 1] - start))
            return false;
    }
    // With more than two active units, power_group_count for the coded subbands gives how many
    // 4-bit power indexes follow.
    if (active_ > 2) {
        const int groups = power_group_count[coded_subbands_ - 1];
        for (int k = 0; k < groups; ++k)
            if (!field(channel.power_index[k], 4, "power index")) return false;
    }
    return true;
}

// Sends the first level through gain table 2, then each step from the previous level modulo 16
// through table 3. A band with no points writes nothing. E.g. levels 3, 12 send 3, then 9.
bool UnitWriter::level_run(const GainPoints& band) {
    if (band.point_count <= 0) return true;
    if (!code(gain_codes[2], band.level_codes[0], "first level")) return false;
    for (int i = 1; i < band.point_count; ++i)
        if (!code(gain_codes[3], (band.level_codes[i] - band.level_codes[i - 1]) & 15, "level step")) return false;
    return true;
}

// Sends point i's location raw in 5 bits, unless the previous point sits at 15 or above. In that
// case it codes location - previous - 1 in floor_log2(30 - previous) + 1 bits; e.g. previous 20
// gives 4 bits, and location 25 sends 4. After 30 the location must be 31, and nothing is sent.
bool UnitWriter::plain_location(const GainPoints& band, int i) {
    const int location = band.location_codes[i];
    if (i > 0 && band.location_codes[i - 1] >= 15) {
        const int previous = band.location_codes[i - 1];
        if (previous >= 30) return location == 31 ? true : fail("location after 30 must be 31");
        const int width = floor_log2(30 - previous) + 1;
        return field(location - previous - 1, width, "plain location");
    }
    return field(location, 5, "plain location");
}

// Sends the first location raw in 5 bits, then each step from the previous location through gain
// table 9 when the level rises and table 7 otherwise. Steps are sent unwrapped, so a location
// below the one before gives a negative symbol that put_code refuses.
bool UnitWriter::location_run(const GainPoints& band) {
    if (band.point_count <= 0) return true;
    if (!field(band.location_codes[0], 5, "first location")) return false;
    for (int i = 1; i < band.point_count; ++i) {
        const bool rising = band.level_codes[i] > band.level_codes[i - 1];
        if (!code(gain_codes[rising ? 9 : 7], band.location_codes[i] - band.location_codes[i - 1], "location step"))
            return false;
    }
    return true;
}

// Sends a 2-bit count mode, plus a width and base on channel 0 in mode 3, then each coded band's
// point count. Counts go raw in 3 bits, through gain table 0, or as count - base in the given
// width. Mode 2 sends them as a difference modulo 8 from the previous band on channel 0, or from
// channel 0's band on channel 1. In mode 3, channel 1 sends nothing per band and must match
// channel 0.
bool UnitWriter::gain_counts(int ch, int bands) {
    const GainPlan& p = plan_.channel[ch].gain_plan;
    const GainPoints* gain = plan_.channel[ch].gain;
    // On channel 1 this already holds what gain stored for channel 0; bands past channel 0's
    // band_count are empty.
    const GainPoints* gain0 = final_gain_[0];
    if (!field(p.count_mode, 2, "count mode")) return false;
    if (p.count_mode == 3 && ch == 0 &&
        (!field(p.count_delta_bits, 2, "count width") || !field(p.count_base, 3, "count base")))
        return false;
    for (int s = 0; s < bands; ++s) {
        const int count = gain[s].point_count;
        switch (p.count_mode) {
            case 0:
                if (!field(count, 3, "point count")) return false;
                break;
            case 1:
                if (!code(gain_codes[0], count, "point count")) return false;
                break;
            case 2:
                // Mode 2 sends channel 0's first band through table 0; every other band is a
                // difference modulo 8 through table 1.
                if (ch == 0 && s == 0) {
                    if (!code(gain_codes[0], count, "point count")) return false;
                } else {
                    const int reference = ch == 0 ? gain[s - 1].point_count : gain0[s].point_count;
                    if (!code(gain_codes[1], (count - reference) & 7, "point-count delta")) return false;
                }
                break;
            default:
                if (ch == 1) {
                    if (count != gain0[s].point_count) return fail("count mode 3 on channel 1 copies channel 0");
                } else if (!field(count - p.count_base, p.count_delta_bits, "point-count offset")) {
                    return false;
                }
                break;
        }
    }
    return true;
}

// Sends a 2-bit level mode, plus a width and base on channel 0 in mode 3, then the levels of each
// coded band's points. Levels go raw in 4 bits, as a level run, as differences from the previous
// band or from channel 0, or as offsets from the base.
bool UnitWriter::gain_levels(int ch, int bands) {
    const GainPlan& p = plan_.channel[ch].gain_plan;
    const GainPoints* gain = plan_.channel[ch].gain;
    const GainPoints* gain0 = final_gain_[0];
    // A point that the reference band lacks counts as level 7, so a channel-1 band with more
    // points than channel 0's predicts its extra levels from 7.
    auto level_or_7 = [](const GainPoints& band, int i) { return i < band.point_count ? band.level_codes[i] : 7; };
    if (!field(p.level_mode, 2, "level mode")) return false;
    if (p.level_mode == 3 && ch == 0 &&
        (!field(p.level_delta_bits, 2, "level width") || !field(p.level_base, 4, "level base")))
        return false;
    for (int s = 0; s < bands; ++s) {
        const GainPoints& band = gain[s];
        switch (p.level_mode) {
            case 0:
                for (int i = 0; i < band.point_count; ++i)
                    if (!field(band.level_codes[i], 4, "level")) return false;
                break;
            case 1:
                if (ch == 0) {
                    if (!level_run(band)) return false;
                } else {
                    // Channel 1, mode 1: each level minus channel 0's level at the same point,
                    // modulo 16, through table 5.
                    for (int i = 0; i < band.point_count; ++i)
                        if (!code(gain_codes[5], (band.level_codes[i] - level_or_7(gain0[s], i)) & 15, "level delta"))
                            return false;
                }
                break;
            case 2:
                if (ch == 0) {
                    if (s == 0) {
                        if (!level_run(band)) return false;
                    } else {
                        // Later bands on channel 0 code each level as its difference from the
                        // previous band's point (or 7), modulo 16, through table 4.
                        for (int i = 0; i < band.point_count; ++i)
                            if (!code(gain_codes[4], (band.level_codes[i] - level_or_7(gain[s - 1], i)) & 15,
                                      "level delta"))
                                return false;
                    }
                } else if (band.point_count > 0) {
                    // Channel 1, mode 2: a band with points sends 0 when every level equals
                    // channel 0's; otherwise it sends 1 and a full level run.
                    bool same = true;
                    for (int i = 0; i < band.point_count; ++i) same = same && band.level_codes[i] == level_or_7(gain0[s], i);
                    bits(same ? 0 : 1, 1);
                    if (!same && !level_run(band)) return false;
                }
                break;
            default:
                // Mode 3: channel 0 sends level - base in level_delta_bits bits; channel 1 sends
                // nothing and must match channel 0.
                for (int i = 0; i < band.point_count; ++i) {
                    if (ch == 1) {
                        if (band.level_codes[i] != level_or_7(gain0[s], i))
                            return fail("level mode 3 on channel 1 copies channel 0");
                    } else if (!field(band.level_codes[i] - p.level_base, p.level_delta_bits, "level offset")) {
                        return false;
                    }
                }
                break;
        }
    }
    return true;
}

// Sends a 2-bit location mode, plus a width and base on channel 0 in mode 3, then each coded
// band's point locations. The codings predict from the previous point, the previous band or
// channel 0. They pick between paired tables by whether the level rises at that point.
bool UnitWriter::gain_locations(int ch, int bands) {
    const GainPlan& p = plan_.channel[ch].gain_plan;
    const GainPoints* gain = plan_.channel[ch].gain;
    const GainPoints* gain0 = final_gain_[0];
    auto rising = [](const GainPoints& band, int i) { return band.level_codes[i] > band.level_codes[i - 1]; };
    if (!field(p.location_mode, 2, "location mode")) return false;
    if (p.location_mode == 3 && ch == 0 &&
        (!field(p.location_step_field, 2, "location width") || !field(p.location_base, 5, "location base")))
        return false;
    for (int s = 0; s < bands; ++s) {
        const GainPoints& band = gain[s];
        const GainPoints& band0 = gain0[s];
        switch (p.location_mode) {
            case 0:
                for (int i = 0; i < band.point_count; ++i)
                    if (!plain_location(band, i)) return false;
                break;
            case 1:
                if (ch == 0) {
                    if (!location_run(band)) return false;
                    break;
                }
                if (band.point_count <= 0) break;
                // Channel 1, mode 1: the first location goes as its distance from channel 0's
                // first location (or 0), modulo 32, through table 10.
                if (!code(gain_codes[10],
                          (band.location_codes[0] - (band0.point_count > 0 ? band0.location_codes[0] : 0)) & 31,
                          "location delta"))
                    return false;
                for (int i = 1; i < band.point_count; ++i) {
                    const int location = band.location_codes[i];
                    const bool in_channel0 = i < band0.point_count;
                    // A rising point that channel 0 lacks is sent as a step from the previous
                    // point through table 9. A rising point that channel 0 has sends 0 when the
                    // locations match, or 1 and a plain location. A falling point uses table 7 for
                    // a step, or table 10 for its distance from channel 0's point.
                    if (rising(band, i)) {
                        if (!in_channel0) {
                            if (!code(gain_codes[9], location - band.location_codes[i - 1], "location step"))
                                return false;
                        } else if (location == band0.location_codes[i]) {
                            bits(0, 1);
                        } else {
                            bits(1, 1);
                            if (!plain_location(band, i)) return false;
                        }
                    } else if (!in_channel0) {
                        if (!code(gain_codes[7], location - band.location_codes[i - 1], "location step")) return false;
                    } else if (!code(gain_codes[10], (location - band0.location_codes[i]) & 31, "location delta")) {
                        return false;
                    }
                }
                break;
            case 2:
                if (ch == 0) {
                    // Mode 2 on channel 0: the first band goes plain. Later bands code their first
                    // location against the previous band's first through table 6. Each further
                    // point goes against the previous band's point when it exists (table 8 rising,
                    // 6 falling), or as a step from the previous point (table 9 or 7).
                    if (s == 0) {
                        for (int i = 0; i < band.point_count; ++i)
                            if (!plain_location(band, i)) return false;
                        break;
                    }
                    if (band.point_count <= 0) break;
                    const GainPoints& previous = gain[s - 1];
                    const int reference = previous.point_count > 0 ? previous.location_codes[0] : 0;
                    if (!code(gain_codes[6], (band.location_codes[0] - reference) & 31, "location delta")) return false;
                    for (int i = 1; i < band.point_count; ++i) {
                        const bool up = rising(band, i);
                        bool ok;
                        if (i < previous.point_count)
                            ok = code(gain_codes[up ? 8 : 6], (band.location_codes[i] - previous.location_codes[i]) & 31,
                                      "location delta");
                        else
                            ok = code(gain_codes[up ? 9 : 7], band.location_codes[i] - band.location_codes[i - 1],
                                      "location step");
                        if (!ok) return false;
                    }
                } else if (band.point_count > 0) {
                    // Channel 1: a band with more points than channel 0's is sent as a location
                    // run with no flag. Otherwise it sends 0 when every location matches, or 1 and
                    // a run.
                    if (band.point_count > band0.point_count) {
                        if (!location_run(band)) return false;
                        break;
                    }
                    bool same = true;
                    for (int i = 0; i < band.point_count; ++i)
                        same = same && band.location_codes[i] == band0.location_codes[i];
                    bits(same ? 0 : 1, 1);
                    if (!same && !location_run(band)) return false;
                }
                break;
            default:
                // Mode 3: channel 0 sends location - base - i in location_step_field + 1 bits;
                // e.g. base 4 with locations 5, 7 sends 1 and 2. Channel 1 sends nothing for
                // points channel 0 has, which must match, and plain locations for the rest.
                for (int i = 0; i < band.point_count; ++i) {
                    if (ch == 0) {
                        if (!field(band.location_codes[i] - p.location_base - i, p.location_step_field + 1,
                                   "location offset"))
                            return false;
                    } else if (i < band0.point_count) {
                        if (band.location_codes[i] != band0.location_codes[i])
                            return fail("location mode 3 on channel 1 copies channel 0's points");
                    } else if (!plain_location(band, i)) {
                        return false;
                    }
                }
                break;
        }
    }
    return true;
}

// Sends one channel's gain data and records its expanded points in final_gain_. Counts, levels and
// locations each make a pass over every coded band, in that order. This lets the levels follow the
// counts, and the location tables depend on whether levels rise.
bool UnitWriter::gain(int ch) {
    const ChannelPlan& channel = plan_.channel[ch];
    const GainPlan& p = channel.gain_plan;
    GainPoints* final_gain = final_gain_[ch];
    // Cleared first, so an absent or short gain plan leaves empty bands for channel 1 to compare
    // against.
    for (int s = 0; s < SUBBAND_COUNT; ++s) final_gain[s] = GainPoints{};
    if (!p.present) {
        bits(0, 1);
        return true;
    }
    bits(1, 1);
    // coded_bands is sent minus 1 in 4 bits, so it lies in 1..16. A flag and band_count - 1 follow
    // only when the two counts differ.
    if (!field(p.coded_bands - 1, 4, "coded gain bands")) return false;
    if (p.band_count != p.coded_bands) {
        bits(1, 1);
        if (!field(p.band_count - 1, 4, "gain band count")) return false;
    } else {
        bits(0, 1);
    }
    if (!gain_counts(ch, p.coded_bands) || !gain_levels(ch, p.coded_bands) || !gain_locations(ch, p.coded_bands))
        return false;
    for (int s = 0; s < p.coded_bands; ++s) final_gain[s] = channel.gain[s];
    // Bands past the coded ones repeat the last coded band; e.g. 2 coded bands and band_count 4
    // make bands 2 and 3 copies of band 1.
    for (int s = p.coded_bands; s < p.band_count; ++s) final_gain[s] = final_gain[s - 1];
    return true;
}

// Sends the tone flags, the band count and the stereo band flags. Then, for each channel, it sends
// envelopes, counts, frequencies, levels and phases, in that order. Channel 1 skips bands marked
// shared and may predict counts, frequencies and levels from channel 0's tones in the same band.
bool UnitWriter::tones() {
    const TonePlan& p = plan_.tones;
    bits(p.has_tones ? 1 : 0, 1);
    if (!p.has_tones) return true;
    bits(p.amp_per_tone ? 1 : 0, 1);
    // Without amp_per_tone nothing more follows here, and run then sends no noise fields either.
    if (!p.amp_per_tone) return true;
    if (!code(tone_codes[0], p.band_count - 1, "tone band count")) return false;
    const int channels = plan_.channels;
    if (channels == 2) {
        // Stereo only: per-band shared, swapped and inverted flags, each in the compact flags
        // form.
        flags(p.shared, p.band_count);
        flags(p.swapped, p.band_count);
        flags(p.inverted, p.band_count);
    }
    auto selected = [&](int ch, int band) { return ch == 0 || !p.shared[band]; };
    const ToneChannelPlan& plan0 = p.channel[0];

    for (int ch = 0; ch < channels; ++ch) {
        const ToneChannelPlan& tp = p.channel[ch];
        // Envelopes.
        if (ch == 1) {
            // Channel 1 may copy channel 0's envelopes with one bit; every selected band then has
            // to match channel 0 exactly.
            bits(tp.envelope_copy ? 1 : 0, 1);
            if (tp.envelope_copy) {
                for (int i = 0; i < p.band_count; ++i) {
                    if (!selected(ch, i)) continue;
                    const ToneEnvelope& a = tp.bands[i].envelope;
                    const ToneEnvelope& b = plan0.bands[i].envelope;
                    if (a.has_start != b.has_start || a.has_stop != b.has_stop || a.start != b.start || a.stop != b.stop)
                        return fail("copied envelope differs from channel 0");
                }
            }
        }
        if (ch == 0 || !tp.envelope_copy) {
            for (int i = 0; i < p.band_count; ++i) {
                if (!selected(ch, i)) continue;
                const ToneEnvelope& envelope = tp.bands[i].envelope;
                bits(envelope.has_start ? 1 : 0, 1);
                if (envelope.has_start && !field(envelope.start, 5, "envelope start")) return false;
                bits(envelope.has_stop ? 1 : 0, 1);
                if (envelope.has_stop && !field(envelope.stop, 5, "envelope stop")) return false;
            }
        }
        // Counts.
        if (!field(tp.count_mode, ch == 0 ? 1 : 2, "tone count mode")) return false;
        // The count mode takes 1 bit on channel 0 (modes 0 and 1) and 2 bits on channel 1. Counts
        // go raw in 4 bits, through tone table 1, or as a difference from channel 0's count. In
        // mode 3 nothing is sent, because the count copies channel 0's.
        for (int i = 0; i < p.band_count; ++i) {
            if (!selected(ch, i)) continue;
            const int count = static_cast<int>(tp.bands[i].tones.size());
            const int count0 = static_cast<int>(plan0.bands[i].tones.size());
            switch (tp.count_mode) {
                case 0:
                    if (!field(count, 4, "tone count")) return false;
                    break;
                case 1:
                    if (!code(tone_codes[1], count, "tone count")) return false;
                    break;
                case 2: {
                    // The difference is wrapped into -8..7 modulo 16, must lie in -4..3, and is
                    // sent as a 3-bit symbol. E.g. 2 tones against channel 0's 5 gives -3, symbol
                    // 5.
                    const int d = wrap(count - count0, 8);
                    if (d < -4 || d > 3) return fail("tone count difference outside -4..3");
                    if (!code(tone_codes[2], d & 7, "tone count difference")) return false;
                    break;
                }
                default:
                    if (count != count0) return fail("tone count mode 3 copies channel 0");
                    break;
            }
        }
        // Frequencies.
        bool difference = false;
        // Only channel 1 sends the difference flag; channel 0 always codes frequencies directly.
        if (ch == 1) {
            difference = tp.freq_difference;
            bits(difference ? 1 : 0, 1);
        }
        for (int i = 0; i < p.band_count; ++i) {
            if (!selected(ch, i)) continue;
            const std::vector<Tone>& tones = tp.bands[i].tones;
            const std::vector<Tone>& tones0 = plan0.bands[i].tones;
            const int count = static_cast<int>(tones.size());
            if (count == 0) continue;
            if (difference) {
                for (int j = 0; j < count; ++j) {
                    // The prediction is channel 0's tone at the same position, else its last tone,
                    // else 0. The difference wraps modulo 1024, must lie in -128..127, and is sent
                    // as an 8-bit symbol. E.g. 110 against 100 sends 10.
                    int prediction = 0;
                    if (j < static_cast<int>(tones0.size()))
                        prediction = tones0[j].freq;
                    else if (!tones0.empty())
                        prediction = tones0.back().freq;
                    const int d = wrap(tones[j].freq - prediction, 512);
                    if (d < -128 || d > 127) return fail("frequency difference outside -128..127");
                    if (!code(tone_codes[6], d & 255, "frequency difference")) return false;
                }
                continue;
            }
            // Bands with more than one tone send a direction bit.
            const bool downwards = count > 1 && tp.bands[i].downwards;
            if (count > 1) bits(downwards ? 1 : 0, 1);
            if (downwards) {
                if (!field(tones[count - 1].freq, 10, "frequency")) return false;
                // The last tone goes in 10 bits. Each earlier tone goes in as many bits as the
                // tone after it needs, so it must be below that power of two; e.g. after 300, 9
                // bits allow up to 511.
                for (int j = count - 2; j >= 0; --j)
                    if (!field(tones[j].freq, bit_length(tones[j + 1].freq), "frequency")) return false;
            } else {
                for (int j = 0; j < count; ++j) {
                    // Tones go in 10 bits, except after a tone at 512 or above. Then the next is
                    // sent as freq - 1024 + 2^n in n = bit_length(1023 - previous) bits, which
                    // allows only the top 2^n frequencies. E.g. after 700, n is 9, and 900 sends
                    // 388.
                    if (j > 0 && tones[j - 1].freq >= 512) {
                        const int n = bit_length(1023 - tones[j - 1].freq);
                        if (!field(tones[j].freq - 1024 + (1 << n), n, "frequency")) return false;
                    } else if (!field(tones[j].freq, 10, "frequency")) {
                        return false;
                    }
                }
            }
        }
        // Levels.
        if (!field(tp.level_mode, ch == 0 ? 1 : 2, "tone level mode")) return false;
        for (int i = 0; i < p.band_count; ++i) {
            if (!selected(ch, i)) continue;
            const std::vector<Tone>& tones = tp.bands[i].tones;
            const std::vector<Tone>& tones0 = plan0.bands[i].tones;
            for (int j = 0; j < static_cast<int>(tones.size()); ++j) {
                // Channel 1 levels use a reference tone from channel 0's same band: the first tone
                // closest in frequency if it lies within 7, else the tone at the same position.
                // Channel 0 has no reference.
                const Tone* reference = nullptr;
                if (ch == 1 && !tones0.empty()) {
                    int best_difference = 1024, best = 0;
                    for (int k = 0; k < static_cast<int>(tones0.size()); ++k) {
                        const int difference = std::abs(tones0[k].freq - tones[j].freq);
                        if (difference < best_difference) {
                            best_difference = difference;
                            best = k;
                        }
                    }
                    if (best_difference < 8)
                        reference = &tones0[best];
                    else if (j < static_cast<int>(tones0.size()))
                        reference = &tones0[j];
                }
                const int level = tones[j].level;
                // Levels go raw in 6 bits, or as level - 20 through tone table 3, so nothing below
                // 20. They can also go as a difference from the reference (34 without one),
                // wrapped into -16..15, through table 5. In mode 3 nothing is sent, and the level
                // must equal the reference (32 without one).
                switch (tp.level_mode) {
                    case 0:
                        if (!field(level, 6, "tone level")) return false;
                        break;
                    case 1:
                        if (!code(tone_codes[3], level - 20, "tone level")) return false;
                        break;
                    case 2: {
                        const int d = wrap(level - (reference ? reference->level : 34), 32);
                        if (d < -16 || d > 15) return fail("tone level difference outside -16..15");
                        if (!code(tone_codes[5], d & 31, "tone level difference")) return false;
                        break;
                    }
                    default:
                        if (level != (reference ? reference->level : 32))
                            return fail("tone level mode 3 copies the reference");
                        break;
                }
            }
        }
        // Phases.
        for (int i = 0; i < p.band_count; ++i) {
            // Phases go raw in 5 bits per tone, after every other tone field of the channel.
            if (!selected(ch, i)) continue;
            for (const Tone& tone : tp.bands[i].tones)
                if (!field(tone.phase, 5, "tone phase")) return false;
        }
    }
    return true;
}

// Writes the whole unit in dependency order. Both channels' word lengths fix the active unit
// count. That count bounds the scale, table and spectrum sections and sets the subband count for
// the stereo flags and power indexes. Gain for channel 0 precedes channel 1, so final_gain_ is
// ready.
bool UnitWriter::run() {
    const int channels = plan_.channels;
    if (channels != 1 && channels != 2) return fail("channel count must be 1 or 2");
    // A unit_count_field of 0 or more overrides the field, allowing counts that do not match
    // quant_unit_count. Otherwise the field is quant_unit_count - 1, so 20 units send 19.
    const int unit_field = plan_.unit_count_field >= 0 ? plan_.unit_count_field : plan_.quant_unit_count - 1;
    if (!field(unit_field, 5, "unit count")) return false;
    if (unit_field >= 28 && unit_field <= 30) return true;  // the decoder stops here
    bits(plan_.muted ? 1 : 0, 1);

    for (int ch = 0; ch < channels; ++ch)
        if (!word_lengths(ch)) return false;
    // Computed from the plan after the word lengths are written. E.g. 20 units whose last nonzero
    // word length on either channel is at unit 14 give 15.
    active_ = plan_active_unit_count(plan_);
    coded_subbands_ = active_ > 0 ? unit_to_subband[active_ - 1] + 1 : 0;
    // With no active unit, the scale indexes, the table-range flag and the table indexes are all
    // left out.
    if (active_ > 0) {
        for (int ch = 0; ch < channels; ++ch)
            if (!scale_indexes(ch)) return false;
        bits(plan_.full_table_range ? 1 : 0, 1);
        for (int ch = 0; ch < channels; ++ch)
            if (!table_indexes(ch)) return false;
    }
    for (int ch = 0; ch < channels; ++ch)
        if (!spectrum(ch)) return false;
    if (channels == 2) {
        // Swap and sign flags cover only the subbands holding active units.
        flags(plan_.swap_flags, coded_subbands_);
        flags(plan_.sign_flags, coded_subbands_);
    }
    const int subbands = unit_to_subband[plan_.quant_unit_count - 1] + 1;
    // Window flags cover every subband of quant_unit_count, whether active or not.
    for (int ch = 0; ch < channels; ++ch) flags(plan_.channel[ch].window, subbands);
    for (int ch = 0; ch < channels; ++ch)
        if (!gain(ch)) return false;
    if (!tones()) return false;
    if (!plan_.tones.has_tones || plan_.tones.amp_per_tone) {
        // Noise: a presence bit, then a 4-bit level and a 4-bit table.
        bits(plan_.has_noise ? 1 : 0, 1);
        if (plan_.has_noise && (!field(plan_.noise_level, 4, "noise level") || !field(plan_.noise_table, 4, "noise table")))
            return false;
    }
    return true;
}

}  // namespace

// Finds a symbol's code by inverting the table's root lookup. An entry whose code is L bits long
// fills every index whose top L bits are that code, so shifting the index right by root_bits - L
// gives the code back. E.g. with root_bits 4, index 1011 of length 2 gives code 10. Each table is
// scanned once and cached by its entries pointer. Returns false when no root entry carries the
// symbol.
bool put_code(BitWriter& out, const VlcTable& table, int symbol) {
    // Codes per table, found by scanning the lookup entries once.
    static std::map<const VlcEntry*, std::vector<std::pair<uint32_t, int>>> cache;
    // Only symbols 0..255 can be looked up, and a table without entries has no codes.
    if (table.entries == nullptr || symbol < 0 || symbol > 255) return false;
    auto found = cache.find(table.entries);
    if (found == cache.end()) {
        std::vector<std::pair<uint32_t, int>> codes(256, {0, 0});
        const int size = 1 << table.root_bits;
        for (int index = 0; index < size; ++index) {
            const VlcEntry& entry = table.entries[index];
            // Entries with no length, and symbols outside 0..255, are skipped; the first index
            // found for a symbol is kept.
            if (entry.length <= 0 || entry.symbol < 0 || entry.symbol > 255) continue;
            if (codes[entry.symbol].second == 0)
                codes[entry.symbol] = {static_cast<uint32_t>(index) >> (table.root_bits - entry.length), entry.length};
        }
        found = cache.emplace(table.entries, std::move(codes)).first;
    }
    const auto& code = found->second[symbol];
    if (code.second == 0) return false;
    out.put_bits(code.first, code.second);
    return true;
}

// Highest unit index, plus one, whose word length is nonzero in channel 0 or, for stereo, in
// channel 1; 0 when every unit is silent. E.g. channel 0's last nonzero unit at 5 and channel 1's
// at 7 give 8.
int plan_active_unit_count(const UnitPlan& plan) {
    for (int i = plan.quant_unit_count - 1; i >= 0; --i) {
        if (plan.channel[0].word_length[i] != 0) return i + 1;
        if (plan.channels == 2 && plan.channel[1].word_length[i] != 0) return i + 1;
    }
    return 0;
}

// On failure the first message is copied into *error when error is not null. The bits written
// before the failure stay in out.
bool write_channel_unit(BitWriter& out, const UnitPlan& plan, std::string* error) {
    UnitWriter writer(out, plan);
    const bool ok = writer.run();
    if (!ok && error) *error = writer.error;
    return ok;
}

// Builds one block: a 0 bit, channels - 1 in 2 bits, the unit, then the 2-bit value 3, with the
// bytes padded to block_size. Returns an empty vector when the unit cannot be written or does not
// fit, with the reason in *error when error is set.
std::vector<uint8_t> make_atrac3p_block(const UnitPlan& plan, int block_size, std::string* error) {
    BitWriter out;
    out.put_bits(0, 1);
    out.put_bits(static_cast<uint32_t>(plan.channels - 1), 2);
    if (!write_channel_unit(out, plan, error)) return {};
    out.put_bits(3, 2);
    if (out.bytes().size() > static_cast<size_t>(block_size)) {
        if (error) *error = "unit does not fit the block";
        return {};
    }
    return out.bytes_padded_to(static_cast<size_t>(block_size));
}

// Turns each plan into a block and joins the blocks into wave data through make_atrac3p_wave. The
// block size must be 1..65535 to fit its 16-bit field, and every plan must have the first plan's
// channel count. Any failure returns an empty vector, with the reason in *error when error is set.
std::vector<uint8_t> make_atrac3p_unit_wave(const std::vector<UnitPlan>& blocks, int block_size,
                                            uint32_t sample_rate, std::string* error) {
    if (blocks.empty() || block_size <= 0 || block_size > 0xFFFF) {
        if (error) *error = "no blocks or a block size outside 1..65535";
        return {};
    }
    std::vector<uint8_t> data;
    for (const UnitPlan& plan : blocks) {
        if (plan.channels != blocks.front().channels) {
            if (error) *error = "all blocks must have the same channel count";
            return {};
        }
        const std::vector<uint8_t> block = make_atrac3p_block(plan, block_size, error);
        // An empty block means make_atrac3p_block failed and has already set the reason.
        if (block.empty()) return {};
        data.insert(data.end(), block.begin(), block.end());
    }
    return make_atrac3p_wave(static_cast<uint16_t>(blocks.front().channels), sample_rate,
                             static_cast<uint16_t>(block_size), data);
}

}  // namespace at3dec
