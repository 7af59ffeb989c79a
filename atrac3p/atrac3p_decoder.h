// The ATRAC3+ decoder record. Everything that carries over from one block to
// the next lives in the channel units; the spectrum is per-block working
// storage.
#pragma once

#include <cstdint>

#include "atrac3p/atrac3p.h"
#include "atrac3p/channel_unit.h"
#include "atrac3p/subband_synthesis.h"
#include "core/bit_reader.h"
#include "core/log.h"

namespace at3dec {

struct Atrac3pDecoder {
    BitReader reader;                                 // over the block being decoded
    float spectrum[2][SPECTRUM_SIZE];                 // dequantised coefficients per unit channel
    SynthesisPlans synthesis;
    ChannelUnit* units;                               // num_channel_blocks units
    int num_channel_blocks;
    uint8_t block_kinds[5];                           // expected unit kind of each channel block
    int block_align;                                  // caps the bytes-consumed result
    Log log;                                          // where this decoder's messages go
};

}  // namespace at3dec
