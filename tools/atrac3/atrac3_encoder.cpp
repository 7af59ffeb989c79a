#include "tools/atrac3/atrac3_encoder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <stdexcept>
#include <utility>

#include "dsp/atrac_common_tables.h"

namespace at3dec {

namespace {

constexpr int BAND_SAMPLES = 256;
constexpr int BLOCK_SAMPLES = 1024;
constexpr std::size_t LEAD_IN = 1024;
constexpr double PI = 3.14159265358979323846;

using GainBands = std::array<Atrac3GainBand, 4>;

// The parts of a sound unit chosen before the spectrum's bit allocation.
struct UnitSide {
    GainBands gain;
    Atrac3TonalData tonal;
};

// Analysis window of the band transform: rises from 0 to 2 over the first
// half and falls back over the second. With the decoder's synthesis window
// (this one divided by half the sum of its squared overlapping halves) the
// windowed transforms overlap-add to the input.
const double* analysis_window() {
    static double window[512];
    static bool ready = false;
    if (!ready) {
        for (int i = 0; i < 256; ++i) {
            const double v = std::sin(((i + 0.5) / 256.0 - 0.5) * PI) + 1.0;
            window[i] = v;
            window[511 - i] = v;
        }
        ready = true;
    }
    return window;
}

// In-place radix-2 transform X[q] = sum x[p] e^(+2 pi i p q / n), n a power of two.
void dft_positive(std::complex<double>* x, int n) {
    for (int i = 1, j = 0; i < n; ++i) {
        int bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(x[i], x[j]);
    }
    for (int length = 2; length <= n; length <<= 1) {
        const double angle = 2.0 * PI / length;
        for (int start = 0; start < n; start += length) {
            for (int k = 0; k < length / 2; ++k) {
                const std::complex<double> w = std::polar(1.0, angle * k);
                const std::complex<double> a = x[start + k];
                const std::complex<double> b = x[start + k + length / 2] * w;
                x[start + k] = a + b;
                x[start + k + length / 2] = a - b;
            }
        }
    }
}

// X[k] = sum u[n] cos(pi / 256 (n + 1/2)(k + 1/2)) for 256 points, through a
// 128-point complex transform: the even inputs as real parts, the odd ones
// (read backwards) as negated imaginary parts, with a twiddle on each side.
void dct4_256(const double* u, double* out) {
    constexpr int M = 256;
    std::complex<double> z[M / 2];
    for (int p = 0; p < M / 2; ++p)
        z[p] = std::complex<double>(u[2 * p], -u[M - 1 - 2 * p]) * std::polar(1.0, PI * p / M);
    dft_positive(z, M / 2);
    for (int q = 0; q < M / 2; ++q) {
        const std::complex<double> v = z[q] * std::polar(1.0, PI * (q + 0.25) / M);
        out[2 * q] = v.real();
        out[M - 1 - 2 * q] = v.imag();
    }
}

// Half the number of levels of each selector's quantiser plus one half; the
// decoder's step is its reciprocal, taken in single precision. This and the
// encoder's other tables are transcribed independently of the decoder's on
// purpose, so a round trip checks one against the other.
const double quant_span[8] = {0.0, 1.5, 2.5, 3.5, 4.5, 7.5, 15.5, 31.5};
// Largest magnitude that both code kinds can carry.
const int max_level[8] = {0, 1, 2, 3, 4, 7, 15, 31};

float scale_factor(int index) { return static_cast<float>(std::pow(2.0, (index - 15) / 3.0)); }

const float* scale_factors() {
    static float table[64];
    static bool ready = false;
    if (!ready) {
        for (int i = 0; i < 64; ++i) table[i] = scale_factor(i);
        ready = true;
    }
    return table;
}

int qmf_band_of_subband(int subband) {
    return (atrac3_writer_subband_start[subband]) / BAND_SAMPLES;
}

// Quantises one channel's spectrum for a given noise level: every subband
// whose peak reaches the level gets the smallest selector whose step is no
// coarser than the level.
Atrac3SoundUnitDesc quantise_unit(const float* spectrum, const int* scale_index, double noise, bool fixed_length,
                                  const UnitSide& side) {
    const float* sf = scale_factors();
    Atrac3SoundUnitDesc unit;
    unit.gain = side.gain;
    unit.tonal = side.tonal;
    unit.spectrum.fixed_length = fixed_length;
    int last = 0;
    Atrac3Subband subbands[ATRAC3_SUBBAND_COUNT];
    for (int i = 0; i < ATRAC3_SUBBAND_COUNT; ++i) {
        Atrac3Subband& s = subbands[i];
        const int first = atrac3_writer_subband_start[i];
        const int width = atrac3_writer_subband_start[i + 1] - first;
        if (scale_index[i] < 0) continue;
        const double ratio = sf[scale_index[i]] / noise;
        if (ratio < 1.0) continue;
        int selector = 1;
        while (selector < 7 && quant_span[selector] < ratio) ++selector;
        const float step = sf[scale_index[i]] * static_cast<float>(1.0 / quant_span[selector]);
        s.selector = selector;
        s.scale_index = scale_index[i];
        s.values.resize(static_cast<std::size_t>(width));
        bool any = false;
        for (int k = 0; k < width; ++k) {
            long v = std::lround(static_cast<double>(spectrum[first + k]) / step);
            v = std::clamp<long>(v, -max_level[selector], max_level[selector]);
            s.values[static_cast<std::size_t>(k)] = static_cast<int>(v);
            any = any || v != 0;
        }
        if (!any) {
            s = Atrac3Subband();
            continue;
        }
        last = i;
    }
    unit.spectrum.subbands.assign(subbands, subbands + last + 1);
    unit.last_coded_band = qmf_band_of_subband(last);
    // Gain points and tonal band flags are only carried up to the last coded band.
    for (int b = 3; b > unit.last_coded_band; --b) {
        bool used = !side.gain[static_cast<std::size_t>(b)].points.empty();
        for (const Atrac3TonalGroup& g : side.tonal.groups) used = used || g.band_flags[static_cast<std::size_t>(b)];
        if (used) unit.last_coded_band = b;
    }
    return unit;
}

// Smallest scale index whose factor covers the subband's peak, or -1 for silence.
void choose_scale_indexes(const float* spectrum, int* scale_index) {
    const float* sf = scale_factors();
    for (int i = 0; i < ATRAC3_SUBBAND_COUNT; ++i) {
        float peak = 0.0f;
        for (int k = atrac3_writer_subband_start[i]; k < atrac3_writer_subband_start[i + 1]; ++k)
            peak = std::max(peak, std::fabs(spectrum[k]));
        if (peak == 0.0f) {
            scale_index[i] = -1;
            continue;
        }
        int index = 0;
        while (index < 63 && sf[index] < peak) ++index;
        scale_index[i] = index;
    }
}

struct UnitChoice {
    Atrac3SoundUnitDesc unit;
    std::size_t bits = 0;
};

UnitChoice best_unit(const float* spectrum, const int* scale_index, double noise, Atrac3CodeChoice codes,
                     bool joint_second_unit, const UnitSide& side) {
    // The values fit both code kinds, so one quantisation serves both counts.
    UnitChoice best;
    best.unit = quantise_unit(spectrum, scale_index, noise, codes != Atrac3CodeChoice::prefix_codes, side);
    best.bits = atrac3_sound_unit_bits(best.unit, joint_second_unit);
    if (codes == Atrac3CodeChoice::automatic) {
        best.unit.spectrum.fixed_length = false;
        const std::size_t prefix_bits = atrac3_sound_unit_bits(best.unit, joint_second_unit);
        if (prefix_bits < best.bits)
            best.bits = prefix_bits;
        else
            best.unit.spectrum.fixed_length = true;
    }
    return best;
}

// Quantises one or two spectra with a common noise level, the lowest that
// fits `fits` (bisection on the level's logarithm).
template <typename Fits>
std::vector<UnitChoice> allocate(const std::vector<const float*>& spectra, const std::vector<UnitSide>& sides,
                                 Atrac3CodeChoice codes, bool joint_stereo, Fits fits) {
    std::vector<std::vector<int>> indexes(spectra.size(), std::vector<int>(ATRAC3_SUBBAND_COUNT));
    for (std::size_t c = 0; c < spectra.size(); ++c) choose_scale_indexes(spectra[c], indexes[c].data());
    auto attempt = [&](double log2_noise) {
        std::vector<UnitChoice> units;
        for (std::size_t c = 0; c < spectra.size(); ++c)
            units.push_back(best_unit(spectra[c], indexes[c].data(), std::exp2(log2_noise), codes,
                                      joint_stereo && c == 1, sides[c]));
        return units;
    };
    // Noise 2^20 is above every scale factor, so nothing but the headers is coded.
    double coarse = 20.0;
    double fine = -12.0;
    std::vector<UnitChoice> best = attempt(fine);
    if (fits(best)) return best;
    best = attempt(coarse);
    if (!fits(best)) throw std::length_error("ATRAC3 encoder: block too small even for an empty spectrum");
    for (int iteration = 0; iteration < 16; ++iteration) {
        const double middle = 0.5 * (coarse + fine);
        std::vector<UnitChoice> trial = attempt(middle);
        if (fits(trial)) {
            best = std::move(trial);
            coarse = middle;
        } else {
            fine = middle;
        }
    }
    return best;
}

using BandSignals = std::vector<std::vector<float>>;

// The decoder's matrix coefficient pair (c0, c1) per selector: in each band,
// unit 0's signal x and unit 1's signal y give left = c0 x + c1 y and
// right = 2 x - left. Selector 2 is never chosen (its pair makes y vanish
// from its transitions).
const float matrix_pairs[4][2] = {{0.0f, 2.0f}, {2.0f, 2.0f}, {0.0f, 0.0f}, {1.0f, 1.0f}};

// One selector per band for every 256-sample band segment, the lead-in first
// (which the decoder unmixes with its initial selector 3). Adaptive: per
// segment the selector whose second signal is weakest (3: half the
// difference, 0: half the left, 1: minus half the right), kept unless
// another halves its energy.
std::vector<std::array<int, 4>> choose_matrix_selectors(const BandSignals& left, const BandSignals& right,
                                                        bool adaptive) {
    const std::size_t segments = left[0].size() / BAND_SAMPLES;
    std::vector<std::array<int, 4>> selectors(segments, std::array<int, 4>{{3, 3, 3, 3}});
    if (!adaptive) return selectors;
    for (std::size_t s = 1; s < segments; ++s) {
        for (int b = 0; b < 4; ++b) {
            double energy[4] = {0.0, 0.0, 0.0, 0.0};
            for (std::size_t i = s * BAND_SAMPLES; i < (s + 1) * BAND_SAMPLES; ++i) {
                const double l = left[static_cast<std::size_t>(b)][i];
                const double r = right[static_cast<std::size_t>(b)][i];
                energy[0] += 0.25 * l * l;
                energy[1] += 0.25 * r * r;
                energy[3] += 0.25 * (l - r) * (l - r);
            }
            const int previous = selectors[s - 1][static_cast<std::size_t>(b)];
            int best = previous;
            for (int candidate : {3, 0, 1})
                if (energy[candidate] < 0.5 * energy[best] && (best == previous || energy[candidate] < energy[best]))
                    best = candidate;
            selectors[s][static_cast<std::size_t>(b)] = best;
        }
    }
    return selectors;
}

// Turns the left and right band signals into the two units' signals, the
// inverse of the decoder's unmixing: x = (left + right) / 2 always; y from
// left = c0 x + c1 y, with the pair gliding over the first 8 samples of a
// segment whose selector changed, as the decoder's does.
void mix_for_matrix(BandSignals& left, BandSignals& right, const std::vector<std::array<int, 4>>& selectors) {
    for (std::size_t s = 0; s < selectors.size(); ++s) {
        for (int b = 0; b < 4; ++b) {
            const int now = selectors[s][static_cast<std::size_t>(b)];
            const int before = s > 0 ? selectors[s - 1][static_cast<std::size_t>(b)] : 3;
            for (int i = 0; i < BAND_SAMPLES; ++i) {
                const std::size_t at = s * BAND_SAMPLES + static_cast<std::size_t>(i);
                float& l = left[static_cast<std::size_t>(b)][at];
                float& r = right[static_cast<std::size_t>(b)][at];
                double c0 = matrix_pairs[now][0], c1 = matrix_pairs[now][1];
                if (before != now && i < 8) {
                    const double t = i * 0.125;
                    c0 = matrix_pairs[before][0] + (matrix_pairs[now][0] - matrix_pairs[before][0]) * t;
                    c1 = matrix_pairs[before][1] + (matrix_pairs[now][1] - matrix_pairs[before][1]) * t;
                }
                const double x = 0.5 * (static_cast<double>(l) + r);
                const double y = (l - c0 * x) / c1;
                l = static_cast<float>(x);
                r = static_cast<float>(y);
            }
        }
    }
}

// Takes the strongest spectral peaks out of a spectrum as tonal components
// (4 coefficients each, selector 7, fixed-length values), leaving the residual
// for the subbands: the decoder adds the components back onto the decoded
// residual, so both are quantised on their own scale.
Atrac3TonalData extract_tonal_components(float* spectrum, int max_components) {
    constexpr int width = 4;
    constexpr int selector = 7;
    Atrac3TonalData tonal;
    if (max_components <= 0) return tonal;
    std::vector<int> peaks;
    float strongest = 0.0f;
    for (int k = 0; k < 1024; ++k) strongest = std::max(strongest, std::fabs(spectrum[k]));
    if (strongest == 0.0f) return tonal;
    for (int k = 1; k < 1023; ++k) {
        const float m = std::fabs(spectrum[k]);
        if (m >= std::fabs(spectrum[k - 1]) && m > std::fabs(spectrum[k + 1]) && m > strongest / 128.0f) peaks.push_back(k);
    }
    std::stable_sort(peaks.begin(), peaks.end(),
                     [&](int a, int b) { return std::fabs(spectrum[a]) > std::fabs(spectrum[b]); });
    Atrac3TonalGroup group;
    group.coded_values = width;
    group.selector = selector;
    group.fixed_length = true;
    std::vector<bool> taken(1024, false);
    std::array<int, 16> per_quarter{};
    const float* sf = scale_factors();
    const float step = static_cast<float>(1.0 / quant_span[selector]);
    for (int k : peaks) {
        if (static_cast<int>(group.components.size()) >= max_components) break;
        const int position = std::clamp(k - 1, 0, 1024 - width);
        bool free = per_quarter[static_cast<std::size_t>(position / 64)] < 7;  // a quarter's count is 3 bits
        for (int j = 0; j < width; ++j) free = free && !taken[static_cast<std::size_t>(position + j)];
        if (!free) continue;
        ++per_quarter[static_cast<std::size_t>(position / 64)];
        float peak = 0.0f;
        for (int j = 0; j < width; ++j) peak = std::max(peak, std::fabs(spectrum[position + j]));
        int index = 0;
        while (index < 63 && sf[index] < peak) ++index;
        const float component_step = sf[index] * step;
        Atrac3TonalComponent component;
        component.position = position;
        component.scale_index = index;
        for (int j = 0; j < width; ++j) {
            float& x = spectrum[position + j];
            const int v = static_cast<int>(std::clamp<long>(std::lround(x / component_step), -max_level[selector], max_level[selector]));
            component.values.push_back(v);
            // What the decoder will add back, computed as it does.
            x -= static_cast<float>(v) * component_step;
            taken[static_cast<std::size_t>(position + j)] = true;
        }
        group.band_flags[static_cast<std::size_t>(position / 256)] = true;
        group.components.push_back(component);
    }
    if (!group.components.empty()) {
        tonal.mode = 1;
        tonal.groups.push_back(group);
    }
    return tonal;
}

// The decoder's level curve over one 256-sample band segment for a set of
// gain points: each point's level holds up to its location, then glides over
// 8 samples to the next point's level; after the last point it glides back to
// unity.
void level_curve(const Atrac3GainBand& gain, double* level) {
    int i = 0;
    const auto& points = gain.points;
    for (std::size_t j = 0; j < points.size(); ++j) {
        const int position = points[j].location_code * 8;
        const int code = points[j].level_code;
        const int next = j + 1 < points.size() ? points[j + 1].level_code : 4;
        double value = std::exp2(4 - code);
        const double step = std::exp2((code - next) / 8.0);
        for (; i < position; ++i) level[i] = value;
        for (; i < position + 8; ++i) {
            level[i] = value;
            value *= step;
        }
    }
    for (; i < BAND_SAMPLES; ++i) level[i] = 1.0;
}

// The first point's level, by which the decoder scales the new block's first half.
double first_level(const Atrac3GainBand& gain) {
    return gain.points.empty() ? 1.0 : std::exp2(4 - gain.points[0].level_code);
}

// Gain points for one band segment: where a 32-sample stretch is much louder
// than everything before it (in this segment and the end of the previous
// one), one point lowers the level of the quiet part, so that the encoder can
// raise it and the quantisation noise that spreads over the block is lowered
// with it when the decoder applies the level.
Atrac3GainBand detect_attack(const float* previous, const float* segment) {
    constexpr int stretch = 32;
    // The second half of the previous segment counts as "before".
    double before = 1e-12;
    double peak_before = 0.0;
    for (int k = 4; k < BAND_SAMPLES / stretch; ++k) {
        double e = 0.0;
        for (int i = stretch * k; i < stretch * (k + 1); ++i) {
            e += static_cast<double>(previous[i]) * previous[i];
            peak_before = std::max(peak_before, std::fabs(static_cast<double>(previous[i])));
        }
        before = std::max(before, e);
    }
    for (int k = 0; k < BAND_SAMPLES / stretch; ++k) {
        double e = 0.0, peak = 0.0;
        for (int i = stretch * k; i < stretch * (k + 1); ++i) {
            e += static_cast<double>(segment[i]) * segment[i];
            peak = std::max(peak, std::fabs(static_cast<double>(segment[i])));
        }
        // An attack at the very start of the segment would need a point in the previous one.
        if (k > 0 && e > 64.0 * before && e > 1e-6) {
            int g = std::clamp(static_cast<int>(std::floor(0.5 * std::log2(e / before))), 1, 6);
            // The raised quiet part must stay well inside the coefficients' range.
            while (g > 1 && peak_before * std::exp2(g) > 1.0) --g;
            Atrac3GainBand gain;
            gain.points.push_back({4 + g, 4 * k - 1});
            return gain;
        }
        before = std::max(before, e);
        peak_before = std::max(peak_before, peak);
    }
    return Atrac3GainBand();
}

}  // namespace

int atrac3_frame_factor_for(int channels, int block_align) {
    if (channels < 1 || channels > 2 || block_align <= 0) return 0;
    for (int unit : {192, 152, 96}) {
        const int step = channels * unit;
        if (block_align % step == 0 && block_align / step <= 0xFFFF) return block_align / step;
    }
    return 0;
}

void atrac3_qmf_analysis(const float* input, int count, float* low, float* high) {
    build_atrac_common_tables();
    const float* w = qmf48_taps;
    const long length = 2L * count;
    auto x = [&](long i) { return i >= 0 && i < length ? static_cast<double>(input[i]) : 0.0; };
    for (int k = 0; k < count; ++k) {
        // The transpose of the synthesis stage: the odd taps see the even
        // samples (the difference signal), the even taps the odd samples (the sum).
        double difference = 0.0;
        double sum = 0.0;
        for (int m = 0; m < 24; ++m) {
            const long at = 2L * (k + 23 - m);
            difference += static_cast<double>(w[2 * m + 1]) * x(at);
            sum += static_cast<double>(w[2 * m]) * x(at + 1);
        }
        // The synthesis taps carry a gain of 2; the analysis takes it back.
        low[k] = static_cast<float>(0.5 * (sum + difference));
        high[k] = static_cast<float>(0.5 * (sum - difference));
    }
}

void atrac3_forward_mdct(const float* samples, float* coefficients) {
    constexpr int M = 256;
    const double* window = analysis_window();
    double z[2 * M];
    for (int m = 0; m < 2 * M; ++m) z[m] = window[m] * samples[m];
    // Fold the 512 windowed samples onto 256 with the symmetries of the
    // transform's cosines; what remains is a type-IV cosine transform.
    double folded[M];
    for (int n = 0; n < M; ++n)
        folded[n] = -z[3 * M / 2 - 1 - n] + (n >= M / 2 ? z[n - M / 2] : -z[n + 3 * M / 2]);
    double out[M];
    dct4_256(folded, out);
    // The decoder's inverse transform carries -2^-15; the plain transform pair
    // with this window overlap-adds to 256 times the input.
    for (int k = 0; k < M; ++k) coefficients[k] = static_cast<float>(-128.0 * out[k]);
}

Atrac3StreamLayout atrac3_encoder_layout(const Atrac3EncoderSettings& settings) {
    if (settings.channels < 1 || settings.channels > 2)
        throw std::invalid_argument("ATRAC3 encoder: 1 or 2 channels");
    if (settings.joint_stereo && settings.channels != 2)
        throw std::invalid_argument("ATRAC3 encoder: joint stereo needs two channels");
    const int frame_factor = atrac3_frame_factor_for(settings.channels, settings.block_align);
    if (frame_factor == 0)
        throw std::invalid_argument("ATRAC3 encoder: block size must be channels x frame factor x 96, 152 or 192");
    Atrac3StreamLayout layout;
    layout.channels = settings.channels;
    layout.joint_stereo = settings.joint_stereo;
    layout.block_align = settings.block_align;
    layout.frame_factor = frame_factor;
    layout.sample_rate = settings.sample_rate;
    return layout;
}

std::vector<Atrac3BlockDesc> atrac3_encode_blocks(const Atrac3EncoderSettings& settings,
                                                  const std::vector<int16_t>& interleaved) {
    const Atrac3StreamLayout layout = atrac3_encoder_layout(settings);
    const int channels = layout.channels;
    if (interleaved.size() % static_cast<std::size_t>(channels) != 0)
        throw std::invalid_argument("ATRAC3 encoder: sample count not a multiple of the channel count");
    const std::size_t frames_in = interleaved.size() / static_cast<std::size_t>(channels);
    const std::size_t blocks = (frames_in + BLOCK_SAMPLES - 1) / BLOCK_SAMPLES + 1;
    const std::size_t padded = blocks * BLOCK_SAMPLES;

    // Per channel: the input behind one block of silence,
    // zero-padded to whole blocks. The analysis filters look ahead, so the
    // band signals have content just before the input starts; the silent
    // lead-in keeps that content so that the decoder's filter history at the
    // first input sample is what the synthesis needs.
    const std::size_t total = LEAD_IN + padded;
    std::vector<std::vector<float>> signal(static_cast<std::size_t>(channels), std::vector<float>(total, 0.0f));
    for (std::size_t t = 0; t < frames_in; ++t) {
        for (int c = 0; c < channels; ++c)
            signal[static_cast<std::size_t>(c)][LEAD_IN + t] =
                interleaved[t * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] / 32768.0f;
    }

    // Four band signals per channel: the analysis mirror of the decoder's tree.
    // The first split gives the lower and upper halves; the lower half splits
    // into bands 0 and 1, the upper half into band 3 (its low output) and band 2.
    const std::size_t band_length = total / 4;
    std::vector<std::vector<std::vector<float>>> bands(
        static_cast<std::size_t>(channels), std::vector<std::vector<float>>(4, std::vector<float>(band_length)));
    for (int c = 0; c < channels; ++c) {
        std::vector<float> lower(total / 2), upper(total / 2);
        auto& b = bands[static_cast<std::size_t>(c)];
        atrac3_qmf_analysis(signal[static_cast<std::size_t>(c)].data(), static_cast<int>(total / 2), lower.data(),
                            upper.data());
        atrac3_qmf_analysis(lower.data(), static_cast<int>(band_length), b[0].data(), b[1].data());
        atrac3_qmf_analysis(upper.data(), static_cast<int>(band_length), b[3].data(), b[2].data());
    }

    std::vector<Atrac3BlockDesc> frames(blocks);
    if (settings.joint_stereo) {
        // Left and right become the two units' band signals; the selector for
        // input block n travels in coded block n (it acts one block later,
        // when block n is output).
        const std::vector<std::array<int, 4>> selectors =
            choose_matrix_selectors(bands[0], bands[1], settings.adaptive_matrix);
        mix_for_matrix(bands[0], bands[1], selectors);
        for (std::size_t n = 0; n < blocks; ++n) frames[n].joint.matrix = selectors[n + 1];
    }

    // Gain points per channel, band and segment; segment s's points travel in
    // block s - 1, whose second half it is (the lead-in, segment 0, has none).
    const std::size_t segments = band_length / BAND_SAMPLES;
    std::vector<std::vector<std::vector<Atrac3GainBand>>> gain(
        static_cast<std::size_t>(channels),
        std::vector<std::vector<Atrac3GainBand>>(4, std::vector<Atrac3GainBand>(segments)));
    if (settings.gain_control) {
        for (int c = 0; c < channels; ++c)
            for (int b = 0; b < 4; ++b) {
                const auto& band = bands[static_cast<std::size_t>(c)][static_cast<std::size_t>(b)];
                for (std::size_t s = 1; s < segments; ++s)
                    gain[static_cast<std::size_t>(c)][static_cast<std::size_t>(b)][s] =
                        detect_attack(band.data() + (s - 1) * BAND_SAMPLES, band.data() + s * BAND_SAMPLES);
            }
    }

    const std::size_t block_bits = static_cast<std::size_t>(layout.block_align) * 8;
    std::vector<std::vector<float>> spectra(static_cast<std::size_t>(channels), std::vector<float>(1024));
    std::vector<UnitSide> sides(static_cast<std::size_t>(channels));
    for (std::size_t n = 0; n < blocks; ++n) {
        // Block n transforms the band samples of input blocks n - 1 and n (band
        // index 256 n on, after the lead-in): the decoder outputs the first
        // half overlapped with the previous block, so block n reproduces input
        // block n - 1.
        for (int c = 0; c < channels; ++c) {
            for (int b = 0; b < 4; ++b) {
                float segment[512];
                const auto& band = bands[static_cast<std::size_t>(c)][static_cast<std::size_t>(b)];
                const auto& points = gain[static_cast<std::size_t>(c)][static_cast<std::size_t>(b)];
                // The decoder multiplies the output by each segment's level
                // curve, and the new block's first half also by the first level
                // of this block's points; the transform input is divided by both.
                double first[256], second[256];
                level_curve(points[n], first);
                level_curve(points[n + 1], second);
                const double scale = first_level(points[n + 1]);
                for (int m = 0; m < 512; ++m) {
                    const std::size_t at = n * BAND_SAMPLES + static_cast<std::size_t>(m);
                    const double divisor = m < 256 ? first[m] * scale : second[m - 256];
                    segment[m] = at < band_length ? static_cast<float>(band[at] / divisor) : 0.0f;
                }
                sides[static_cast<std::size_t>(c)].gain[static_cast<std::size_t>(b)] = points[n + 1];
                float coefficients[256];
                atrac3_forward_mdct(segment, coefficients);
                float* out = spectra[static_cast<std::size_t>(c)].data() + BAND_SAMPLES * b;
                // Odd bands come out of the QMF split mirrored in frequency; the
                // decoder reverses their coefficients before transforming.
                for (int k = 0; k < 256; ++k) out[k] = (b & 1) ? coefficients[255 - k] : coefficients[k];
            }
        }
        // Tonal components: at most one per 256 bits of a unit's share, so
        // that small blocks keep most of their bits for the subbands.
        const std::vector<std::vector<float>> plain_spectra = spectra;
        const int max_components =
            settings.tonal_components ? std::min(8, static_cast<int>(block_bits / static_cast<std::size_t>(channels) / 256)) : 0;
        for (int c = 0; c < channels; ++c)
            sides[static_cast<std::size_t>(c)].tonal =
                extract_tonal_components(spectra[static_cast<std::size_t>(c)].data(), max_components);
        auto fit_block = [&]() {
            std::vector<const float*> inputs;
            for (auto& s : spectra) inputs.push_back(s.data());
            std::vector<UnitChoice> units;
            if (settings.joint_stereo) {
                units = allocate(inputs, sides, settings.codes, true, [&](const std::vector<UnitChoice>& u) {
                    const std::size_t front = (u[0].bits + 7) / 8;
                    const std::size_t back = (u[1].bits + 12 + 7) / 8;
                    return front + back <= static_cast<std::size_t>(layout.block_align);
                });
            } else {
                const std::size_t share = block_bits / static_cast<std::size_t>(channels);
                for (int c = 0; c < channels; ++c) {
                    std::vector<UnitChoice> one =
                        allocate({inputs[static_cast<std::size_t>(c)]}, {sides[static_cast<std::size_t>(c)]}, settings.codes,
                                 false, [&](const std::vector<UnitChoice>& u) { return u[0].bits <= share; });
                    units.push_back(std::move(one[0]));
                }
            }
            return units;
        };
        std::vector<UnitChoice> units;
        try {
            units = fit_block();
        } catch (const std::length_error&) {
            // The components alone did not fit: code the plain spectra instead.
            spectra = plain_spectra;
            for (UnitSide& side : sides) side.tonal = Atrac3TonalData();
            units = fit_block();
        }
        for (auto& u : units) frames[n].units.push_back(std::move(u.unit));
    }
    return frames;
}

std::vector<uint8_t> atrac3_encode_wave(const Atrac3EncoderSettings& settings, const std::vector<int16_t>& interleaved) {
    return atrac3_write_wave(atrac3_encoder_layout(settings), atrac3_encode_blocks(settings, interleaved));
}

namespace {

uint32_t le32(const std::vector<uint8_t>& b, std::size_t at) {
    return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
           static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
uint16_t le16(const std::vector<uint8_t>& b, std::size_t at) {
    return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}

}  // namespace

bool parse_pcm_wave(const std::vector<uint8_t>& image, PcmWave& wave, std::string& error) {
    if (image.size() < 12 || std::string(image.begin(), image.begin() + 4) != "RIFF" ||
        std::string(image.begin() + 8, image.begin() + 12) != "WAVE") {
        error = "not a RIFF WAVE file";
        return false;
    }
    bool have_format = false;
    std::size_t at = 12;
    while (at + 8 <= image.size()) {
        const std::string id(image.begin() + static_cast<long>(at), image.begin() + static_cast<long>(at) + 4);
        const uint32_t size = le32(image, at + 4);
        const std::size_t body = at + 8;
        const std::size_t available = image.size() - body;
        if (id == "fmt ") {
            if (size < 16 || size > available) {
                error = "bad fmt chunk";
                return false;
            }
            uint16_t tag = le16(image, body);
            const uint16_t bits = le16(image, body + 14);
            if (tag == 0xFFFE && size >= 40) tag = le16(image, body + 24);  // extensible: the sub-format's tag
            wave.channels = le16(image, body + 2);
            wave.sample_rate = le32(image, body + 4);
            if (tag != 1 || bits != 16) {
                error = "only 16-bit integer PCM is accepted";
                return false;
            }
            if (wave.channels < 1 || wave.channels > 2) {
                error = "only mono and stereo are accepted";
                return false;
            }
            have_format = true;
        } else if (id == "data") {
            if (!have_format) {
                error = "data chunk before fmt chunk";
                return false;
            }
            // A truncated data chunk (common for streamed files) keeps what is there.
            const std::size_t bytes = std::min<std::size_t>(size, available);
            const std::size_t frame_bytes = 2 * static_cast<std::size_t>(wave.channels);
            const std::size_t count = bytes / frame_bytes * static_cast<std::size_t>(wave.channels);
            wave.samples.resize(count);
            for (std::size_t k = 0; k < count; ++k) wave.samples[k] = static_cast<int16_t>(le16(image, body + 2 * k));
            return true;
        }
        if (size > available) break;
        at = body + size + (size & 1);
    }
    error = have_format ? "no data chunk" : "no fmt chunk";
    return false;
}

}  // namespace at3dec
