/*
 * Builds fuzz-seed ATRAC3 streams from block descriptions. random_stream fills each block with
 * sound units from atrac3_random_unit. That function draws every field from a seeded mt19937
 * within the ranges the writer accepts, then drops content until atrac3_sound_unit_bits reports
 * that the unit fits its share of the block. Joint-stereo blocks size the second unit from the
 * bytes the first one actually took. atrac3_seed_streams adds two streams that
 * atrac3_encode_blocks makes from a synthetic stereo signal, one per stereo mode.
 */
#include "tools/atrac3/atrac3_seed_streams.h"

#include <algorithm>
#include <random>

#include "tools/atrac3/atrac3_encoder.h"

namespace at3dec {

namespace {

// Both bounds are inclusive, as they are for uniform_int_distribution.
int draw(std::mt19937& rng, int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

std::vector<int> draw_values(std::mt19937& rng, int selector, bool fixed_length, int count) {
    std::vector<int> values(static_cast<std::size_t>(count));
    // Values span the writer's whole range for this selector and code kind, so write_quantised's
    // range check never rejects them.
    const int lo = atrac3_writer_min_value(selector, fixed_length);
    const int hi = atrac3_writer_max_value(selector, fixed_length);
    for (int& v : values) v = draw(rng, lo, hi);
    return values;
}

}  // namespace

Atrac3SoundUnitDesc atrac3_random_unit(uint32_t seed, std::size_t max_bits, bool joint_second_unit) {
    std::mt19937 rng(seed);
    Atrac3SoundUnitDesc unit;
    unit.last_coded_band = draw(rng, 0, 3);
    for (int b = 0; b <= unit.last_coded_band; ++b) {
        const int count = draw(rng, 0, 3);
        // The first location is 0..8 and each step adds 1..7. The break fires before a location
        // above 31 is pushed, so every pushed location fits the 5-bit field. For example, 29 + 5 =
        // 34 ends the band with the points pushed so far.
        int location = draw(rng, 0, 8);
        for (int j = 0; j < count; ++j) {
            unit.gain[static_cast<std::size_t>(b)].points.push_back({draw(rng, 0, 15), location});
            location += draw(rng, 1, 7);
            if (location > 31) break;
        }
    }
    const int groups = draw(rng, 0, 2);
    unit.tonal.mode = std::array<int, 3>{0, 1, 3}[static_cast<std::size_t>(draw(rng, 0, 2))];
    for (int g = 0; g < groups; ++g) {
        Atrac3TonalGroup group;
        group.coded_values = draw(rng, 1, 8);
        // Selectors start at 2 because write_tonal writes no values below 2. This also means
        // selector 1's even-count rule never meets the odd value counts tonal components can have.
        group.selector = draw(rng, 2, 7);
        group.fixed_length = unit.tonal.mode == 3 ? draw(rng, 0, 1) == 1 : unit.tonal.mode == 1;
        for (int b = 0; b <= unit.last_coded_band; ++b) group.band_flags[static_cast<std::size_t>(b)] = draw(rng, 0, 1) == 1;
        group.band_flags[0] = true;
        const int components = draw(rng, 1, 4);
        for (int k = 0; k < components; ++k) {
            Atrac3TonalComponent c;
            int band = draw(rng, 0, unit.last_coded_band);
            if (!group.band_flags[static_cast<std::size_t>(band)]) band = 0;
            // For example, band 2 with offset 100 gives position 612, which is quarter 9 in
            // write_tonal.
            c.position = band * 256 + draw(rng, 0, 255);
            c.scale_index = draw(rng, 0, 63);
            // The count matches write_tonal's check. For example, position 1020 with 8 coded
            // values gives 4 values.
            c.values = draw_values(rng, group.selector, group.fixed_length, std::min(group.coded_values, 1024 - c.position));
            group.components.push_back(c);
        }
        unit.tonal.groups.push_back(group);
    }
    unit.spectrum.fixed_length = draw(rng, 0, 1) == 1;
    const int last = draw(rng, 0, 31);
    for (int i = 0; i <= last; ++i) {
        Atrac3Subband s;
        s.selector = draw(rng, 0, 7);
        if (s.selector != 0) {
            s.scale_index = draw(rng, 0, 63);
            // Every subband width is a multiple of 8, so selector 1 always gets the even count it
            // needs. For example, i = 31 gives 1024 - 896 = 128 values.
            s.values = draw_values(rng, s.selector, unit.spectrum.fixed_length,
                                   atrac3_writer_subband_start[i + 1] - atrac3_writer_subband_start[i]);
        }
        unit.spectrum.subbands.push_back(s);
    }
    // Shrink until it fits: drop coded subbands from the top, then tonal groups.
    while (atrac3_sound_unit_bits(unit, joint_second_unit) > max_bits) {
        // At least one subband is kept, because write_spectrum requires 1..32 of them. The last
        // resort turns subband 0 into selector 0, which carries no scale index or values.
        if (unit.spectrum.subbands.size() > 1)
            unit.spectrum.subbands.pop_back();
        else if (!unit.tonal.groups.empty())
            unit.tonal.groups.pop_back();
        else
            unit.spectrum.subbands[0] = Atrac3Subband();
    }
    return unit;
}

namespace {

Atrac3SeedStream random_stream(const std::string& name, int channels, bool joint_stereo, int block_align,
                               int frame_factor, int blocks, uint32_t seed) {
    Atrac3SeedStream s;
    s.name = name;
    s.layout.channels = channels;
    s.layout.joint_stereo = joint_stereo;
    s.layout.block_align = block_align;
    s.layout.frame_factor = frame_factor;
    for (int n = 0; n < blocks; ++n) {
        Atrac3BlockDesc frame;
        // The units of block n use base and base + 1 (or base + c). These seeds stay distinct
        // across blocks as long as n < 100.
        const uint32_t base = seed * 1000u + static_cast<uint32_t>(n) * 10u;
        if (joint_stereo) {
            // The parameters cycle with n. Matrix entries stay within 0..3, which fits their 2-bit
            // fields, and padding stays within 0..2 bytes.
            frame.joint.swap = (n & 1) != 0;
            frame.joint.weight_index = n % 8;
            frame.joint.matrix = {n % 4, (n + 1) % 4, (n + 2) % 4, (n + 3) % 4};
            frame.padding_bytes = n % 3;
            // Unit 0 takes up to half the block; unit 1 gets the rest after the parameters and padding.
            frame.units.push_back(atrac3_random_unit(base, static_cast<std::size_t>(block_align) * 4, false));
            const std::size_t front_bytes = (atrac3_sound_unit_bits(frame.units[0], false) + 7) / 8;
            const std::size_t rest =
                (static_cast<std::size_t>(block_align) - front_bytes - static_cast<std::size_t>(frame.padding_bytes)) * 8 - 12;
            frame.units.push_back(atrac3_random_unit(base + 1, rest, true));
            // A first byte of 0xF8 would read as padding; index 7 with the swap flag set can start with it.
            if (frame.joint.swap && frame.joint.weight_index == 7) frame.joint.swap = false;
        } else {
            // Each channel gets block_align x 8 / channels bits, the same limit atrac3_write_block
            // checks. For example, stereo_192 gives 768 bits per unit.
            for (int c = 0; c < channels; ++c)
                frame.units.push_back(atrac3_random_unit(base + static_cast<uint32_t>(c),
                                                         static_cast<std::size_t>(block_align) * 8 / static_cast<std::size_t>(channels),
                                                         false));
        }
        s.blocks.push_back(std::move(frame));
    }
    return s;
}

}  // namespace

std::vector<Atrac3SeedStream> atrac3_seed_streams() {
    std::vector<Atrac3SeedStream> seeds = {
        random_stream("mono_96", 1, false, 96, 1, 3, 1),
        random_stream("mono_152", 1, false, 152, 1, 3, 2),
        random_stream("mono_384_frame_factor_2", 1, false, 384, 2, 3, 3),
        random_stream("stereo_192", 2, false, 192, 1, 3, 4),
        random_stream("stereo_384", 2, false, 384, 1, 3, 5),
        random_stream("joint_304", 2, true, 304, 1, 8, 6),
        random_stream("joint_768_frame_factor_2", 2, true, 768, 2, 3, 7),
    };
    // A few blocks from the encoder: real-looking spectra in both stereo modes.
    std::vector<int16_t> pcm;
    for (int t = 0; t < 2500; ++t) {
        // The left channel is a ramp stepping by 37 modulo 2000, plus a ±6000 square wave that
        // flips sign every 50 frames. The right channel is t² modulo 4096, centred on zero.
        pcm.push_back(static_cast<int16_t>((t * 37) % 2000 - 1000 + ((t / 50) % 2 ? 6000 : -6000)));
        pcm.push_back(static_cast<int16_t>(((t * t) % 4096) - 2048));
    }
    // Everything else stays at the defaults: two channels and block_align 384, as the stream names
    // say.
    for (bool joint : {false, true}) {
        Atrac3EncoderSettings settings;
        settings.joint_stereo = joint;
        Atrac3SeedStream s;
        s.name = joint ? "encoded_joint_384" : "encoded_stereo_384";
        s.layout = atrac3_encoder_layout(settings);
        s.blocks = atrac3_encode_blocks(settings, pcm);
        seeds.push_back(std::move(s));
    }
    return seeds;
}

}  // namespace at3dec
