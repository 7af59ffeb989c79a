/*
 * Holds the constant tables of the ATRAC3 decoder and the code that fills the computed ones. The
 * subband starts, fixed widths, inverse steps and pair values are plain arrays. Each selector's
 * prefix code is written as runs of consecutive code words, which expand_runs turns into
 * per-symbol length and code arrays at compile time; atrac3_code_sets points at those arrays. At
 * run time, atrac3_build_static_tables fills the 512-point band window and builds the seven VLC
 * tables under std::call_once. atrac3_band_window and atrac3_spectral_codes must not be read
 * before it has run; atrac3_create calls it through atrac3_prepare_tables.
 */
#include "atrac3/atrac3_tables.h"

#include <cmath>
#include <mutex>

namespace at3dec {

// Subband widths are 8 coefficients for subbands 0-7, then 16, 32 and 64, then 128 for the last
// two (768-896 and 896-1024).
const uint16_t atrac3_subband_start[33] = {
    0,   8,   16,  24,  32,  40,  48,  56,  64,  80,  96,  112, 128, 144, 160, 176, 192,
    224, 256, 288, 320, 352, 384, 416, 448, 480, 512, 576, 640, 704, 768, 896, 1024,
};

// Selector 1 reads 4 bits per pair, two 2-bit halves decoded through atrac3_pair_fixed.
const int atrac3_fixed_width[8] = {0, 4, 3, 3, 4, 4, 5, 6};

// 1/1.5, 1/2.5, 1/3.5, 1/4.5, 1/7.5, 1/15.5, 1/31.5 rounded to single precision.
const float atrac3_inverse_quant_step[8] = {
    0.0f, 0.6666667f, 0.4f, 0.2857143f, 0.22222222f, 0.13333334f, 0.06451613f, 0.031746034f,
};

// Each 2-bit half read as a two's complement value: 0, 1, 2 and 3 give 0, 1, -2 and -1.
const int8_t atrac3_pair_fixed[4] = {0, 1, -2, -1};

const int8_t atrac3_pair_codes[9][2] = {
    {0, 0}, {0, 1}, {0, -1}, {1, 0}, {-1, 0}, {1, 1}, {1, -1}, {-1, 1}, {-1, -1},
};

namespace {

// A run of consecutive symbols whose code words are consecutive numbers of one length.
struct CodeRun {
    int first_symbol;
    int last_symbol;
    int length;
    int first_code;
};

template <int N>
struct CodeArrays {
    uint8_t lengths[N];
    uint8_t codes[N];
};

// Because the results are constexpr, this runs during compilation, and a run writing past N fails
// to compile. Example: run {1, 2, 3, 0b100} gives symbol 1 the code 100 and symbol 2 the code 101,
// both 3 bits long. The runs below cover every symbol 0..N-1, and no code is longer than 8 bits,
// so each fits a uint8_t.
template <int N, int R>
constexpr CodeArrays<N> expand_runs(const CodeRun (&runs)[R]) {
    CodeArrays<N> out{};
    for (int r = 0; r < R; ++r)
        for (int s = runs[r].first_symbol; s <= runs[r].last_symbol; ++s) {
            out.lengths[s] = static_cast<uint8_t>(runs[r].length);
            out.codes[s] = static_cast<uint8_t>(runs[r].first_code + (s - runs[r].first_symbol));
        }
    return out;
}

// Selectors 1 and 4 share one code (9 symbols, values coded as pairs for selector 1).
constexpr CodeRun runs_pairs[] = {{0, 0, 1, 0b0}, {1, 2, 3, 0b100}, {3, 4, 4, 0b1100}, {5, 8, 5, 0b11100}};
constexpr CodeRun runs_sel2[] = {{0, 0, 1, 0b0}, {1, 4, 3, 0b100}};
constexpr CodeRun runs_sel3[] = {{0, 0, 1, 0b0}, {1, 2, 3, 0b100}, {3, 6, 4, 0b1100}};
// The last run of selectors 5 to 7 gives the highest symbols 4-bit codes, so code length does not
// grow with the symbol number.
constexpr CodeRun runs_sel5[] = {{0, 0, 2, 0b00},      {1, 2, 3, 0b010},       {3, 6, 4, 0b1000},
                                 {7, 8, 5, 0b11100},   {9, 12, 6, 0b111100},   {13, 14, 4, 0b1100}};
constexpr CodeRun runs_sel6[] = {{0, 0, 3, 0b000},        {1, 6, 4, 0b0010},       {7, 12, 5, 0b10100},
                                 {13, 20, 6, 0b110100},   {21, 28, 7, 0b1111000},  {29, 30, 4, 0b1000}};
constexpr CodeRun runs_sel7[] = {{0, 0, 3, 0b000},         {1, 10, 5, 0b01000},      {11, 26, 6, 0b100100},
                                 {27, 40, 7, 0b1101000},   {41, 60, 8, 0b11101100},  {61, 62, 4, 0b0010}};

constexpr CodeArrays<9> codes_pairs = expand_runs<9>(runs_pairs);
constexpr CodeArrays<5> codes_sel2 = expand_runs<5>(runs_sel2);
constexpr CodeArrays<7> codes_sel3 = expand_runs<7>(runs_sel3);
constexpr CodeArrays<15> codes_sel5 = expand_runs<15>(runs_sel5);
constexpr CodeArrays<31> codes_sel6 = expand_runs<31>(runs_sel6);
constexpr CodeArrays<63> codes_sel7 = expand_runs<63>(runs_sel7);

// Backing store for the seven VlcTables, with 512 entries each.
VlcEntry spectral_code_storage[7][ATRAC3_CODE_TABLE_ENTRIES];

// Sets four points per step (i, 511-i, 255-i and 256+i), so i from 0 to 127 fills all 512. Each
// value of a pair is divided by half the sum of the pair's squares. Example: at i = 0, a is about
// 0.0000188 and b about 2.0, giving a window value of about 0.0000094 at 0 and about 1.0 at 255.
void build_band_window() {
    const double pi = 3.14159265358979323846;
    for (int i = 0; i < 128; ++i) {
        const int j = 255 - i;
        const float a = static_cast<float>(std::sin(((i + 0.5) / 256.0 - 0.5) * pi) + 1.0);
        const float b = static_cast<float>(std::sin(((j + 0.5) / 256.0 - 0.5) * pi) + 1.0);
        const float sum_of_squares = b * b + a * a;
        const float d = static_cast<float>(0.5 * static_cast<double>(sum_of_squares));
        atrac3_band_window[i] = atrac3_band_window[511 - i] = a / d;
        atrac3_band_window[j] = atrac3_band_window[511 - j] = b / d;
    }
}

}  // namespace

// Indexes 0 and 3 (selectors 1 and 4) share the 9-symbol pair code; each symbol count equals the N
// of its expanded arrays.
const Atrac3CodeSet atrac3_code_sets[7] = {
    {9, codes_pairs.lengths, codes_pairs.codes},  {5, codes_sel2.lengths, codes_sel2.codes},
    {7, codes_sel3.lengths, codes_sel3.codes},    {9, codes_pairs.lengths, codes_pairs.codes},
    {15, codes_sel5.lengths, codes_sel5.codes},   {31, codes_sel6.lengths, codes_sel6.codes},
    {63, codes_sel7.lengths, codes_sel7.codes},
};

float atrac3_band_window[512];
VlcTable atrac3_spectral_codes[7];

namespace {

void fill_static_tables() {
    build_band_window();
    for (int s = 0; s < 7; ++s) {
        const Atrac3CodeSet& set = atrac3_code_sets[s];
        // Each selector's table goes into its own 512-entry slice with 9 root bits, one more than
        // the longest code.
        init_vlc(atrac3_spectral_codes[s], spectral_code_storage[s], ATRAC3_CODE_TABLE_ENTRIES, ATRAC3_CODE_ROOT_BITS,
                 set.symbol_count, set.lengths, 1, set.codes, 1, 1, nullptr, 0, 0, Log{});
    }
}

}  // namespace

// Callers that arrive while the tables are being filled wait; the fill runs once per process.
void atrac3_build_static_tables() {
    static std::once_flag built;
    std::call_once(built, fill_static_tables);
}

}  // namespace at3dec
