// Synthesis: joint-stereo unmixing and weighting, the windowed band
// transform, and whole blocks checked against a direct double-precision
// model (O(N^2) inverse MDCT, window from its formula, overlap-add, gain
// curve and the three-stage QMF tree).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "atrac3/atrac3_decoder.h"
#include "atrac3/atrac3_tables.h"
#include "dsp/atrac_common_tables.h"
#include "tests/atrac3/test_support.h"
#include "dsp/kernels.h"

using namespace at3dec;

namespace {

using namespace atrac3_test;

const double kPi = std::acos(-1.0);

// --- Joint-stereo weighting and matrixing ---------------------------------------

TEST(Atrac3Weighting, WeightPairsFollowTheirTable) {
    const float expected[8][2] = {{0.0f, 1.4142135f},         {0.14285715f, 1.4069797f}, {0.2857143f, 1.3850514f},
                                  {0.42857143f, 1.3477116f},  {0.5714286f, 1.2936264f},  {0.71428573f, 1.220572f},
                                  {0.85714287f, 1.1248583f},  {1.0f, 1.0f}};
    for (int i = 0; i < 8; ++i) {
        const Atrac3WeightPair plain = atrac3_weight_pair(i, 0);
        const Atrac3WeightPair swapped = atrac3_weight_pair(i, 1);
        EXPECT_EQ(plain.w0, expected[i][0]) << i;
        EXPECT_EQ(plain.w1, expected[i][1]) << i;
        EXPECT_EQ(swapped.w0, i == 7 ? 1.0f : expected[i][1]) << i;
        EXPECT_EQ(swapped.w1, i == 7 ? 1.0f : expected[i][0]) << i;
    }
}

struct Pair {
    std::vector<float> su1 = std::vector<float>(1024);
    std::vector<float> su2 = std::vector<float>(1024);
    std::vector<float> x, y;
    Pair() {
        for (int n = 0; n < 1024; ++n) {
            su1[n] = static_cast<float>(std::sin(n * 0.37) * 0.5 + 0.01 * (n % 7));
            su2[n] = static_cast<float>(std::cos(n * 0.11) * 0.25 - 0.02 * (n % 5));
        }
        x = su1;
        y = su2;
    }
};

// Three in every band for both the old and new selectors gives plain sum and difference, with no
// blend samples. The check is exact because each output is a single float add or subtract.
TEST(Atrac3Unmix, SteadySelectorThreeIsSumAndDifference) {
    Pair p;
    const int32_t three[4] = {3, 3, 3, 3};
    // The selector arrays are per band: the first holds the previous selectors and the second the
    // ones to move to. Both buffers are rewritten in place.
    atrac3_unmix_bands(default_dsp_kernels(), p.su1.data(), p.su2.data(), three, three);
    for (int n = 0; n < 1024; ++n) {
        ASSERT_EQ(p.su1[n], p.x[n] + p.y[n]) << n;
        ASSERT_EQ(p.su2[n], p.x[n] - p.y[n]) << n;
    }
}

// Covers steady, two-to-three, one-to-zero and zero-to-one selector changes. The expected values
// come from the double-precision formula below.
TEST(Atrac3Unmix, TransitionsBlendFromTheOldMatrixToTheNew) {
    // Band 0: 3 -> 3 steady; band 1: 3 -> 2; band 2: 1 -> 0; band 3: 0 -> 1.
    const int32_t old_sel[4] = {3, 3, 1, 0};
    const int32_t new_sel[4] = {3, 2, 0, 1};
    Pair p;
    atrac3_unmix_bands(default_dsp_kernels(), p.su1.data(), p.su2.data(), old_sel, new_sel);
    // Pair (c0, c1) per selector: during a blend su1 = c1*y + c0*x and su2 = 2x - su1. For
    // selector 3 this gives x+y and x-y, for 0 it gives 2y and 2x-2y, and for 1 it gives 2x+2y and
    // -2y, matching the steady branches.
    const double coeffs[4][2] = {{0, 2}, {2, 2}, {0, 0}, {1, 1}};
    for (int b = 0; b < 4; ++b) {
        for (int i = 0; i < 256; ++i) {
            const int n = 256 * b + i;
            const double x = p.x[n], y = p.y[n];
            double e1, e2;
            // Only the first 8 samples of a band whose selector changed are blended, with t = i/8.
            // So t never reaches 1, and sample 0 is exactly the old mix.
            if (old_sel[b] != new_sel[b] && i < 8) {
                const double t = i / 8.0;
                const double c0 = coeffs[old_sel[b]][0] + (coeffs[new_sel[b]][0] - coeffs[old_sel[b]][0]) * t;
                const double c1 = coeffs[old_sel[b]][1] + (coeffs[new_sel[b]][1] - coeffs[old_sel[b]][1]) * t;
                e1 = c1 * y + c0 * x;
                e2 = 2 * x - e1;
            } else if (new_sel[b] == 0) {
                e1 = 2 * y;
                e2 = 2 * (x - y);
            } else if (new_sel[b] == 1) {
                e1 = 2 * (x + y);
                e2 = -2 * y;
            } else {
                e1 = x + y;
                e2 = x - y;
            }
            ASSERT_NEAR(p.su1[n], e1, 1e-6) << "band " << b << " sample " << i;
            ASSERT_NEAR(p.su2[n], e2, 1e-6) << "band " << b << " sample " << i;
        }
    }
    // Selector 2 blends towards (0, 0): the first transition sample is the old mix,
    // the later ones shrink su1 towards 0 and move su2 towards 2x.
    EXPECT_EQ(p.su1[256], p.x[256] + p.y[256]);
    // Band 1, sample 7: t = 0.875, so c0 = c1 = 1 + (0 - 1) * 0.875 = 0.125, and su1 = 0.125 * (x
    // + y).
    EXPECT_NEAR(p.su1[263], 0.125 * (p.x[263] + p.y[263]), 1e-6);
    // su2 follows as 2x minus that su1.
    EXPECT_NEAR(p.su2[263], 2.0 * p.x[263] - 0.125 * (p.x[263] + p.y[263]), 1e-6);
}

// Each pair is {swap flag, weight index}. Index 7 maps to (1, 1) and index 0 to (0, 1.4142135), so
// bands 1 to 3 fade su1 out and raise su2 over 8 samples.
TEST(Atrac3Weighting, FadesBandsOneToThreeAndLeavesBandZero) {
    Pair p;
    const int32_t old_pair[2] = {0, 7};
    const int32_t new_pair[2] = {0, 0};
    atrac3_weight_bands(p.su1.data(), p.su2.data(), old_pair, new_pair);
    // Band 0 is never weighted, so it must come back bit for bit.
    for (int n = 0; n < 256; ++n) {
        ASSERT_EQ(p.su1[n], p.x[n]);
        ASSERT_EQ(p.su2[n], p.y[n]);
    }
    for (int b = 1; b < 4; ++b)
        for (int i = 0; i < 256; ++i) {
            const int n = 256 * b + i;
            // Same 8-sample ramp as the unmixing, with the new weights holding from sample 8 on.
            const double t = i < 8 ? i / 8.0 : 1.0;
            ASSERT_NEAR(p.su1[n], p.x[n] * (1.0 - t), 1e-7) << n;
            ASSERT_NEAR(p.su2[n], p.y[n] * (1.0 + t * (1.4142135 - 1.0)), 1e-6) << n;
        }
    // Both at index 7: nothing changes.
    Pair q;
    // At index 7 the swapped pair equals the plain one, so swap 1 changes nothing either.
    const int32_t unit_pair[2] = {1, 7};
    atrac3_weight_bands(q.su1.data(), q.su2.data(), unit_pair, unit_pair);
    EXPECT_EQ(q.su1, q.x);
    EXPECT_EQ(q.su2, q.y);
}

// --- Double-precision model of one channel -------------------------------------

double model_window(int i) {
    // The window is symmetric: the second half reads the first half mirrored, so sample 511 uses k
    // = 0.
    const int k = i < 256 ? i : 511 - i;
    const double a = std::sin(((k + 0.5) / 256 - 0.5) * kPi) + 1.0;
    // b is a evaluated at the position mirrored within the half (255 - k). So k and 255 - k share
    // one denominator.
    const double b = std::sin(((255 - k + 0.5) / 256 - 0.5) * kPi) + 1.0;
    return a / (0.5 * (a * a + b * b));
}

// y[m] = -2^-15 * sum x[k] cos(2 pi / 512 (m + 1/2 + 128)(k + 1/2)), windowed.
std::vector<double> model_band_transform(const std::vector<double>& coefs) {
    // 256 coefficients expand to 512 windowed samples: the first half is added to the previous
    // overlap and the second half becomes the next overlap.
    std::vector<double> y(512);
    for (int m = 0; m < 512; ++m) {
        double sum = 0;
        for (int k = 0; k < 256; ++k) sum += coefs[k] * std::cos(2 * kPi / 512 * (m + 0.5 + 128) * (k + 0.5));
        // The -1/32768 scale and the window come straight from the formula above.
        y[m] = -sum / 32768.0 * model_window(m);
    }
    return y;
}

// Two-band synthesis filter in double precision. The 46-sample history carries the tail of each
// call into the next one, so consecutive blocks filter as one stream.
struct ModelQmf {
    std::vector<double> delay = std::vector<double>(46, 0.0);
    std::vector<double> run(const std::vector<double>& low, const std::vector<double>& high) {
        const std::size_t count = low.size();
        // The buffer s holds 46 old samples followed by 2*count new ones. The input is interleaved
        // as sum and difference of the two bands.
        std::vector<double> s(delay);
        for (std::size_t n = 0; n < count; ++n) {
            s.push_back(low[n] + high[n]);
            s.push_back(low[n] - high[n]);
        }
        std::vector<double> out(2 * count);
        for (std::size_t n = 0; n < count; ++n) {
            double even = 0, odd = 0;
            for (int m = 0; m < 24; ++m) {
                // Output pair n reads s[2n .. 2n+47], 48 samples. The last pair ends at
                // 2(count-1)+47 = 2count+45, which is exactly the final index of s.
                even += qmf48_taps[2 * m] * s[2 * n + 2 * m];
                odd += qmf48_taps[2 * m + 1] * s[2 * n + 2 * m + 1];
            }
            // The odd-tap sum goes to the even output slot, and the even-tap sum to the odd one.
            out[2 * n] = odd;
            out[2 * n + 1] = even;
        }
        // Keep the last 46 interleaved samples for the next call.
        delay.assign(s.end() - 46, s.end());
        return out;
    }
};

// One channel of the decoder modelled in double precision. Per band it keeps the previous block's
// second half and a gain curve from the previous block's points, and three filter stages fold four
// 256-sample bands into 1024 samples.
struct ModelChannel {
    std::vector<std::vector<double>> overlap = std::vector<std::vector<double>>(4, std::vector<double>(256, 0.0));
    ModelQmf qmf[3];
    // Gain of each sample of a band from the previous block's points (no points: 1).
    std::vector<std::vector<double>> gain_curve = std::vector<std::vector<double>>(4, std::vector<double>(256, 1.0));

    // Points must come in ascending location. A point at or before the position already filled
    // only adds its 8-sample ramp when i is still below pos + 8.
    void set_points(int band, const std::vector<Atrac3GainPoint>& points) {
        std::vector<double>& g = gain_curve[band];
        std::fill(g.begin(), g.end(), 1.0);
        int i = 0;
        for (std::size_t j = 0; j < points.size(); ++j) {
            // Worked example for level 1 at location 4: samples 0 to 31 get 2^3 = 8. Samples 32 to
            // 39 then shrink by 2^(-3/8) per step, and the rest stays 1.
            const int pos = points[j].location_code * 8;
            const int code = points[j].level_code;
            // After the last point the ramp aims at code 4, that is level 1, which matches the
            // untouched tail of the curve.
            const int next = j + 1 < points.size() ? points[j + 1].level_code : 4;
            double level = std::pow(2.0, 4 - code);
            for (; i < pos; ++i) g[i] = level;
            for (; i < pos + 8; ++i) {
                g[i] = level;
                // Each step multiplies by an eighth of the log2 change, so after 8 samples the
                // level equals 2^(4 - next).
                level *= std::pow(2.0, (code - next) / 8.0);
            }
        }
    }

    // spectrum: 1024 dequantised coefficients; points: this block's gain data per band.
    std::vector<double> decode(const std::vector<double>& spectrum, const std::array<Atrac3GainBand, 4>& gain) {
        std::vector<std::vector<double>> bands(4, std::vector<double>(256));
        for (int b = 0; b < 4; ++b) {
            std::vector<double> coefs(spectrum.begin() + 256 * b, spectrum.begin() + 256 * b + 256);
            // Odd bands take their coefficients in reverse order.
            if (b & 1) std::reverse(coefs.begin(), coefs.end());
            const std::vector<double> y = model_band_transform(coefs);
            const std::vector<Atrac3GainPoint>& points = gain[static_cast<std::size_t>(b)].points;
            // With no points the scale is 1. With a first point of level code 1 it is 2^3 = 8.
            const double scale = points.empty() ? 1.0 : std::pow(2.0, 4 - points[0].level_code);
            for (int i = 0; i < 256; ++i) bands[b][i] = (y[i] * scale + overlap[b][i]) * gain_curve[b][i];
            for (int i = 0; i < 256; ++i) overlap[b][i] = y[256 + i];
            set_points(b, points);
        }
        const std::vector<double> lower = qmf[0].run(bands[0], bands[1]);
        // The upper pair is fed band 3 first and band 2 second, the reverse of the lower pair.
        const std::vector<double> upper = qmf[1].run(bands[3], bands[2]);
        return qmf[2].run(lower, upper);
    }
};

// Rebuilds the 1024 coefficients the decoder should see from a test sound unit. Subbands past the
// coded count stay zero.
std::vector<double> dequantised(const Atrac3SoundUnitDesc& unit) {
    std::vector<double> spectrum(1024, 0.0);
    int first = 0;
    for (std::size_t i = 0; i < unit.spectrum.subbands.size(); ++i) {
        const Atrac3Subband& s = unit.spectrum.subbands[i];
        // The step is formed in float, then each product is widened to double. Example: scale
        // index 36 gives 2^((36 - 15) / 3) = 2^7 = 128 times the table entry.
        const float step = static_cast<float>(std::pow(2.0, (s.scale_index - 15) / 3.0)) *
                           atrac3_inverse_quant_step[s.selector];
        // A selector-0 subband leaves zeros, but its width still advances first.
        if (s.selector != 0)
            for (std::size_t k = 0; k < s.values.size(); ++k)
                spectrum[first + k] = static_cast<double>(static_cast<float>(s.values[k]) * step);
        first += subband_width(static_cast<int>(i));
    }
    return spectrum;
}

// Compares against a tolerance relative to the model's peak magnitude rather than an absolute one.
// It reports the sample with the largest difference.
void expect_close(const float* actual, const std::vector<double>& expected, const char* what) {
    double peak = 0, worst = 0;
    int worst_at = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        peak = std::max(peak, std::fabs(expected[i]));
        const double d = std::fabs(actual[i] - expected[i]);
        if (d > worst) {
            worst = d;
            worst_at = static_cast<int>(i);
        }
    }
    // Without this floor, an all-zero decoder output would pass against a near-silent model.
    ASSERT_GT(peak, 1e-4) << what << ": the model output is too quiet to tell anything";
    EXPECT_LT(worst, 2e-5 * peak) << what << ": sample " << worst_at << " is " << actual[worst_at] << ", model "
                                  << expected[static_cast<std::size_t>(worst_at)];
}

TEST(Atrac3Synthesis, BandTransformMatchesADirectInverseMdct) {
    Atrac3Decoder* decoder = create(1, 192);
    ASSERT_NE(decoder, nullptr);
    for (int odd = 0; odd <= 1; ++odd) {
        float coefs[256];
        std::vector<double> model_coefs(256);
        for (int k = 0; k < 256; ++k) {
            // The first 40 coefficients are 30 times larger, which gives a wide dynamic range
            // within the band.
            coefs[k] = static_cast<float>(std::sin(k * 0.7 + odd) * (k < 40 ? 3000.0 : 100.0));
            model_coefs[k] = coefs[k];
        }
        // The decoder gets the coefficients unreversed with the odd flag, while the model reverses
        // them itself, as its channel decode does for odd bands.
        if (odd) std::reverse(model_coefs.begin(), model_coefs.end());
        alignas(32) float out[512];
        atrac3_band_imdct(default_dsp_kernels(), decoder->mdct, coefs, odd, out);
        expect_close(out, model_band_transform(model_coefs), odd ? "odd band" : "even band");
    }
    atrac3_destroy(decoder);
}

// Units with energy in every band, so band order, mirroring and the QMF tree all show.
Atrac3SoundUnitDesc full_unit(int seed) {
    Atrac3SoundUnitDesc unit = patterned_unit(32, 7, 36, seed);
    // Every third subband switches to selector 5, whose field is 4 bits wide. Clamping to [-8, 7]
    // keeps its values representable.
    for (int i = 0; i < 32; i += 3) unit.spectrum.subbands[static_cast<std::size_t>(i)].selector = 5;
    for (int i = 0; i < 32; i += 3) {
        auto& values = unit.spectrum.subbands[static_cast<std::size_t>(i)].values;
        for (int& v : values) v = std::max(-8, std::min(7, v));
    }
    // An uncoded subband in the middle checks that later coefficients still land at the right
    // offset.
    unit.spectrum.subbands[20].selector = 0;
    return unit;
}

TEST(Atrac3Synthesis, MonoBlocksMatchTheDoublePrecisionModel) {
    // Room for 1024 six-bit values: frame factor 8 with 192-byte units.
    Atrac3Decoder* decoder = create(1, 1536, false, 8);
    ASSERT_NE(decoder, nullptr);
    const int block_align = decoder->block_align;
    // The model keeps overlap, gain curve and filter history across the three blocks, just as the
    // decoder does.
    ModelChannel model;
    Output out;
    for (int block = 0; block < 3; ++block) {
        Atrac3SoundUnitDesc unit = full_unit(block * 11);
        // Block 1 carries gain points that shape block 2's output.
        if (block == 1) {
            // Band 0 gets a single point at the last location (pos 248), and band 1 gets three
            // points in ascending location. Their effect shows only in block 2's output.
            unit.gain[0].points = {{3, 31}};
            unit.gain[1].points = {{6, 2}, {2, 9}, {5, 20}};
            unit.gain[3].points = {{4, 0}};
        }
        if (block == 2) unit.gain[2].points = {{1, 4}};  // scales the new half by 8
        const std::vector<uint8_t> bytes = stereo_block({unit}, block_align);
        int samples = 0;
        ASSERT_EQ(atrac3_decode_block(decoder, out.pointers, samples, bytes.data(), block_align), block_align);
        ASSERT_EQ(samples, 1024);
        // The same unit description drives the model, so both sides dequantise identical values.
        const std::vector<double> expected = model.decode(dequantised(unit), unit.gain);
        expect_close(out.left.data(), expected, "mono block");
    }
    atrac3_destroy(decoder);
}

TEST(Atrac3Synthesis, StereoModeDecodesEachSliceAsItsOwnChannel) {
    // With two channels each unit is written into its own 192-byte half of the 384-byte block.
    Atrac3Decoder* decoder = create(2, 384);
    ASSERT_NE(decoder, nullptr);
    ModelChannel left, right;
    Output out;
    for (int block = 0; block < 2; ++block) {
        Atrac3SoundUnitDesc a = patterned_unit(18, 4, 40, block);
        Atrac3SoundUnitDesc b = patterned_unit(9, 6, 33, block + 5);
        // With last coded band 0, only band 0's gain count is written for the left unit. The right
        // unit carries gain for bands 0 and 1, including one point in band 1.
        a.last_coded_band = 0;
        b.last_coded_band = 1;
        b.gain[1].points = {{2, 7}};
        const std::vector<uint8_t> bytes = stereo_block({a, b}, 384);
        int samples = 0;
        ASSERT_EQ(atrac3_decode_block(decoder, out.pointers, samples, bytes.data(), 384), 384);
        expect_close(out.left.data(), left.decode(dequantised(a), a.gain), "left");
        expect_close(out.right.data(), right.decode(dequantised(b), b.gain), "right");
    }
    atrac3_destroy(decoder);
}

// Matrixing and weighting of two band-signal buffers, in double precision.
void model_mix(std::vector<double>& su1, std::vector<double>& su2, const int (&old_sel)[4], const int (&new_sel)[4],
               double p0, double p1, double q0, double q1) {
    const double coeffs[4][2] = {{0, 2}, {2, 2}, {0, 0}, {1, 1}};
    for (int b = 0; b < 4; ++b)
        for (int i = 0; i < 256; ++i) {
            const int n = 256 * b + i;
            const double x = su1[n], y = su2[n];
            if (old_sel[b] != new_sel[b] && i < 8) {
                const double t = i / 8.0;
                const double c0 = coeffs[old_sel[b]][0] + (coeffs[new_sel[b]][0] - coeffs[old_sel[b]][0]) * t;
                const double c1 = coeffs[old_sel[b]][1] + (coeffs[new_sel[b]][1] - coeffs[old_sel[b]][1]) * t;
                su1[n] = c1 * y + c0 * x;
                su2[n] = 2 * x - su1[n];
            } else if (new_sel[b] == 0) {
                su1[n] = 2 * y;
                su2[n] = 2 * (x - y);
            } else if (new_sel[b] == 1) {
                su1[n] = 2 * (x + y);
                su2[n] = -2 * y;
            } else {
                su1[n] = x + y;
                su2[n] = x - y;
            }
            // Band 0 is matrixed but never weighted.
            if (b > 0) {
                const double t = i < 8 ? i / 8.0 : 1.0;
                su1[n] *= p0 + t * (q0 - p0);
                su2[n] *= p1 + t * (q1 - p1);
            }
        }
}

// The model channel's band signals before its QMF tree.
struct ModelBands : ModelChannel {
    std::vector<double> bands(const std::vector<double>& spectrum) {
        std::vector<double> out(1024);
        for (int b = 0; b < 4; ++b) {
            std::vector<double> coefs(spectrum.begin() + 256 * b, spectrum.begin() + 256 * b + 256);
            if (b & 1) std::reverse(coefs.begin(), coefs.end());
            const std::vector<double> y = model_band_transform(coefs);
            // No gain is applied here. The units mixed in the joint test are built from
            // patterned_unit and carry no gain points.
            for (int i = 0; i < 256; ++i) out[256 * b + i] = y[i] + overlap[b][i];
            for (int i = 0; i < 256; ++i) overlap[b][i] = y[256 + i];
        }
        return out;
    }
    std::vector<double> tree(const std::vector<double>& p) {
        // Same band order as the channel decode: bands 0 and 1 form the lower pair, and bands 3
        // then 2 form the upper pair.
        const std::vector<double> lower = qmf[0].run({p.begin(), p.begin() + 256}, {p.begin() + 256, p.begin() + 512});
        const std::vector<double> upper =
            qmf[1].run({p.begin() + 768, p.begin() + 1024}, {p.begin() + 512, p.begin() + 768});
        return qmf[2].run(lower, upper);
    }
};

TEST(Atrac3Synthesis, JointStereoMixesWithTheParametersOfThePreviousBlock) {
    // Block 0 is mixed with the initial histories (sum and difference, no
    // weighting); block 1 with the parameters read in block 0 (blending from
    // the initial ones); block 2 with those of block 1 (steady).
    Atrac3Decoder* joint = create(2, 384, true);
    ASSERT_NE(joint, nullptr);
    ModelBands left, right;
    Output out;
    const int initial[4] = {3, 3, 3, 3};
    // Each row is the matrix selectors written into that block. The decoder applies them one block
    // later and blends from the row before.
    const int matrix[3][4] = {{1, 0, 2, 3}, {0, 1, 3, 2}, {3, 3, 3, 3}};
    const int weight[3] = {3, 6, 7};
    const int swap[3] = {1, 0, 0};
    for (int block = 0; block < 3; ++block) {
        const Atrac3SoundUnitDesc a = patterned_unit(14, 5, 38, block);
        const Atrac3SoundUnitDesc b = patterned_unit(6, 3, 35, block + 2);
        const std::vector<uint8_t> bytes =
            joint_block(a, b, swap[block], weight[block], matrix[block], 384, block == 1 ? 5 : 0);
        int samples = 0;
        ASSERT_EQ(atrac3_decode_block(joint, out.pointers, samples, bytes.data(), 384), 384);
        std::vector<double> su1 = left.bands(dequantised(a));
        std::vector<double> su2 = right.bands(dequantised(b));
        // Blend source is the matrix from two blocks back, or the initial selectors for the first
        // two blocks.
        const int(&old_sel)[4] = block < 2 ? initial : matrix[block - 2];
        const int(&new_sel)[4] = block < 1 ? initial : matrix[block - 1];
        // The weight pair likewise blends from two blocks back to one block back, starting from
        // (1, 1).
        const Atrac3WeightPair p = block < 2 ? Atrac3WeightPair{1, 1} : atrac3_weight_pair(weight[block - 2], swap[block - 2]);
        const Atrac3WeightPair q = block < 1 ? Atrac3WeightPair{1, 1} : atrac3_weight_pair(weight[block - 1], swap[block - 1]);
        model_mix(su1, su2, old_sel, new_sel, p.w0, p.w1, q.w0, q.w1);
        expect_close(out.left.data(), left.tree(su1), "joint left");
        expect_close(out.right.data(), right.tree(su2), "joint right");
        // The parameters read now wait in the newest history row.
        for (int band = 0; band < 4; ++band) EXPECT_EQ(joint->matrix_history[2][band], matrix[block][band]);
        EXPECT_EQ(joint->weighting_history[2][0], swap[block]);
        EXPECT_EQ(joint->weighting_history[2][1], weight[block]);
    }
    atrac3_destroy(joint);
}

}  // namespace
