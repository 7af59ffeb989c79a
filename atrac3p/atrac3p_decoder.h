// The ATRAC3+ decoder record. Everything that carries over from one block to
// the next lives in the channel units; the float arrays here are per-block
// working storage.
#pragma once

#include <cstdint>

#include "atrac3p/channel_unit.h"
#include "core/bit_reader.h"
#include "dsp/gain_compensation.h"
#include "dsp/mdct.h"
#include "atrac3p/atrac3p.h"

namespace at3dec {

struct Atrac3pDecoder {
    BitReader reader;                                 // over the block being decoded
    float spectrum[2][SPECTRUM_SIZE];                 // dequantised coefficients per unit channel
    float windowed[2][256];                           // one subband's windowed transform at a time
    float subband_signal[2][SPECTRUM_SIZE];           // 16 subband signals of 128 samples
    float output[2][SPECTRUM_SIZE];                   // filter-bank output per unit channel
    GainCompensator gain_comp;                        // level offset 6, location shift 2
    MdctPlan imdct_plan;                              // 128 coefficients -> 256 samples, scale -1
    MdctPlan qmf_plan;                                // 16 coefficients, scale 1/1024, for the filter bank
    ChannelUnit* units;                               // num_channel_blocks units
    int num_channel_blocks;
    uint8_t block_kinds[5];                           // expected unit kind of each channel block
    int block_align;                                  // caps the bytes-consumed result
};

}  // namespace at3dec
