/*
 * Serialises ATRAC3 block descriptions into bits. Each sound unit goes out as identifier, last
 * coded band, gain data, tonal groups and spectrum, in that order, through templates that accept
 * either a BitWriter or a BitCounter. atrac3_sound_unit_bits therefore counts along the same path
 * that atrac3_write_sound_unit writes. atrac3_write_block places the units in a block: equal
 * per-channel slices, or for joint stereo a front unit plus a back part stored backwards from the
 * last byte behind 0xF8 padding. atrac3_write_wave wraps the blocks in a WAVE file. Fields are
 * range-checked as they are written, and a description that does not fit throws.
 */
#include "tools/atrac3/atrac3_stream_writer.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "tools/common/bit_writer.h"
#include "tools/common/riff_builder.h"

namespace at3dec {

// Independent of the decoder's tables on purpose (see the header).
const uint16_t atrac3_writer_subband_start[ATRAC3_SUBBAND_COUNT + 1] = {
    0,   8,   16,  24,  32,  40,  48,  56,  64,  80,  96,  112, 128, 144, 160, 176, 192,
    224, 256, 288, 320, 352, 384, 416, 448, 480, 512, 576, 640, 704, 768, 896, 1024};

namespace {

// A run of consecutive symbols whose code words are consecutive numbers of one length.
struct CodeRun {
    // Width in bits of every code word in the run.
    int length;
    // How many consecutive symbols the run covers. Symbol k within the run gets first_code + k.
    int symbols;
    uint32_t first_code;
};

struct CodeBook {
    std::vector<CodeRun> runs;
};

// Spectral prefix codes per selector 1..7 (selector 4 shares the words of selector 1).
const CodeBook& code_book(int selector) {
    // The runs of each book add up to exactly the symbol count its value range produces. For
    // example, selector 7 covers ±31, which is 63 symbols, and its runs add 1 + 10 + 16 + 14 + 20
    // + 2 = 63. Selector 1 covers the 9 pairs of pair_symbol. Index 0 is empty because selector 0
    // codes nothing.
    static const CodeBook books[8] = {
        {},
        {{{1, 1, 0b0}, {3, 2, 0b100}, {4, 2, 0b1100}, {5, 4, 0b11100}}},
        {{{1, 1, 0b0}, {3, 4, 0b100}}},
        {{{1, 1, 0b0}, {3, 2, 0b100}, {4, 4, 0b1100}}},
        {{{1, 1, 0b0}, {3, 2, 0b100}, {4, 2, 0b1100}, {5, 4, 0b11100}}},
        {{{2, 1, 0b00}, {3, 2, 0b010}, {4, 4, 0b1000}, {5, 2, 0b11100}, {6, 4, 0b111100}, {4, 2, 0b1100}}},
        {{{3, 1, 0b000},
          {4, 6, 0b0010},
          {5, 6, 0b10100},
          {6, 8, 0b110100},
          {7, 8, 0b1111000},
          {4, 2, 0b1000}}},
        {{{3, 1, 0b000},
          {5, 10, 0b01000},
          {6, 16, 0b100100},
          {7, 14, 0b1101000},
          {8, 20, 0b11101100},
          {4, 2, 0b0010}}},
    };
    return books[selector];
}

// Counts the bits a unit takes instead of writing them.
struct BitCounter {
    // The public entry points run the same template here as with a BitWriter, so the count follows
    // every put call that writing would make.
    std::size_t bits = 0;
    void put_bits(uint32_t, int n) { bits += static_cast<std::size_t>(n); }
    void put_signed_bits(int32_t, int n) { bits += static_cast<std::size_t>(n); }
    void put_bit(bool) { ++bits; }
};

template <typename Sink>
void put_symbol(Sink& writer, int selector, int symbol) {
    // The symbol is reduced by each run it passes until it falls inside one. With selector 2,
    // symbol 3 skips the 1-symbol run, becomes 2 in the 3-bit run, and is written as 0b100 + 2 =
    // 0b110.
    for (const CodeRun& run : code_book(selector).runs) {
        if (symbol < run.symbols) {
            writer.put_bits(run.first_code + static_cast<uint32_t>(symbol), run.length);
            return;
        }
        symbol -= run.symbols;
    }
    // This is reached when the symbol is past every run of the book.
    throw std::invalid_argument("ATRAC3 writer: symbol outside the code");
}

// Single values map to symbols 0, 1, 2, 3, 4, ... for 0, 1, -1, 2, -2, ...
int value_symbol(int value) { return value > 0 ? 2 * value - 1 : -2 * value; }

// Pairs for selector 1 with prefix codes: the symbol of each (first, second) pair.
int pair_symbol(int first, int second) {
    // The linear search finds a symbol only for both values in -1..1. write_quantised has already
    // limited prefix-coded selector 1 to that range.
    static const int pairs[9][2] = {{0, 0}, {0, 1}, {0, -1}, {1, 0}, {-1, 0}, {1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
    for (int s = 0; s < 9; ++s)
        if (pairs[s][0] == first && pairs[s][1] == second) return s;
    throw std::invalid_argument("ATRAC3 writer: pair value outside -1..1");
}

// Fixed-length pairs: each half is a 2-bit code for 0, 1, -2, -1.
uint32_t pair_half_code(int value) {
    switch (value) {
        case 0: return 0;
        case 1: return 1;
        case -2: return 2;
        case -1: return 3;
        default: throw std::invalid_argument("ATRAC3 writer: pair value outside -2..1");
    }
}

// Bits per value for fixed-length codes, and per pair for selector 1. The signed range follows
// from these widths; for example, selector 7 with 6 bits gives -32..31.
const int fixed_width[8] = {0, 4, 3, 3, 4, 4, 5, 6};

void check_selector(int selector) {
    if (selector < 1 || selector > 7) throw std::invalid_argument("ATRAC3 writer: selector outside 1..7");
}

void check_field(int value, int bits, const char* what) {
    // The field holds 0 .. 2^bits - 1. For example, a 6-bit scale index accepts 0..63.
    if (value < 0 || value >= (1 << bits))
        throw std::invalid_argument(std::string("ATRAC3 writer: ") + what + " does not fit its field");
}

}  // namespace

int atrac3_writer_min_value(int selector, bool fixed_length) {
    check_selector(selector);
    // Fixed-length selector 1 halves can also code -2 (see pair_half_code). Prefix-coded pairs
    // only reach -1.
    if (selector == 1) return fixed_length ? -2 : -1;
    if (fixed_length) return -(1 << (fixed_width[selector] - 1));
    // This is the largest magnitude each prefix-coded selector reaches, and the range is
    // symmetric. The same table is used in atrac3_writer_max_value.
    static const int coded_max[8] = {0, 1, 2, 3, 4, 7, 15, 31};
    return -coded_max[selector];
}

int atrac3_writer_max_value(int selector, bool fixed_length) {
    check_selector(selector);
    if (selector == 1) return 1;
    if (fixed_length) return (1 << (fixed_width[selector] - 1)) - 1;
    static const int coded_max[8] = {0, 1, 2, 3, 4, 7, 15, 31};
    return coded_max[selector];
}

namespace {

template <typename Sink>
void write_quantised(Sink& writer, int selector, bool fixed_length, const std::vector<int>& values) {
    check_selector(selector);
    const int lo = atrac3_writer_min_value(selector, fixed_length);
    const int hi = atrac3_writer_max_value(selector, fixed_length);
    // Every value is checked, and the selector-1 count as well, before any bit is put, so a
    // rejected list writes nothing.
    for (int v : values)
        if (v < lo || v > hi) throw std::invalid_argument("ATRAC3 writer: quantised value out of range");
    if (selector == 1) {
        if (values.size() % 2 != 0) throw std::invalid_argument("ATRAC3 writer: selector 1 codes pairs");
        for (std::size_t k = 0; k < values.size(); k += 2) {
            if (fixed_length)
                writer.put_bits((pair_half_code(values[k]) << 2) | pair_half_code(values[k + 1]), 4);
            else
                put_symbol(writer, 1, pair_symbol(values[k], values[k + 1]));
        }
        return;
    }
    for (int v : values) {
        if (fixed_length)
            writer.put_signed_bits(v, fixed_width[selector]);
        else
            put_symbol(writer, selector, value_symbol(v));
    }
}

}  // namespace

void atrac3_write_quantised(BitWriter& writer, int selector, bool fixed_length, const std::vector<int>& values) {
    // This public wrapper writes into a real BitWriter. The template itself is used only inside
    // this file.
    write_quantised(writer, selector, fixed_length, values);
}

namespace {

template <typename Sink>
void write_gain(Sink& writer, const Atrac3SoundUnitDesc& unit) {
    // Gain data is written only for bands 0..last_coded_band. Each band takes 3 count bits plus 9
    // bits per point.
    for (int b = 0; b <= unit.last_coded_band; ++b) {
        const auto& points = unit.gain[b].points;
        if (points.size() > 7) throw std::invalid_argument("ATRAC3 writer: more than 7 gain points");
        writer.put_bits(static_cast<uint32_t>(points.size()), 3);
        for (const Atrac3GainPoint& p : points) {
            check_field(p.level_code, 4, "gain level code");
            check_field(p.location_code, 5, "gain location code");
            writer.put_bits(static_cast<uint32_t>(p.level_code), 4);
            writer.put_bits(static_cast<uint32_t>(p.location_code), 5);
        }
    }
}

template <typename Sink>
void write_tonal(Sink& writer, const Atrac3SoundUnitDesc& unit) {
    const Atrac3TonalData& tonal = unit.tonal;
    if (tonal.groups.size() > 31) throw std::invalid_argument("ATRAC3 writer: more than 31 tonal groups");
    writer.put_bits(static_cast<uint32_t>(tonal.groups.size()), 5);
    // With no groups only the 5-bit count is written; the mode and everything else follow only
    // when there are groups.
    if (tonal.groups.empty()) return;
    check_field(tonal.mode, 2, "tonal mode");
    writer.put_bits(static_cast<uint32_t>(tonal.mode), 2);
    // Each coded band of 256 coefficients splits into four quarters of 64. Band 0 alone gives 4
    // quarters, and all four bands give 16.
    const int quarters = 4 * (unit.last_coded_band + 1);
    for (const Atrac3TonalGroup& group : tonal.groups) {
        for (int b = 0; b <= unit.last_coded_band; ++b) writer.put_bit(group.band_flags[b]);
        if (group.coded_values < 1 || group.coded_values > 8)
            throw std::invalid_argument("ATRAC3 writer: tonal coded values outside 1..8");
        writer.put_bits(static_cast<uint32_t>(group.coded_values - 1), 3);
        check_field(group.selector, 3, "tonal selector");
        writer.put_bits(static_cast<uint32_t>(group.selector), 3);
        // Mode 1 and mode 3 have the low bit set. Mode 3 then replaces this default with the
        // group's own bit, written just before.
        bool fixed_length = (tonal.mode & 1) != 0;
        if (tonal.mode == 3) {
            writer.put_bit(group.fixed_length);
            fixed_length = group.fixed_length;
        }
        std::vector<std::vector<const Atrac3TonalComponent*>> by_quarter(static_cast<std::size_t>(quarters));
        for (const Atrac3TonalComponent& c : group.components) {
            if (c.position < 0 || c.position > 1023)
                throw std::invalid_argument("ATRAC3 writer: tonal position outside 0..1023");
            // For example, position 300 is quarter 4 in band 1, and its offset is 300 % 64 = 44.
            // The components are regrouped because the stream lists them per quarter, keeping
            // input order within a quarter.
            const int quarter = c.position / 64;
            if (quarter >= quarters || !group.band_flags[quarter / 4])
                throw std::invalid_argument("ATRAC3 writer: tonal component in a band the group does not flag");
            by_quarter[static_cast<std::size_t>(quarter)].push_back(&c);
        }
        for (int q = 0; q < quarters; ++q) {
            // Unflagged bands get no per-quarter count fields at all.
            if (!group.band_flags[q / 4]) continue;
            const auto& list = by_quarter[static_cast<std::size_t>(q)];
            if (list.size() > 7) throw std::invalid_argument("ATRAC3 writer: more than 7 tonal components in a quarter");
            writer.put_bits(static_cast<uint32_t>(list.size()), 3);
            for (const Atrac3TonalComponent* c : list) {
                check_field(c->scale_index, 6, "tonal scale index");
                writer.put_bits(static_cast<uint32_t>(c->scale_index), 6);
                writer.put_bits(static_cast<uint32_t>(c->position % 64), 6);
                const std::size_t count =
                    static_cast<std::size_t>(std::min(group.coded_values, 1024 - c->position));
                if (c->values.size() != count)
                    throw std::invalid_argument("ATRAC3 writer: tonal component value count mismatch");
                if (group.selector < 2) {
                    // The decoder rejects the group on its selector before reading any value.
                    continue;
                }
                write_quantised(writer, group.selector, fixed_length, c->values);
            }
        }
    }
}

template <typename Sink>
void write_spectrum(Sink& writer, const Atrac3Spectrum& spectrum) {
    const std::size_t count = spectrum.subbands.size();
    if (count < 1 || count > ATRAC3_SUBBAND_COUNT)
        throw std::invalid_argument("ATRAC3 writer: 1..32 coded subbands required");
    // The stream stores the subband count minus one, so 1..32 fits the 5 bits.
    writer.put_bits(static_cast<uint32_t>(count - 1), 5);
    writer.put_bit(spectrum.fixed_length);
    for (const Atrac3Subband& s : spectrum.subbands) {
        check_field(s.selector, 3, "spectrum selector");
        writer.put_bits(static_cast<uint32_t>(s.selector), 3);
    }
    // The selectors, scale indices and values go out in three passes because the stream puts all
    // of one kind before the next. Subbands with selector 0 carry neither a scale index nor
    // values.
    for (const Atrac3Subband& s : spectrum.subbands) {
        if (s.selector == 0) continue;
        check_field(s.scale_index, 6, "spectrum scale index");
        writer.put_bits(static_cast<uint32_t>(s.scale_index), 6);
    }
    for (std::size_t i = 0; i < count; ++i) {
        const Atrac3Subband& s = spectrum.subbands[i];
        if (s.selector == 0) continue;
        // Widths come from the start table. For example, subband 8 spans 80 - 64 = 16 values.
        const std::size_t width = atrac3_writer_subband_start[i + 1] - atrac3_writer_subband_start[i];
        if (s.values.size() != width) throw std::invalid_argument("ATRAC3 writer: subband value count mismatch");
        write_quantised(writer, s.selector, spectrum.fixed_length, s.values);
    }
}

}  // namespace

namespace {

template <typename Sink>
void write_sound_unit(Sink& writer, const Atrac3SoundUnitDesc& unit, bool joint_second_unit) {
    const int id_bits = joint_second_unit ? 2 : 6;
    // A negative identifier asks for the default. Explicit values must still fit 2 bits in a joint
    // second unit and 6 bits otherwise.
    const int identifier = unit.identifier >= 0 ? unit.identifier : (joint_second_unit ? 3 : 0x28);
    check_field(identifier, id_bits, "sound unit identifier");
    writer.put_bits(static_cast<uint32_t>(identifier), id_bits);
    check_field(unit.last_coded_band, 2, "last coded band");
    writer.put_bits(static_cast<uint32_t>(unit.last_coded_band), 2);
    write_gain(writer, unit);
    if (unit.raw_tonal_fields.empty()) {
        write_tonal(writer, unit);
    } else {
        // Raw fields replace the whole tonal section and are written as given, without the checks
        // write_tonal applies.
        for (const Atrac3RawField& field : unit.raw_tonal_fields) writer.put_bits(field.value, field.bits);
    }
    write_spectrum(writer, unit.spectrum);
}

}  // namespace

void atrac3_write_sound_unit(BitWriter& writer, const Atrac3SoundUnitDesc& unit, bool joint_second_unit) {
    write_sound_unit(writer, unit, joint_second_unit);
}

std::size_t atrac3_sound_unit_bits(const Atrac3SoundUnitDesc& unit, bool joint_second_unit) {
    BitCounter counter;
    // Nothing is stored; only the bit total of the same write path is kept.
    write_sound_unit(counter, unit, joint_second_unit);
    return counter.bits;
}

std::vector<uint8_t> atrac3_write_block(const Atrac3StreamLayout& layout, const Atrac3BlockDesc& frame) {
    if (layout.channels < 1 || layout.channels > 2) throw std::invalid_argument("ATRAC3 writer: 1 or 2 channels");
    if (layout.block_align <= 0) throw std::invalid_argument("ATRAC3 writer: block size must be positive");
    if (frame.units.size() != static_cast<std::size_t>(layout.channels))
        throw std::invalid_argument("ATRAC3 writer: one sound unit per channel required");
    const std::size_t block = static_cast<std::size_t>(layout.block_align);

    if (!layout.joint_stereo) {
        std::vector<uint8_t> out;
        out.reserve(block);
        for (int c = 0; c < layout.channels; ++c) {
            // Channel c gets bytes c x block / channels up to (c + 1) x block / channels. For
            // example, stereo 192 gives 0..96 and 96..192.
            const std::size_t begin = (static_cast<std::size_t>(c) * block) / static_cast<std::size_t>(layout.channels);
            const std::size_t end =
                (static_cast<std::size_t>(c + 1) * block) / static_cast<std::size_t>(layout.channels);
            BitWriter unit;
            atrac3_write_sound_unit(unit, frame.units[static_cast<std::size_t>(c)], false);
            // The unit's bits are checked against its share before being padded into the slice. An
            // oversized unit throws std::length_error rather than overflowing into the next
            // channel.
            if (unit.bit_count() > static_cast<std::size_t>(layout.block_align) * 8 / static_cast<std::size_t>(layout.channels))
                throw std::length_error("ATRAC3 writer: sound unit larger than its share of the block");
            const std::vector<uint8_t> slice = unit.bytes_padded_to(end - begin);
            out.insert(out.end(), slice.begin(), slice.end());
        }
        return out;
    }

    if (layout.channels != 2) throw std::invalid_argument("ATRAC3 writer: joint stereo needs two channels");
    const Atrac3JointParams& joint = frame.joint;
    if (joint.weight_index < 0 || joint.weight_index > 7)
        throw std::invalid_argument("ATRAC3 writer: weight index outside 0..7");
    BitWriter front;
    atrac3_write_sound_unit(front, frame.units[0], false);
    BitWriter back;
    back.put_bit(joint.swap);
    back.put_bits(static_cast<uint32_t>(joint.weight_index), 3);
    for (int m : joint.matrix) {
        check_field(m, 2, "matrix selector");
        back.put_bits(static_cast<uint32_t>(m), 2);
    }
    atrac3_write_sound_unit(back, frame.units[1], true);
    // The back part always holds at least the 12 parameter bits, so its first byte exists. That
    // byte lands right after the padding, where 0xF8 would read as more padding.
    if (back.bytes().front() == 0xF8)
        throw std::invalid_argument("ATRAC3 writer: the second unit would start with a padding byte 0xF8");
    if (frame.padding_bytes < 0) throw std::invalid_argument("ATRAC3 writer: negative padding");
    const std::size_t padding = static_cast<std::size_t>(frame.padding_bytes);
    // This check keeps the back part and the padding from overwriting the front unit's bytes when
    // they are placed from the end.
    if (front.bytes().size() + padding + back.bytes().size() > block)
        throw std::length_error("ATRAC3 writer: joint-stereo units do not fit the block");
    std::vector<uint8_t> out = front.bytes_padded_to(block);
    // Padding fills the last bytes. For example, with block 304 and 2 padding bytes, out[303] and
    // out[302] become 0xF8.
    for (std::size_t k = 0; k < padding; ++k) out[block - 1 - k] = 0xF8;
    const std::vector<uint8_t>& tail = back.bytes();
    // The back part is stored in reverse byte order ending at the padding. Continuing the example,
    // tail[0] goes to out[301] and tail[1] to out[300].
    for (std::size_t k = 0; k < tail.size(); ++k) out[block - 1 - padding - k] = tail[k];
    return out;
}

std::vector<uint8_t> atrac3_wave_from_blocks(const Atrac3StreamLayout& layout,
                                             const std::vector<std::vector<uint8_t>>& blocks) {
    std::vector<uint8_t> data;
    data.reserve(blocks.size() * static_cast<std::size_t>(layout.block_align));
    for (const auto& b : blocks) {
        // The data chunk has to be a whole number of blocks of block_align bytes.
        if (b.size() != static_cast<std::size_t>(layout.block_align))
            throw std::invalid_argument("ATRAC3 writer: block of the wrong size");
        data.insert(data.end(), b.begin(), b.end());
    }
    return make_atrac3_wave(static_cast<uint16_t>(layout.channels), layout.sample_rate,
                            static_cast<uint16_t>(layout.block_align), layout.joint_stereo,
                            static_cast<uint16_t>(layout.frame_factor), data);
}

std::vector<uint8_t> atrac3_write_wave(const Atrac3StreamLayout& layout, const std::vector<Atrac3BlockDesc>& frames) {
    std::vector<std::vector<uint8_t>> blocks;
    blocks.reserve(frames.size());
    // Every block is written before the file is built, so a description that throws leaves no
    // partial WAVE image.
    for (const Atrac3BlockDesc& f : frames) blocks.push_back(atrac3_write_block(layout, f));
    return atrac3_wave_from_blocks(layout, blocks);
}

}  // namespace at3dec
