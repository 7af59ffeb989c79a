// The ATRAC3+ decoder record. Everything that carries over from one block to
// the next lives in the channel unit; the spectrum is per-block working
// storage. A stream of one or two channels has one channel block per coded
// block, of one or two channels.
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
    ChannelUnit unit;                                 // the one channel block of every coded block
    int unit_kind;                                    // its kind: 0 one channel, 1 two channels
    int block_align;                                  // caps the bytes-consumed result
    Log log;                                          // where this decoder's messages go
};

}  // namespace at3dec
