// Frame layout (one sound unit per channel) and the body of a sound unit:
// header, gain data, tonal components, spectrum, then the per-band inverse
// transform and overlap-add.
#include "atrac3/atrac3_decoder.h"
#include "atrac3/atrac3_tables.h"
#include "core/log.h"
#include "dsp/gain_compensation.h"

namespace at3dec {

namespace {

// Decodes one coded frame into per-channel sample arrays and merges each channel's four bands with
// the QMF tree. A frame holds either two joint-stereo units, the second read from the reversed end
// of the frame and preceded by the joint parameters, or one equal slice per channel. Each unit is
// read in a fixed order: id, coded band count, gain points, tonal entries, spectrum. Tonal runs
// are then added onto the spectrum, and each band is inverse-transformed and gain-compensated into
// its quarter of the output. The shared decoder.reader is re-initialised before every unit.
constexpr uint8_t kPaddingByte = 0xF8;
constexpr int kUnitId = 0x28;
constexpr int kJointSecondUnitId = 3;

}  // namespace

// Returns 0 or a negative error code; on success it fills four consecutive bands of
// ATRAC3_BAND_SAMPLES in output.
int atrac3_read_sound_unit(Atrac3Decoder& decoder, SoundUnit& unit, float* output, int channel_index,
                           int coding_mode) {
    BitReader& reader = decoder.reader;

    // The backward joint-stereo unit carries a 2-bit id, while every other unit carries a 6-bit
    // one.
    if (coding_mode == CODING_MODE_JOINT_STEREO && channel_index == 1) {
        const int id = static_cast<int>(read_bits(reader, 2));
        if (id != kJointSecondUnitId) {
            emit_log(LOG_LEVEL_ERROR, "Joint Stereo mono Sound Unit id %d != 3.", id);
            return ERROR_INVALID_DATA;
        }
    } else {
        const int id = static_cast<int>(read_bits(reader, 6));
        if (id != kUnitId) {
            emit_log(LOG_LEVEL_ERROR, "Sound Unit id %02x != 0x28.", id);
            return ERROR_INVALID_DATA;
        }
    }

    // This 2-bit count (0..3) limits how many bands carry gain points and tonal flags.
    unit.last_coded_band = static_cast<int32_t>(read_bits(reader, 2));

    GainPoints* current_gain = unit.gain_sets[1 - unit.gain_switch];
    const GainPoints* previous_gain = unit.gain_sets[unit.gain_switch];
    int result = atrac3_read_gain_points(reader, current_gain, unit.last_coded_band);
    if (result < 0) return result;

    result = atrac3_read_tonal_entries(reader, unit.tonal_entries, unit.last_coded_band);
    if (result < 0) return result;
    unit.tonal_entry_count = result;

    const int last_subband = atrac3_read_spectrum(reader, unit.spectrum);

    // Tonal components accumulate onto the spectrum; they may reach above the
    // last coded subband, which raises the highest band to transform.
    int tonal_end = -1;
    for (int i = 0; i < unit.tonal_entry_count; ++i) {
        const TonalEntry& entry = unit.tonal_entries[i];
        for (int k = 0; k < entry.coef_count; ++k) unit.spectrum[entry.position + k] += entry.coefs[k];
        const int end = entry.position + entry.coef_count;
        if (end > tonal_end) tonal_end = end;
    }
    // For example, a next subband starting at 512 gives (512 - 1) >> 8 = 1, so bands 0 and 1 are
    // transformed. A tonal run ending at 300 gives (300 + 256) >> 8 = 2.
    int highest_band = (atrac3_subband_start[last_subband + 1] - 1) >> 8;
    if (tonal_end >= 0) {
        const int tonal_band = (tonal_end + 256) >> 8;
        if (tonal_band > highest_band) highest_band = tonal_band;
    }

    for (int b = 0; b < 4; ++b) {
        // Bands above highest_band still pass zeros through gain_compensate, so the overlap kept
        // from the previous block is still added out.
        if (b <= highest_band) {
            atrac3_band_imdct(decoder, unit.spectrum + ATRAC3_BAND_SAMPLES * b, b & 1, unit.imdct_out);
        } else {
            for (float& sample : unit.imdct_out) sample = 0.0f;
        }
        // Overlap-adds with unit.overlap[b], using the previous and current gain points of this
        // band.
        gain_compensate(decoder.gain_compensator, unit.imdct_out, unit.overlap[b], previous_gain[b],
                        current_gain[b], ATRAC3_BAND_SAMPLES, output + ATRAC3_BAND_SAMPLES * b);
    }

    unit.gain_switch = 1 - unit.gain_switch;
    return 0;
}

int atrac3_read_frame(Atrac3Decoder& decoder, const uint8_t* frame, int block_align, int channels,
                      float* const* output) {
    if (decoder.coding_mode == CODING_MODE_JOINT_STEREO) {
        // The first unit is read forwards from the start of the whole frame.
        init_bit_reader(decoder.reader, frame, block_align * 8);
        int result = atrac3_read_sound_unit(decoder, decoder.units[0], output[0], 0, CODING_MODE_JOINT_STEREO);
        if (result < 0) return result;

        // The second unit is stored backwards from the last byte of the frame.
        uint8_t* reversed = decoder.work_bytes;
        for (int p = 0; p < block_align; ++p) reversed[p] = frame[block_align - 1 - p];

        int p = 0;
        // Leading padding bytes of the reversed frame are skipped. The bound stops before the last
        // four bytes and keeps p inside work_bytes.
        while (reversed[p] == kPaddingByte) {
            if (p + 4 >= block_align) return ERROR_INVALID_DATA;
            ++p;
        }
        init_bit_reader(decoder.reader, reversed + p, (block_align - p) * 8);

        // Parameters read now act from the next block on: each history moves up a row first.
        for (int r = 0; r < 2; ++r) {
            for (int b = 0; b < 4; ++b) decoder.matrix_history[r][b] = decoder.matrix_history[r + 1][b];
            decoder.weighting_history[r][0] = decoder.weighting_history[r + 1][0];
            decoder.weighting_history[r][1] = decoder.weighting_history[r + 1][1];
        }
        // Row 2 holds the swap flag and weight index (read in the order atrac3_weight_bands uses
        // them), followed by one 2-bit matrix selector per band.
        decoder.weighting_history[2][0] = static_cast<int32_t>(read_bits(decoder.reader, 1));
        decoder.weighting_history[2][1] = static_cast<int32_t>(read_bits(decoder.reader, 3));
        for (int b = 0; b < 4; ++b) decoder.matrix_history[2][b] = static_cast<int32_t>(read_bits(decoder.reader, 2));

        result = atrac3_read_sound_unit(decoder, decoder.units[1], output[1], 1, CODING_MODE_JOINT_STEREO);
        if (result < 0) return result;

        // Unmixing blends from row 0 to row 1, the values read one block earlier, so the row just
        // read waits a block.
        atrac3_unmix_bands(output[0], output[1], decoder.matrix_history[0], decoder.matrix_history[1]);
        atrac3_weight_bands(output[0], output[1], decoder.weighting_history[0], decoder.weighting_history[1]);
    } else {
        for (int c = 0; c < channels; ++c) {
            // Each channel owns an equal slice of the frame.
            init_bit_reader(decoder.reader, frame + (c * block_align) / channels, (block_align * 8) / channels);
            const int result = atrac3_read_sound_unit(decoder, decoder.units[c], output[c], c, CODING_MODE_STEREO);
            if (result < 0) return result;
        }
    }

    // The QMF merge runs only after every unit is done, because the joint-stereo steps above work
    // on both channels' band outputs.
    for (int c = 0; c < channels; ++c) atrac3_qmf_tree(decoder, decoder.units[c], output[c]);
    return 0;
}

}  // namespace at3dec
