// Decodes written ATRAC3 blocks through the decoder's public entry points, as
// the driver does, keeping the float samples for comparisons in tests.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/atrac3/atrac3_stream_writer.h"

namespace at3dec {

struct Atrac3DecodedStream {
    bool created = false;                   // false: the decoder refused the settings
    int failed_blocks = 0;                  // blocks whose decode returned an error
    std::vector<int> block_results;         // the decode result of every block
    std::vector<std::vector<float>> channels;  // 1024 samples per block and channel
};

// The 14 codec bytes of the fmt chunk for a layout.
std::vector<uint8_t> atrac3_layout_extradata(const Atrac3StreamLayout& layout);

Atrac3DecodedStream atrac3_decode_blocks(const Atrac3StreamLayout& layout,
                                         const std::vector<std::vector<uint8_t>>& blocks);
Atrac3DecodedStream atrac3_decode_described_blocks(const Atrac3StreamLayout& layout, const std::vector<Atrac3BlockDesc>& frames);

}  // namespace at3dec
