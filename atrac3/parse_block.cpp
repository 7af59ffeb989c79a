// Block layout (one sound unit per channel, or two units of joint stereo with
// the second stored backwards) and the layout of a sound unit: header, gain
// data, tonal components, spectrum.
#include "atrac3/atrac3_decoder.h"

#include <cstring>

#include "core/log.h"

namespace at3dec {

namespace {

constexpr uint8_t kPaddingByte = 0xF8;
constexpr int kUnitId = 0x28;
constexpr int kJointSecondUnitId = 3;

// Joint-stereo parameters read now act from the next block on: each history
// moves up a row, then the new row is read.
void parse_joint_parameters(Atrac3Decoder& decoder) {
    for (int r = 0; r < 2; ++r) {
        for (int b = 0; b < 4; ++b) decoder.matrix_history[r][b] = decoder.matrix_history[r + 1][b];
        decoder.weighting_history[r][0] = decoder.weighting_history[r + 1][0];
        decoder.weighting_history[r][1] = decoder.weighting_history[r + 1][1];
    }
    decoder.weighting_history[2][0] = static_cast<int32_t>(read_bits(decoder.reader, 1));
    decoder.weighting_history[2][1] = static_cast<int32_t>(read_bits(decoder.reader, 3));
    for (int b = 0; b < 4; ++b) decoder.matrix_history[2][b] = static_cast<int32_t>(read_bits(decoder.reader, 2));
}

// out[p] = in[size - 1 - p], eight bytes at a time (a byte swap reverses
// a word's bytes in memory whatever the host's byte order).
void reverse_bytes(const uint8_t* in, int size, uint8_t* out) {
    int p = 0;
    for (; p + 8 <= size; p += 8) {
        uint64_t word;
        std::memcpy(&word, in + size - 8 - p, 8);
        word = __builtin_bswap64(word);
        std::memcpy(out + p, &word, 8);
    }
    for (; p < size; ++p) out[p] = in[size - 1 - p];
}

}  // namespace

int atrac3_parse_sound_unit(const DspKernels& kernels, const Log& log, BitReader& reader, SoundUnit& unit,
                            int channel_index, int coding_mode, bool read_spectrum) {
    if (coding_mode == CODING_MODE_JOINT_STEREO && channel_index == 1) {
        const int id = static_cast<int>(read_bits(reader, 2));
        if (id != kJointSecondUnitId) {
            log_message(log, LOG_LEVEL_ERROR, "Joint Stereo mono Sound Unit id %d != 3.", id);
            return ERROR_INVALID_DATA;
        }
    } else {
        const int id = static_cast<int>(read_bits(reader, 6));
        if (id != kUnitId) {
            log_message(log, LOG_LEVEL_ERROR, "Sound Unit id %02x != 0x28.", id);
            return ERROR_INVALID_DATA;
        }
    }

    unit.last_coded_band = static_cast<int32_t>(read_bits(reader, 2));

    int result = atrac3_parse_gain_points(reader, unit.gain_sets[1 - unit.gain_switch], unit.last_coded_band);
    if (result < 0) return result;

    result = atrac3_parse_tonal_entries(reader, unit.tonal_entries, unit.last_coded_band);
    if (result < 0) return result;
    unit.tonal_entry_count = result;

    // The spectrum comes last and cannot fail: whether the unit decodes is known here.
    if (read_spectrum) unit.last_subband = atrac3_parse_spectrum(kernels, reader, unit.spectrum);
    return 0;
}

int atrac3_parse_block_units(Atrac3Decoder& decoder, const uint8_t* block, BlockParse& parsed, bool read_spectrum) {
    const int block_align = decoder.block_align;
    parsed = BlockParse{};
    if (decoder.coding_mode == CODING_MODE_JOINT_STEREO) {
        init_bit_reader(decoder.reader, block, block_align * 8);
        int result = atrac3_parse_sound_unit(*decoder.kernels, decoder.log, decoder.reader, decoder.units[0], 0,
                                             CODING_MODE_JOINT_STEREO, read_spectrum);
        if (result < 0) return result;
        parsed.units = 1;

        // The second unit is stored backwards from the last byte of the block.
        uint8_t* reversed = decoder.work_bytes;
        reverse_bytes(block, block_align, reversed);

        int p = 0;
        while (reversed[p] == kPaddingByte) {
            if (p + 4 >= block_align) return ERROR_INVALID_DATA;
            ++p;
        }
        init_bit_reader(decoder.reader, reversed + p, (block_align - p) * 8);

        parse_joint_parameters(decoder);
        parsed.joint_parameters = true;
        result = atrac3_parse_sound_unit(*decoder.kernels, decoder.log, decoder.reader, decoder.units[1], 1,
                                         CODING_MODE_JOINT_STEREO, read_spectrum);
        if (result < 0) return result;
        parsed.units = 2;
        return 0;
    }

    for (int c = 0; c < decoder.channels; ++c) {
        // Each channel owns an equal slice of the block.
        init_bit_reader(decoder.reader, block + (c * block_align) / decoder.channels,
                        (block_align * 8) / decoder.channels);
        const int result = atrac3_parse_sound_unit(*decoder.kernels, decoder.log, decoder.reader, decoder.units[c], c,
                                                   CODING_MODE_STEREO, read_spectrum);
        if (result < 0) return result;
        parsed.units = c + 1;
    }
    return 0;
}

}  // namespace at3dec
