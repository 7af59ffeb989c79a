// Small helpers shared by the ATRAC3 decoder tests: codec settings, bit
// readers over hand-built bits, and blocks made with the stream writer from
// patterned units.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "atrac3/atrac3_decoder.h"
#include "core/bit_reader.h"
#include "tools/atrac3/atrac3_stream_writer.h"
#include "tools/common/bit_writer.h"
#include "dsp/kernels.h"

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

// A decoder on the default kernels, silent unless given a log.
inline Atrac3Decoder* create(int channels, int block_align, bool joint_stereo = false, int frame_factor = 1,
                             const Log& log = Log{}) {
    const std::vector<uint8_t> e = extradata(joint_stereo, frame_factor);
    int align = block_align;
    return atrac3_create(channels, align, e.data(), static_cast<int>(e.size()), default_dsp_kernels(), log);
}

// A reader over the written bits; the bytes must outlive the reader.
inline BitReader reader_over(const std::vector<uint8_t>& bytes, std::size_t bit_count) {
    BitReader reader;
    init_bit_reader(reader, bytes.data(), static_cast<int32_t>(bit_count));
    return reader;
}

// Subband widths: 8 of 8, 8 of 16, 10 of 32, 4 of 64, 2 of 128.
inline int subband_width(int i) {
    if (i < 8) return 8;
    if (i < 16) return 16;
    if (i < 26) return 32;
    if (i < 30) return 64;
    return 128;
}

// A plain unit (gain data and tonal components absent, fixed-length values)
// whose subbands all use `selector` with values from a simple pattern.
inline Atrac3SoundUnitDesc patterned_unit(int coded_subbands, int selector, int scale_index, int seed) {
    Atrac3SoundUnitDesc unit;
    unit.last_coded_band = 3;
    unit.spectrum.fixed_length = true;
    const int limit = 1 << ((selector == 7 ? 6 : selector == 6 ? 5 : selector >= 4 ? 4 : 3) - 1);
    for (int i = 0; i < coded_subbands; ++i) {
        Atrac3Subband s;
        s.selector = selector;
        s.scale_index = scale_index;
        for (int k = 0; k < subband_width(i); ++k) s.values.push_back(((k * 7 + i * 3 + seed) % (2 * limit)) - limit);
        unit.spectrum.subbands.push_back(s);
    }
    return unit;
}

// A stereo-mode block (or a mono one): each unit in its equal slice, zero-filled.
inline std::vector<uint8_t> stereo_block(const std::vector<Atrac3SoundUnitDesc>& units, int block_align) {
    Atrac3StreamLayout layout;
    layout.channels = static_cast<int>(units.size());
    layout.block_align = block_align;
    Atrac3BlockDesc frame;
    frame.units = units;
    return atrac3_write_block(layout, frame);
}

// A joint-stereo block: unit 0 from the front; the parameters and unit 1
// (2-bit identifier) byte-reversed from the end behind `padding` bytes 0xF8.
inline std::vector<uint8_t> joint_block(const Atrac3SoundUnitDesc& unit0, const Atrac3SoundUnitDesc& unit1, int swap,
                                        int weight_index, const int (&matrix)[4], int block_align, int padding = 0) {
    Atrac3StreamLayout layout;
    layout.joint_stereo = true;
    layout.block_align = block_align;
    Atrac3BlockDesc frame;
    frame.units = {unit0, unit1};
    frame.joint.swap = swap != 0;
    frame.joint.weight_index = weight_index;
    for (int b = 0; b < 4; ++b) frame.joint.matrix[static_cast<std::size_t>(b)] = matrix[b];
    frame.padding_bytes = padding;
    return atrac3_write_block(layout, frame);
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
