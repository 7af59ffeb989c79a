// ATRAC3 stream writer: turns a plain description of each coded block (field
// values as they should appear in the bit stream) into coded blocks and WAVE
// files. Tests use it to put known values into a stream and check what the
// decoder reads back; the encoder uses it to serialise what it has chosen.
//
// The writer checks that every value fits its field and that every unit fits
// its share of the block, and throws std::invalid_argument or
// std::length_error otherwise. Values that are representable but invalid for
// the decoder (a bad identifier, tonal mode 2, a tonal selector below 2,
// non-increasing gain locations, more than 64 tonal components) are written as
// given, so damaged streams can be made on purpose; raw fields in place of the
// tonal data can say anything else.
//
// The writer's code words and subband layout are its own transcription, kept
// apart from the decoder's tables on purpose: a stream written here and read
// back by the decoder checks both against each other.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace at3dec {

class BitWriter;

// Quantised-value coding used for the spectrum and for tonal groups.
constexpr int ATRAC3_SELECTOR_COUNT = 8;
constexpr int ATRAC3_SUBBAND_COUNT = 32;
constexpr int ATRAC3_MAX_TONAL_COMPONENTS = 64;

// The first coefficient of each of the 32 subbands, and 1024 at the end.
extern const uint16_t atrac3_writer_subband_start[ATRAC3_SUBBAND_COUNT + 1];

// One gain-control point: a 4-bit level code and a 5-bit location code.
struct Atrac3GainPoint {
    int level_code = 4;
    int location_code = 0;
};

// Gain data of one QMF band: up to 7 points.
struct Atrac3GainBand {
    std::vector<Atrac3GainPoint> points;
};

// One tonal component: its scale-factor index, its first coefficient
// (the quarter of 64 coefficients it sits in is position / 64) and its
// quantised values. The number of values must be the group's coded count,
// cut short at coefficient 1024.
struct Atrac3TonalComponent {
    int scale_index = 0;
    int position = 0;
    std::vector<int> values;
};

// A group of tonal components sharing a coded count, a selector and a code
// kind. Components are written quarter by quarter in ascending order of their
// quarter, and in the given order within a quarter; at most 7 per quarter. A
// component's band must be flagged, and a flagged band may have no components.
struct Atrac3TonalGroup {
    std::array<bool, 4> band_flags{};
    int coded_values = 1;       // 1..8
    int selector = 2;           // written as 3 bits; the decoder accepts 2..7
    bool fixed_length = false;  // written only in mode 3; modes 0 and 1 imply it
    std::vector<Atrac3TonalComponent> components;
};

// All tonal components of one sound unit. No groups: the 5-bit count 0 only.
struct Atrac3TonalData {
    int mode = 0;  // 0: prefix codes, 1: fixed-length, 3: chosen per group; 2 is written as given
    std::vector<Atrac3TonalGroup> groups;
};

// One coded subband: selector 0 carries nothing; otherwise a scale-factor
// index and one quantised value per coefficient.
struct Atrac3Subband {
    int selector = 0;
    int scale_index = 0;
    std::vector<int> values;
};

// The spectrum of one sound unit: subbands 0 .. size - 1 are coded (1..32).
struct Atrac3Spectrum {
    bool fixed_length = true;
    std::vector<Atrac3Subband> subbands;
};

// A field written as given: the low `bits` bits of `value`.
struct Atrac3RawField {
    uint32_t value = 0;
    int bits = 0;
};

// One channel's sound unit.
struct Atrac3SoundUnitDesc {
    int identifier = -1;  // -1: the valid one (0x28, or 3 for the second unit in joint stereo)
    int last_coded_band = 0;
    std::array<Atrac3GainBand, 4> gain;  // bands above last_coded_band are not written
    Atrac3TonalData tonal;
    Atrac3Spectrum spectrum;
    // Escape for malformed units that `tonal` cannot describe: when not empty,
    // these fields are written unchecked in place of the tonal data.
    std::vector<Atrac3RawField> raw_tonal_fields;
};

// The joint-stereo parameters carried in front of the second unit.
struct Atrac3JointParams {
    bool swap = false;
    int weight_index = 7;                   // 0..7
    std::array<int, 4> matrix{{3, 3, 3, 3}};  // 0..3 per QMF band
};

// One coded block.
struct Atrac3BlockDesc {
    std::vector<Atrac3SoundUnitDesc> units;  // one per channel
    Atrac3JointParams joint;                 // joint stereo only
    int padding_bytes = 0;                   // joint stereo only: 0xF8 bytes at the end of the block
};

struct Atrac3StreamLayout {
    int channels = 2;
    bool joint_stereo = false;
    int block_align = 384;
    int frame_factor = 1;
    uint32_t sample_rate = 44100;
};

// The value range of each code kind for a selector (1..7).
int atrac3_writer_min_value(int selector, bool fixed_length);
int atrac3_writer_max_value(int selector, bool fixed_length);

// Appends the quantised values of one subband or tonal component: pairs for
// selector 1, single values for 2..7. Throws when a value is out of range or
// when selector 1 gets an odd count.
void atrac3_write_quantised(BitWriter& writer, int selector, bool fixed_length, const std::vector<int>& values);

// Appends one sound unit's fields from its identifier on. `joint_second_unit`
// selects the 2-bit identifier (valid value 3) instead of the 6-bit one (0x28).
void atrac3_write_sound_unit(BitWriter& writer, const Atrac3SoundUnitDesc& unit, bool joint_second_unit);

// The number of bits atrac3_write_sound_unit appends for this unit.
std::size_t atrac3_sound_unit_bits(const Atrac3SoundUnitDesc& unit, bool joint_second_unit);

// One coded block of layout.block_align bytes. Stereo mode: each channel's
// unit in its equal slice, zero-filled after the unit. Joint stereo: unit 0
// from the front, then zero fill, then the joint parameters and unit 1 stored
// byte-reversed from the end of the block behind `padding_bytes` bytes 0xF8.
std::vector<uint8_t> atrac3_write_block(const Atrac3StreamLayout& layout, const Atrac3BlockDesc& frame);

// A whole WAVE file from a sequence of block descriptions.
std::vector<uint8_t> atrac3_write_wave(const Atrac3StreamLayout& layout, const std::vector<Atrac3BlockDesc>& frames);

// A WAVE file from already coded blocks (each exactly layout.block_align bytes).
std::vector<uint8_t> atrac3_wave_from_blocks(const Atrac3StreamLayout& layout,
                                             const std::vector<std::vector<uint8_t>>& blocks);

}  // namespace at3dec
