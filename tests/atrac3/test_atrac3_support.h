// Small helpers shared by the ATRAC3 decoder tests: codec settings, bit
// readers over hand-built bits, and a minimal sound-unit writer that follows
// the bit layout field by field.
#pragma once

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "atrac3/atrac3_decoder.h"
#include "core/bit_reader.h"
#include "tools/common/bit_writer.h"

using namespace at3dec;

namespace atrac3_test {

// The 14 codec bytes of the fmt chunk (little-endian 16-bit fields).
inline std::vector<uint8_t> extradata(bool joint_stereo, int frame_factor, int bytes01 = 1, int bytes89 = 0,
                                      int bytes1213 = 0) {
    std::vector<uint8_t> e(14, 0);
    auto put = [&](int at, int v) {
        e[at] = static_cast<uint8_t>(v & 0xFF);
        e[at + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
    };
    put(0, bytes01);
    put(6, joint_stereo ? 1 : 0);
    put(8, bytes89);
    put(10, frame_factor);
    put(12, bytes1213);
    return e;
}

inline Atrac3Decoder* create(int channels, int block_align, bool joint_stereo = false, int frame_factor = 1) {
    const std::vector<uint8_t> e = extradata(joint_stereo, frame_factor);
    int align = block_align;
    return atrac3_create(channels, align, e.data(), static_cast<int>(e.size()));
}

// A reader over the written bits; the bytes must outlive the reader.
inline BitReader reader_over(const std::vector<uint8_t>& bytes, std::size_t bit_count) {
    BitReader reader;
    init_bit_reader(reader, bytes.data(), static_cast<int32_t>(bit_count));
    return reader;
}

struct GainPoint {
    int level;
    int location;
};

// One coded subband with fixed-length values (selectors 2..7: one signed field per value).
struct Subband {
    int selector;
    int scale_index;
    std::vector<int> values;
};

// A sound unit with gain data, no tonal components and a fixed-length spectrum.
struct UnitDesc {
    int id = 0x28;
    int id_bits = 6;
    int last_coded_band = 3;
    std::vector<std::vector<GainPoint>> gain = {{}, {}, {}, {}};  // bands 0..last_coded_band written
    std::vector<Subband> subbands;                                 // subbands 0 .. size - 1 coded
    // Raw (value, width) fields written in place of the tonal data; empty: no tonal groups.
    std::vector<std::pair<uint32_t, int>> tonal_fields;
};

inline void write_unit(BitWriter& w, const UnitDesc& unit) {
    static const int widths[8] = {0, 4, 3, 3, 4, 4, 5, 6};
    w.put_bits(static_cast<uint32_t>(unit.id), unit.id_bits);
    w.put_bits(static_cast<uint32_t>(unit.last_coded_band), 2);
    for (int b = 0; b <= unit.last_coded_band; ++b) {
        w.put_bits(static_cast<uint32_t>(unit.gain[b].size()), 3);
        for (const GainPoint& p : unit.gain[b]) {
            w.put_bits(static_cast<uint32_t>(p.level), 4);
            w.put_bits(static_cast<uint32_t>(p.location), 5);
        }
    }
    if (unit.tonal_fields.empty()) w.put_bits(0, 5);  // no tonal groups
    for (const auto& field : unit.tonal_fields) w.put_bits(field.first, field.second);
    const int coded = static_cast<int>(unit.subbands.size());
    w.put_bits(static_cast<uint32_t>(coded - 1), 5);
    w.put_bits(1, 1);  // fixed-length values
    for (const Subband& s : unit.subbands) w.put_bits(static_cast<uint32_t>(s.selector), 3);
    for (const Subband& s : unit.subbands)
        if (s.selector != 0) w.put_bits(static_cast<uint32_t>(s.scale_index), 6);
    for (const Subband& s : unit.subbands)
        if (s.selector != 0)
            for (int v : s.values) w.put_signed_bits(v, widths[s.selector]);
}

// Subband widths: 8 of 8, 8 of 16, 10 of 32, 4 of 64, 2 of 128.
inline int subband_width(int i) {
    if (i < 8) return 8;
    if (i < 16) return 16;
    if (i < 26) return 32;
    if (i < 30) return 64;
    return 128;
}

// A plain unit whose subbands all use `selector` with values from a simple pattern.
inline UnitDesc patterned_unit(int coded_subbands, int selector, int scale_index, int seed) {
    UnitDesc unit;
    const int limit = 1 << ((selector == 7 ? 6 : selector == 6 ? 5 : selector >= 4 ? 4 : 3) - 1);
    for (int i = 0; i < coded_subbands; ++i) {
        Subband s{selector, scale_index, {}};
        for (int k = 0; k < subband_width(i); ++k) s.values.push_back(((k * 7 + i * 3 + seed) % (2 * limit)) - limit);
        unit.subbands.push_back(s);
    }
    return unit;
}

// A stereo-mode block: each unit in its equal slice, zero-filled.
inline std::vector<uint8_t> stereo_block(const std::vector<UnitDesc>& units, int block_align) {
    std::vector<uint8_t> block;
    const int share = block_align / static_cast<int>(units.size());
    for (const UnitDesc& u : units) {
        BitWriter w;
        write_unit(w, u);
        const std::vector<uint8_t> slice = w.bytes_padded_to(static_cast<std::size_t>(share));
        block.insert(block.end(), slice.begin(), slice.end());
    }
    return block;
}

// A joint-stereo block: unit 0 from the front; the parameters and unit 1
// (2-bit identifier) byte-reversed from the end behind `padding` bytes 0xF8.
inline std::vector<uint8_t> joint_block(const UnitDesc& unit0, UnitDesc unit1, int swap, int weight_index,
                                        const int (&matrix)[4], int block_align, int padding = 0) {
    BitWriter front;
    write_unit(front, unit0);
    std::vector<uint8_t> block = front.bytes_padded_to(static_cast<std::size_t>(block_align));
    BitWriter back;
    for (int p = 0; p < padding; ++p) back.put_bits(0xF8, 8);
    back.put_bits(static_cast<uint32_t>(swap), 1);
    back.put_bits(static_cast<uint32_t>(weight_index), 3);
    for (int m : matrix) back.put_bits(static_cast<uint32_t>(m), 2);
    if (unit1.id_bits == 6 && unit1.id == 0x28) {
        unit1.id = 3;
        unit1.id_bits = 2;
    }
    write_unit(back, unit1);
    const std::vector<uint8_t>& tail = back.bytes();
    for (std::size_t p = 0; p < tail.size(); ++p) block[block_align - 1 - p] = tail[p];
    return block;
}

inline bool all_zero(const float* samples, int count) {
    for (int i = 0; i < count; ++i)
        if (samples[i] != 0.0f) return false;
    return true;
}

inline bool all_finite(const float* samples, int count) {
    for (int i = 0; i < count; ++i)
        if (!std::isfinite(samples[i])) return false;
    return true;
}

// Two channel arrays of the size the driver passes, pre-filled with a marker value.
struct Output {
    std::vector<float> left = std::vector<float>(4096, 7.0f);
    std::vector<float> right = std::vector<float>(4096, 7.0f);
    float* pointers[2] = {left.data(), right.data()};
};

}  // namespace atrac3_test
