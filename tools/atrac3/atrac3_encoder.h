// A simple ATRAC3 encoder for tests, benchmarks and samples: two-band QMF
// analysis tree, forward MDCT with the band window, one noise level per block
// chosen to fill the block, scale factors and selectors per subband, and the
// cheaper of the two code kinds per sound unit. Gain points ahead of sudden
// attacks; the strongest peaks as tonal components. Joint stereo chooses each band's matrix per block so that the
// second unit carries the weaker signal, and applies no weighting.
//
// The decoded signal lags the input by ATRAC3_ENCODER_DELAY samples: block n
// reproduces input samples 1024 (n - 1) .. 1024 n - 1, and one block more
// than the input needs is written so that the last samples come out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/atrac3/atrac3_stream_writer.h"

namespace at3dec {

constexpr int ATRAC3_ENCODER_DELAY = 1024;

enum class Atrac3CodeChoice { automatic, fixed_length, prefix_codes };

struct Atrac3EncoderSettings {
    int channels = 2;
    bool joint_stereo = false;
    int block_align = 384;  // channels x frame factor x 96, 152 or 192
    uint32_t sample_rate = 44100;
    Atrac3CodeChoice codes = Atrac3CodeChoice::automatic;
    // Joint stereo: pick each band's matrix per block (sum/difference, left
    // alone or right alone in the second unit); false keeps sum/difference.
    bool adaptive_matrix = true;
    // Gain points ahead of sudden attacks, against pre-echo.
    bool gain_control = true;
    // The strongest spectral peaks coded as tonal components.
    bool tonal_components = true;
};

// The frame factor that makes block_align valid for the channel count, or 0.
int atrac3_frame_factor_for(int channels, int block_align);

// Block descriptions for interleaved 16-bit PCM (channels samples per frame).
// Throws std::invalid_argument for unusable settings.
std::vector<Atrac3BlockDesc> atrac3_encode_blocks(const Atrac3EncoderSettings& settings,
                                                  const std::vector<int16_t>& interleaved);

// The layout (channels, mode, block size, frame factor, rate) the encoder writes.
Atrac3StreamLayout atrac3_encoder_layout(const Atrac3EncoderSettings& settings);

// A complete ATRAC3 WAVE file for interleaved 16-bit PCM.
std::vector<uint8_t> atrac3_encode_wave(const Atrac3EncoderSettings& settings, const std::vector<int16_t>& interleaved);

// The analysis half of the decoder's two-band QMF stage: splits `input`
// (2 x count samples, zero before and after) into low and high bands of count
// samples each, so that the synthesis stage reproduces `input` with no delay.
void atrac3_qmf_analysis(const float* input, int count, float* low, float* high);

// Forward MDCT of 512 band samples into 256 coefficients, in the decoder's
// scaling: the analysis window is applied here, and the decoder's windowed
// inverse transform with overlap-add gives back the band signal with unit gain.
void atrac3_forward_mdct(const float* samples, float* coefficients);

// A parsed 16-bit PCM WAVE file.
struct PcmWave {
    int channels = 0;
    uint32_t sample_rate = 0;
    std::vector<int16_t> samples;  // interleaved
};

// Parses a RIFF WAVE image holding 16-bit integer PCM; returns false with a
// reason when it does not.
bool parse_pcm_wave(const std::vector<uint8_t>& image, PcmWave& wave, std::string& error);

}  // namespace at3dec
