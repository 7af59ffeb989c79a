// A simple ATRAC3+ encoder for round-trip tests, benchmarks and fuzz seeds:
// the 16-band analysis bank matching the decoder's synthesis bank, a forward
// MDCT per subband with the normal window, one fixed word length for every
// coded quantisation unit, a scale index per unit from its peak, one spectrum
// code table. No tones, gain points, noise fill or steep windows.
//
// The decoded signal lines up with the input (the encoder advances its
// analysis by the filter bank's delay); the first block carries aliasing
// because it has no predecessor to overlap with.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/atrac3p/atrac3p_stream_writer.h"

namespace at3dec {

// Decoded frames before the one that reproduces input frame 0: none.
constexpr int ATRAC3P_ENCODER_DELAY = 0;

struct Atrac3pEncoderSettings {
    int channels = 1;             // 1 or 2
    int block_align = 1024;       // bytes per coded block
    uint32_t sample_rate = 44100;
    int word_length = 7;          // word length of every coded unit (7: values -31..31)
};

// One block plan per 2048 input samples per channel (the last block zero-padded).
// Empty, with a message in *error, when the settings are unusable.
std::vector<Atrac3pBlockPlan> atrac3p_encode_blocks(const Atrac3pEncoderSettings& settings,
                                                    const std::vector<int16_t>& interleaved,
                                                    std::string* error = nullptr);

// A complete ATRAC3+ WAVE file for interleaved 16-bit PCM; empty on failure.
std::vector<uint8_t> atrac3p_encode_wave(const Atrac3pEncoderSettings& settings,
                                         const std::vector<int16_t>& interleaved, std::string* error = nullptr);

// The 384-tap prototype p(n) of the 16-band filter bank, recovered from the
// stored first half of the window: W0[t][j] = (-1)^(t+1) p(32t + j), and p is
// symmetric.
std::vector<double> filter_bank_prototype();

// The 16 subband signals of a mono float signal (full scale 1.0): subband b's
// sample i at [b][i], `steps` samples per subband, advanced so that the
// decoder's synthesis bank gives back the input without delay.
std::vector<std::vector<float>> atrac3p_analysis(const std::vector<float>& signal, int steps);

// Forward MDCT of 256 subband samples into 128 coefficients in the decoder's
// scaling (normal window at both ends): the decoder's windowed inverse
// transform with overlap-add gives back the subband signal.
void atrac3p_forward_mdct(const float* samples, float* coefficients);

}  // namespace at3dec
