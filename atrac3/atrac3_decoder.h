// Internal records and decoding steps of the ATRAC3 decoder. Its users only
// see atrac3/atrac3.h; this header is for the decoder's own units
// and its tests.
#pragma once

#include <cstdint>

#include "core/bit_reader.h"
#include "dsp/gain_compensation.h"
#include "dsp/mdct.h"
#include "atrac3/atrac3.h"

namespace at3dec {

constexpr int CODING_MODE_STEREO = 2;
constexpr int CODING_MODE_JOINT_STEREO = 0x12;

constexpr int ATRAC3_MAX_TONAL_ENTRIES = 64;
constexpr int ATRAC3_SAMPLES_PER_BLOCK = 1024;
constexpr int ATRAC3_BAND_SAMPLES = 256;
constexpr int ATRAC3_QMF_DELAY = 46;
constexpr int ATRAC3_QMF_SCRATCH = ATRAC3_QMF_DELAY + 2 * 512;

// A short run of coefficients at an explicit position, added onto the spectrum.
struct TonalEntry {
    int32_t position;   // first coefficient, 0..1023
    int32_t coef_count; // 1..8
    float coefs[8];
};

// Decoding state of one channel.
struct SoundUnit {
    int32_t last_coded_band;    // last QMF band with gain data and tonal band flags, 0..3
    int32_t tonal_entry_count;  // components of the current block, 0..64
    float overlap[4][ATRAC3_BAND_SAMPLES];  // carried second half of each band's transform
    int32_t gain_switch;        // gain_sets[gain_switch] holds the previous block's points
    TonalEntry tonal_entries[ATRAC3_MAX_TONAL_ENTRIES];
    GainPoints gain_sets[2][4];
    alignas(32) float spectrum[ATRAC3_SAMPLES_PER_BLOCK];
    alignas(32) float imdct_out[512];
    float qmf_delay[3][ATRAC3_QMF_DELAY];
};

struct Atrac3Decoder {
    BitReader reader;               // set up anew for every sound unit
    int32_t coding_mode;            // CODING_MODE_STEREO or CODING_MODE_JOINT_STEREO
    SoundUnit* units;               // one per channel
    int32_t matrix_history[3][4];   // per band: row 0 two blocks back, row 1 one back, row 2 this block
    int32_t weighting_history[3][2];// (swap flag, weight index), rows as above
    uint8_t* work_bytes;            // byte-reversed copy of a joint-stereo block, zero slack after it
    float qmf_scratch[ATRAC3_QMF_SCRATCH];
    GainCompensator gain_compensator;
    MdctPlan mdct;
    int32_t block_align;
    int32_t channels;
};

// Once-per-process tables: the band window, the spectral codes and the common tables.
void atrac3_prepare_tables();

// Frame and sound-unit layout.
int atrac3_read_frame(Atrac3Decoder& decoder, const uint8_t* frame, int block_align, int channels,
                      float* const* output);
int atrac3_read_sound_unit(Atrac3Decoder& decoder, SoundUnit& unit, float* output, int channel_index,
                           int coding_mode);

// Gain-control points of bands 0..last_coded_band; later bands get no points.
int atrac3_read_gain_points(BitReader& reader, GainPoints* bands, int last_coded_band);

// Tonal components; the count read (0..64) or ERROR_INVALID_DATA.
int atrac3_read_tonal_entries(BitReader& reader, TonalEntry* entries, int last_coded_band);

// Spectrum of 1024 dequantised coefficients; returns the last coded subband (0..31).
int atrac3_read_spectrum(BitReader& reader, float* spectrum);
// n quantised values of one selector (1..7); selector 1 yields pairs (2 * (n / 2) values).
void atrac3_read_quantised(BitReader& reader, int selector, int fixed_length, int32_t* values, int n);

// Reconstruction.
void atrac3_band_imdct(const Atrac3Decoder& decoder, float* coefficients, int odd_band, float* output);
void atrac3_unmix_bands(float* su1, float* su2, const int32_t* old_selectors, const int32_t* new_selectors);
struct Atrac3WeightPair {
    float w0;
    float w1;
};
Atrac3WeightPair atrac3_weight_pair(int weight_index, int swap_flag);
void atrac3_weight_bands(float* su1, float* su2, const int32_t* old_pair, const int32_t* new_pair);
void atrac3_qmf_tree(Atrac3Decoder& decoder, SoundUnit& unit, float* buffer);

}  // namespace at3dec
