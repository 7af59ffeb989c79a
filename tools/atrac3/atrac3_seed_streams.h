// Small writer-made ATRAC3 streams that exercise the whole syntax: every
// selector and code kind, gain points, tonal groups in every valid mode,
// joint-stereo parameters with padding, every unit size. All of them decode
// without a failed block. Used as fuzz seeds and by the writer's tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/atrac3/atrac3_stream_writer.h"

namespace at3dec {

struct Atrac3SeedStream {
    std::string name;  // usable as a file name
    Atrac3StreamLayout layout;
    std::vector<Atrac3BlockDesc> blocks;
};

// A valid sound unit with pseudo-random content drawn from `seed`: gain
// points, tonal groups (mode 0, 1 or 3) and a spectrum, shrunk until it fits
// `max_bits` (joint_second_unit: the 2-bit identifier is counted).
Atrac3SoundUnitDesc atrac3_random_unit(uint32_t seed, std::size_t max_bits, bool joint_second_unit);

std::vector<Atrac3SeedStream> atrac3_seed_streams();

}  // namespace at3dec
