// Internal records and decoding steps of the ATRAC3 decoder. Its users only
// see atrac3/atrac3.h; this header is for the decoder's own units
// and its tests.
#pragma once

#include <cstdint>

#include "core/bit_reader.h"
#include "core/log.h"
#include "dsp/gain_compensation.h"
#include "dsp/kernels.h"
#include "dsp/mdct.h"
#include "atrac3/atrac3.h"

namespace at3dec {

constexpr int CODING_MODE_STEREO = 2;
constexpr int CODING_MODE_JOINT_STEREO = 0x12;

constexpr int ATRAC3_MAX_TONAL_ENTRIES = 64;
constexpr int ATRAC3_BAND_SAMPLES = 256;
constexpr int ATRAC3_QMF_DELAY = 46;
constexpr int ATRAC3_QMF_SCRATCH = ATRAC3_QMF_DELAY + 2 * 512;

// A short run of coefficients at an explicit position, added onto the spectrum.
struct TonalEntry {
    int32_t position;   // first coefficient, 0..1023
    int32_t coef_count; // 1..8
    float coefs[8];
};

// One channel's sound unit: what the parse of the current block read, and the
// state its synthesis carries from one block to the next.
struct SoundUnit {
    // Read from the current block.
    int32_t last_coded_band;    // last QMF band with gain data and tonal band flags, 0..3
    int32_t last_subband;       // last subband with coded spectrum, 0..31
    int32_t tonal_entry_count;  // components of the current block, 0..64
    TonalEntry tonal_entries[ATRAC3_MAX_TONAL_ENTRIES];
    alignas(32) float spectrum[ATRAC3_OUTPUT_SAMPLES];  // dequantised, without the tonal components

    // Carried from block to block. gain_sets[gain_switch] holds the previous
    // block's points; the parse writes the current block's into the other set
    // and the synthesis flips gain_switch.
    int32_t gain_switch;
    GainPoints gain_sets[2][4];
    float overlap[4][ATRAC3_BAND_SAMPLES];  // carried second half of each band's transform
    float qmf_delay[3][ATRAC3_QMF_DELAY];

    alignas(32) float imdct_out[512];  // synthesis scratch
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
    const DspKernels* kernels;  // the level this decoder runs, for every kernel call
    Log log;                    // where this decoder's messages go
};

// Once-per-process tables: the band window, the spectral codes and the common tables.
void atrac3_prepare_tables();

// The road of one block: parse every sound unit, synthesise each unit's four
// bands, undo the joint-stereo mix, merge the bands. Returns 0 or a negative
// error; the caller silences the block's output on failure.
int atrac3_decode_whole_block(Atrac3Decoder& decoder, const uint8_t* block, float* const* output);

// How far the parse of a block got.
struct BlockParse {
    int units = 0;                  // sound units read in full
    bool joint_parameters = false;  // the joint-stereo parameters were read (the history moved on)
};

// Parse: reads the block's sound units (and the joint-stereo parameters) into
// decoder.units. Returns 0 or a negative error; `parsed` tells how far it got.
// Without read_spectrum the spectra are skipped: the outcome is the same, as
// a unit's spectrum comes last and cannot fail.
int atrac3_parse_block_units(Atrac3Decoder& decoder, const uint8_t* block, BlockParse& parsed,
                             bool read_spectrum = true);
int atrac3_parse_sound_unit(const DspKernels& kernels, const Log& log, BitReader& reader, SoundUnit& unit,
                            int channel_index, int coding_mode, bool read_spectrum = true);

// Gain-control points of bands 0..last_coded_band; later bands get no points.
int atrac3_parse_gain_points(BitReader& reader, GainPoints* bands, int last_coded_band);

// Tonal components; the count read (0..64) or ERROR_INVALID_DATA.
int atrac3_parse_tonal_entries(BitReader& reader, TonalEntry* entries, int last_coded_band);

// Spectrum of 1024 dequantised coefficients; returns the last coded subband (0..31).
int atrac3_parse_spectrum(const DspKernels& kernels, BitReader& reader, float* spectrum);
// n quantised values of one selector (1..7); selector 1 yields pairs (2 * (n / 2) values).
void atrac3_read_quantised(BitReader& reader, int selector, int fixed_length, int32_t* values, int n);
// The reference the above must match in values and bits consumed: every read
// checks the data's end. The above skips the checks when the values cannot reach it.
void atrac3_read_quantised_plain(BitReader& reader, int selector, int fixed_length, int32_t* values, int n);

// Synthesis of one unit: tonal components onto the spectrum, the windowed
// inverse transform of each band, overlap-add under gain control into
// output[0..1023] (four bands of 256 samples); then the current gain points
// become the previous ones.
void atrac3_synthesise_sound_unit(const DspKernels& kernels, const MdctPlan& mdct,
                                  const GainCompensator& gain_compensator, SoundUnit& unit, float* output);
void atrac3_band_imdct(const DspKernels& kernels, const MdctPlan& mdct, float* coefficients, int odd_band,
                       float* output);

// Joint stereo: the band mix and the channel weights, each blended from the
// previous setting over the first samples of a band. The steady part runs the
// given table's mix kernel; every level gives the same bytes.
void atrac3_unmix_bands(const DspKernels& kernels, float* su1, float* su2, const int32_t* old_selectors,
                        const int32_t* new_selectors);
struct Atrac3WeightPair {
    float w0;
    float w1;
};
Atrac3WeightPair atrac3_weight_pair(int weight_index, int swap_flag);
void atrac3_weight_bands(float* su1, float* su2, const int32_t* old_pair, const int32_t* new_pair);

// The three-stage QMF tree that merges a channel's four bands in place.
void atrac3_qmf_tree(Atrac3Decoder& decoder, SoundUnit& unit, float* buffer);

}  // namespace at3dec
