// Writes a few channel units made by our unit writer as seed inputs for the
// parse fuzz target: one file per unit, the first byte selecting one or two
// channels. Usage: make_parse_seeds OUTPUT_DIR
#include <cstdio>
#include <string>
#include <vector>

#include "tools/atrac3p/unit_writer.h"
#include "tools/common/directory_argument.h"

using namespace at3dec;

namespace {

// Encodes the plan's channel unit and writes it to path after one prefix byte. Returns false when
// the writer refuses the plan, printing the path and reason, or when opening, writing or closing
// the file fails.
bool write_seed(const std::string& path, const UnitPlan& plan) {
    BitWriter out;
    std::string error;
    if (!write_channel_unit(out, plan, &error)) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), error.c_str());
        return false;
    }
    std::vector<uint8_t> bytes = out.bytes();
    // The prefix byte is channels - 1: 0 for a mono plan, 1 for a stereo one.
    bytes.insert(bytes.begin(), static_cast<uint8_t>(plan.channels - 1));
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // The close result counts too, since buffered bytes may only reach the file there.
    return std::fclose(file) == 0 && ok;
}

// Word lengths 1 + (i + ch) % 4 lie in 1..4, so every unit is active; e.g. channel 1, unit 2 gets
// 4. Scale indexes rise from 20 and table indexes cycle through 0..3.
UnitPlan base_plan(int channels, int units) {
    UnitPlan plan;
    plan.channels = channels;
    plan.quant_unit_count = units;
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < units; ++i) {
            plan.channel[ch].word_length[i] = 1 + (i + ch) % 4;
            plan.channel[ch].scale_index[i] = 20 + i;
            plan.channel[ch].table_index[i] = i % 4;
        }
    for (int i = 0; i < SPECTRUM_SIZE; i += 5) plan.channel[0].quant_coeffs[static_cast<size_t>(i)] = 0;
    return plan;
}

}  // namespace

int main(int argc, char** argv) {
    const char* const usage =
        "usage: make_parse_seeds OUTPUT_DIR\n"
        "  writes a few channel units as seed inputs for the parse fuzz target\n"
        "  -h, --help   this text\n";
    std::string dir;
    switch (read_directory_argument(argc, argv, "make_parse_seeds", usage, dir)) {
        case DirectoryArgument::help_shown: return 0;
        case DirectoryArgument::refused: return 2;
        case DirectoryArgument::given: break;
    }
    // Accumulated with &= so every seed is still attempted after one fails, and the exit code is 1
    // if any failed.
    bool ok = true;

    UnitPlan silent;
    silent.quant_unit_count = 12;
    ok &= write_seed(dir + "/mono_silent", silent);

    UnitPlan mono = base_plan(1, 20);
    mono.channel[0].gain_plan = {true, 2, 5, 1, 1, 1};
    mono.channel[0].gain[0] = GainPoints{2, {4, 9}, {3, 12}};
    mono.channel[0].gain[1] = GainPoints{1, {7}, {20}};
    mono.has_noise = true;
    mono.noise_level = 5;
    ok &= write_seed(dir + "/mono_coded_gain", mono);

    // Channel 1 codes its word lengths in mode 3, its scale indexes in mode 1 and its table
    // indexes in mode 3, while channel 0 keeps the modes UnitPlan starts with.
    UnitPlan stereo = base_plan(2, 32);
    stereo.full_table_range = 1;
    stereo.channel[1].wl.mode = 3;
    stereo.channel[1].wl.table = 2;
    stereo.channel[1].sf.mode = 1;
    stereo.channel[1].sf.selector = 2;
    stereo.channel[1].ct.mode = 3;
    // Swap flags are set on subbands 0, 3, 6, 9, 12 and 15, a mixed pattern.
    for (int s = 0; s < 16; s += 3) stereo.swap_flags[s] = 1;
    ok &= write_seed(dir + "/stereo_coded", stereo);

    UnitPlan tones;
    tones.channels = 2;
    tones.quant_unit_count = 4;
    tones.tones.has_tones = true;
    tones.tones.band_count = 3;
    // Band 1 is shared, so channel 1 sends nothing for it.
    tones.tones.shared[1] = 1;
    tones.tones.channel[0].bands[0].tones = {{100, 30, 1}, {700, 40, 2}};
    tones.tones.channel[0].bands[2].tones = {{300, 20, 3}};
    tones.tones.channel[1].freq_difference = true;
    tones.tones.channel[1].level_mode = 2;
    tones.tones.channel[1].bands[0].tones = {{110, 31, 4}};
    ok &= write_seed(dir + "/stereo_tones", tones);
    return ok ? 0 : 1;
}
