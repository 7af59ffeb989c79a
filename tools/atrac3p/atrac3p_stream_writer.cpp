/*
 * Writes ATRAC3+ blocks and WAVE files from block plans, and builds a set of seed files with them.
 * make_atrac3p_block_from writes into a BitWriter the start bit, then for each unit a 2-bit kind
 * followed by write_channel_unit's fields, then any extra kinds and the end marker. It then
 * zero-pads the result to the block size. make_atrac3p_file joins one such block per plan and
 * wraps the data with make_atrac3p_wave. If any block fails, the whole file is empty.
 */
#include "tools/atrac3p/atrac3p_stream_writer.h"

#include "atrac3p/code_tables.h"
#include "tools/common/bit_writer.h"
#include "tools/common/riff_builder.h"

namespace at3dec {

std::vector<uint8_t> make_atrac3p_block_from(const Atrac3pBlockPlan& plan, int block_size, std::string* error) {
    BitWriter out;
    // Only the lowest bit of start_bit is written.
    out.put_bits(static_cast<uint32_t>(plan.start_bit & 1), 1);
    for (const UnitPlan& unit : plan.units) {
        // The kind is the channel count minus 1: 0 for a mono unit, 1 for a stereo one.
        out.put_bits(static_cast<uint32_t>(unit.channels - 1), 2);
        if (!write_channel_unit(out, unit, error)) return {};
    }
    // Extra kinds are masked to 2 bits, so an extra kind of 3 writes the same bits as the end
    // marker.
    for (int kind : plan.extra_kinds) out.put_bits(static_cast<uint32_t>(kind & 3), 2);
    if (plan.end_marker) out.put_bits(3, 2);
    // The limit is checked after everything has been written; a 512-byte block holds 4096 bits.
    if (out.bit_count() > static_cast<std::size_t>(block_size) * 8) {
        if (error)
            *error = "block needs " + std::to_string(out.bit_count()) + " bits, only " +
                     std::to_string(block_size * 8) + " available";
        return {};
    }
    return out.bytes_padded_to(static_cast<std::size_t>(block_size));
}

std::vector<uint8_t> make_atrac3p_file(int channels, int block_align, const std::vector<Atrac3pBlockPlan>& blocks,
                                       uint32_t sample_rate, std::string* error) {
    std::vector<uint8_t> data;
    for (const Atrac3pBlockPlan& plan : blocks) {
        const std::vector<uint8_t> block = make_atrac3p_block_from(plan, block_align, error);
        if (block.empty()) return {};
        data.insert(data.end(), block.begin(), block.end());
    }
    // The channel count and block size are cut to 16 bits here; at3penc limits the block size to
    // 65535.
    return make_atrac3p_wave(static_cast<uint16_t>(channels), sample_rate, static_cast<uint16_t>(block_align), data);
}

UnitPlan single_coefficient_unit(int channels, int coefficient, int value, int word_length, int scale_index) {
    UnitPlan plan;
    plan.channels = channels;
    int q = 0;
    while (unit_start[q + 1] <= coefficient) ++q;
    // Counts 29..31 are written as 32, as the encoder does.
    plan.quant_unit_count = q + 1 >= 29 && q + 1 <= 31 ? 32 : q + 1;
    plan.full_table_range = 1;
    for (int ch = 0; ch < channels; ++ch) {
        ChannelPlan& c = plan.channel[ch];
        c.word_length[q] = word_length;
        c.scale_index[q] = scale_index;
        c.table_index[q] = 0;
        // Every channel codes unit q with the same word length and scale index, but only channel 0
        // holds the value.
        c.quant_coeffs[coefficient] = static_cast<int16_t>(ch == 0 ? value : 0);
    }
    return plan;
}

namespace {

// A coded unit with a few non-zero coefficients in units 0..5 per channel.
UnitPlan busy_unit(int channels) {
    UnitPlan plan;
    plan.channels = channels;
    plan.quant_unit_count = 6;
    plan.full_table_range = 1;
    for (int ch = 0; ch < channels; ++ch) {
        ChannelPlan& c = plan.channel[ch];
        for (int q = 0; q < 6; ++q) {
            c.word_length[q] = 7;
            c.scale_index[q] = 30 + q + ch;
        }
        // Every fifth coefficient below unit 6 gets (7k + ch) mod 21 − 10, which lies within
        // −10..10: k = 5 in channel 0 gives 35 mod 21 − 10 = 4.
        for (int k = 0; k < unit_start[6]; k += 5) c.quant_coeffs[k] = static_cast<int16_t>((k * 7 + ch) % 21 - 10);
        c.power_index[0] = 3;
        c.power_index[1] = 9;
    }
    return plan;
}

}  // namespace

// For each channel count it builds three files: two silent blocks; two single-coefficient blocks
// (value 9 at coefficient 300, word length 7, scale index 40); and four coded blocks (busy, busy
// with a window and a gain point set, busy with tones, busy).
std::vector<std::pair<std::string, std::vector<uint8_t>>> atrac3p_seed_files() {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
    const int block_align = 512;
    for (int channels : {1, 2}) {
        const std::string prefix = channels == 1 ? "mono_" : "stereo_";

        Atrac3pBlockPlan silent;
        silent.units.push_back(UnitPlan{});
        silent.units.back().channels = channels;
        files.emplace_back(prefix + "silent", make_atrac3p_file(channels, block_align, {silent, silent}));

        Atrac3pBlockPlan single;
        single.units.push_back(single_coefficient_unit(channels, 300, 9, 7, 40));
        files.emplace_back(prefix + "single_coefficient", make_atrac3p_file(channels, block_align, {single, single}));

        Atrac3pBlockPlan busy;
        busy.units.push_back(busy_unit(channels));
        Atrac3pBlockPlan steep = busy;
        for (int ch = 0; ch < channels; ++ch) {
            ChannelPlan& c = steep.units[0].channel[ch];
            c.window[0] = 1;
            c.gain_plan.present = true;
            c.gain_plan.coded_bands = 1;
            c.gain_plan.band_count = 1;
            c.gain[0].point_count = 1;
            c.gain[0].level_codes[0] = 4;
            c.gain[0].location_codes[0] = 10;
        }
        if (channels == 2) {
            steep.units[0].swap_flags[0] = 1;
            steep.units[0].sign_flags[0] = 1;
        }
        Atrac3pBlockPlan toned = busy;
        TonePlan& tones = toned.units[0].tones;
        tones.has_tones = true;
        tones.band_count = 2;
        tones.channel[0].bands[1].tones = {Tone{100, 30, 3}, Tone{300, 25, 7}};
        if (channels == 2) {
            tones.channel[1].bands[0].tones = {Tone{50, 28, 1}};
            tones.inverted[0] = 1;
        }
        files.emplace_back(prefix + "coded", make_atrac3p_file(channels, block_align, {busy, steep, toned, busy}));
    }
    // Drop any that could not be written, so the list holds only valid files.
    std::vector<std::pair<std::string, std::vector<uint8_t>>> valid;
    // A file whose writing failed is empty and is dropped here.
    for (auto& file : files)
        if (!file.second.empty()) valid.push_back(std::move(file));
    return valid;
}

}  // namespace at3dec
