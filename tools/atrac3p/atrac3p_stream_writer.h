// Whole ATRAC3+ blocks and files from channel-unit plans: the block syntax
// around the units (start bit, channel-block kinds, end marker, padding) and
// the WAVE container around the blocks.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tools/atrac3p/unit_writer.h"

namespace at3dec {

struct Atrac3pBlockPlan {
    std::vector<UnitPlan> units;  // each written with the kind of its channel count
    bool end_marker = true;       // write the kind 3 after the last unit
    int start_bit = 0;            // 1 makes a damaged block
    std::vector<int> extra_kinds; // further 2-bit kinds written after the units (before the marker)
};

// One block of exactly block_size bytes (zero padding). Empty when a unit
// cannot be coded or the bits do not fit (message in *error when given).
std::vector<uint8_t> make_atrac3p_block_from(const Atrac3pBlockPlan& plan, int block_size,
                                             std::string* error = nullptr);

// A WAVE file of one block per plan (every block padded to block_align).
// Empty on failure (message in *error).
std::vector<uint8_t> make_atrac3p_file(int channels, int block_align, const std::vector<Atrac3pBlockPlan>& blocks,
                                       uint32_t sample_rate = 44100, std::string* error = nullptr);

// A unit plan whose spectrum is a single quantised coefficient: `value` at
// coefficient index `coefficient`, word length and scale index as given, all
// other units silent; coded in the plain modes.
UnitPlan single_coefficient_unit(int channels, int coefficient, int value, int word_length, int scale_index);

// Small valid whole-block files (mono and stereo, silent and coded units, tones,
// gain points, steep windows, stereo flags) for seeding fuzzers and smoke tests.
std::vector<std::pair<std::string, std::vector<uint8_t>>> atrac3p_seed_files();

}  // namespace at3dec
