// Round trips through our encoder and the decoder: generated signals are
// encoded, decoded through the decoder's entry points and compared with the
// input, allowing for the encoder's fixed delay. The floors sit a few dB under
// what a correct chain reaches; a wrong window, sign, band order, band
// mirroring, QMF orientation or stereo matrix drops far below them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "atrac3/atrac3_decoder.h"
#include "dsp/atrac_common_tables.h"
#include "dsp/qmf_synthesis.h"
#include "tools/atrac3/atrac3_encoder.h"
#include "tools/atrac3/atrac3_stream_decode.h"
#include "dsp/kernels.h"

using namespace at3dec;

namespace {

constexpr double PI = 3.14159265358979323846;

struct Tone {
    double frequency;
    double amplitude;  // of full scale
};

// Interleaved 16-bit PCM at 44.1 kHz: channel c is the sum of its tones.
std::vector<int16_t> tones(const std::vector<std::vector<Tone>>& channels, int frames) {
    std::vector<int16_t> pcm;
    pcm.reserve(static_cast<std::size_t>(frames) * channels.size());
    for (int t = 0; t < frames; ++t) {
        for (const auto& list : channels) {
            double v = 0.0;
            for (const Tone& tone : list) v += tone.amplitude * std::sin(2.0 * PI * tone.frequency * t / 44100.0);
            pcm.push_back(static_cast<int16_t>(std::lround(v * 32767.0)));
        }
    }
    return pcm;
}

double snr_db(double signal, double noise) { return 10.0 * std::log10(signal / noise); }

// SNR of decoded channel c against input channel c, over the whole input.
double channel_snr_db(const std::vector<int16_t>& pcm, int channels, int c, const std::vector<float>& decoded) {
    const std::size_t frames = pcm.size() / static_cast<std::size_t>(channels);
    double signal = 0.0, noise = 0.0;
    for (std::size_t t = 0; t < frames; ++t) {
        const double x = pcm[t * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] / 32768.0;
        const double y = decoded.at(t + ATRAC3_ENCODER_DELAY);
        signal += x * x;
        noise += (x - y) * (x - y);
    }
    return snr_db(signal, noise);
}

std::vector<double> round_trip(const Atrac3EncoderSettings& settings, const std::vector<int16_t>& pcm) {
    const std::vector<Atrac3BlockDesc> frames = atrac3_encode_blocks(settings, pcm);
    const Atrac3DecodedStream decoded = atrac3_decode_described_blocks(atrac3_encoder_layout(settings), frames);
    EXPECT_TRUE(decoded.created);
    EXPECT_EQ(decoded.failed_blocks, 0);
    std::vector<double> result;
    if (!decoded.created) return std::vector<double>(static_cast<std::size_t>(settings.channels), -100.0);
    for (int c = 0; c < settings.channels; ++c)
        result.push_back(channel_snr_db(pcm, settings.channels, c, decoded.channels.at(static_cast<std::size_t>(c))));
    return result;
}

// Left: 1 kHz and 7 kHz (bands 0 and 1); right: 3 kHz and 13 kHz (bands 0 and 2).
std::vector<int16_t> two_tone_stereo(int frames) {
    return tones({{{1000.0, 0.4}, {7000.0, 0.2}}, {{3000.0, 0.3}, {13000.0, 0.2}}}, frames);
}

struct RoundTripCase {
    std::string name;
    int channels;
    bool joint_stereo;
    int block_align;
    Atrac3CodeChoice codes;
    double floor_db;
    bool adaptive_matrix = true;
    bool tonal_components = true;
};

class Atrac3RoundTrip : public testing::TestWithParam<RoundTripCase> {};

TEST_P(Atrac3RoundTrip, DecodesBackAboveItsFloor) {
    const RoundTripCase& c = GetParam();
    Atrac3EncoderSettings settings;
    settings.channels = c.channels;
    settings.joint_stereo = c.joint_stereo;
    settings.block_align = c.block_align;
    settings.codes = c.codes;
    settings.adaptive_matrix = c.adaptive_matrix;
    settings.tonal_components = c.tonal_components;
    // Mono: one tone per QMF band, so that every band's path (order, mirroring) counts.
    const std::vector<int16_t> pcm =
        c.channels == 1 ? tones({{{1000.0, 0.2}, {7000.0, 0.2}, {13000.0, 0.2}, {19000.0, 0.2}}}, 11025)
                        : two_tone_stereo(11025);
    for (double snr : round_trip(settings, pcm)) EXPECT_GT(snr, c.floor_db);
}

INSTANTIATE_TEST_SUITE_P(
    EveryModeAndUnitSize, Atrac3RoundTrip,
    testing::Values(RoundTripCase{"mono_96_prefix", 1, false, 96, Atrac3CodeChoice::prefix_codes, 25.0},
                    RoundTripCase{"mono_152_fixed", 1, false, 152, Atrac3CodeChoice::fixed_length, 25.0},
                    RoundTripCase{"mono_192", 1, false, 192, Atrac3CodeChoice::automatic, 30.0},
                    RoundTripCase{"mono_384_frame_factor_2", 1, false, 384, Atrac3CodeChoice::automatic, 39.0},
                    RoundTripCase{"stereo_192_prefix", 2, false, 192, Atrac3CodeChoice::prefix_codes, 30.0},
                    RoundTripCase{"stereo_304_fixed", 2, false, 304, Atrac3CodeChoice::fixed_length, 33.0},
                    RoundTripCase{"stereo_384", 2, false, 384, Atrac3CodeChoice::automatic, 35.0},
                    RoundTripCase{"stereo_384_no_tonal", 2, false, 384, Atrac3CodeChoice::automatic, 27.0, true, false},
                    RoundTripCase{"joint_192_prefix", 2, true, 192, Atrac3CodeChoice::prefix_codes, 26.0},
                    RoundTripCase{"joint_304_fixed", 2, true, 304, Atrac3CodeChoice::fixed_length, 29.0},
                    RoundTripCase{"joint_384", 2, true, 384, Atrac3CodeChoice::automatic, 32.0},
                    RoundTripCase{"joint_384_sum_difference", 2, true, 384, Atrac3CodeChoice::automatic, 33.0, false},
                    RoundTripCase{"joint_384_no_tonal", 2, true, 384, Atrac3CodeChoice::automatic, 27.0, true, false}),
    [](const testing::TestParamInfo<RoundTripCase>& info) { return info.param.name; });

// The three signals of the acceptance figures, over one second each.
TEST(Atrac3RoundTripFigures, SineAndTwoToneStereoInBothModes) {
    Atrac3EncoderSettings mono;
    mono.channels = 1;
    mono.block_align = 192;
    const std::vector<double> sine = round_trip(mono, tones({{{1000.0, 0.5}}}, 44100));
    EXPECT_GT(sine[0], 50.0);

    Atrac3EncoderSettings stereo;
    const std::vector<int16_t> pcm = two_tone_stereo(44100);
    for (double snr : round_trip(stereo, pcm)) EXPECT_GT(snr, 36.0);
    stereo.joint_stereo = true;
    for (double snr : round_trip(stereo, pcm)) EXPECT_GT(snr, 36.0);
}

// Joint stereo must keep the channels apart: a tone only in the left channel
// stays out of the right one.
TEST(Atrac3RoundTripFigures, JointStereoKeepsChannelsApart) {
    Atrac3EncoderSettings joint;
    joint.joint_stereo = true;
    const std::vector<int16_t> pcm = tones({{{2000.0, 0.5}}, {}}, 22050);
    const Atrac3DecodedStream decoded = atrac3_decode_described_blocks(atrac3_encoder_layout(joint), atrac3_encode_blocks(joint, pcm));
    ASSERT_TRUE(decoded.created);
    double left = 0.0, right = 0.0;
    for (std::size_t t = 0; t < 22050; ++t) {
        left += decoded.channels[0][t + ATRAC3_ENCODER_DELAY] * decoded.channels[0][t + ATRAC3_ENCODER_DELAY];
        right += decoded.channels[1][t + ATRAC3_ENCODER_DELAY] * decoded.channels[1][t + ATRAC3_ENCODER_DELAY];
    }
    EXPECT_GT(snr_db(left, right), 25.0);
}

// A stereo image that moves: left alone, then right alone, then both with
// different tones. The encoder changes each band's matrix as it goes, and the
// decoder's glides between matrices must undo exactly what the encoder did.
TEST(Atrac3RoundTripFigures, JointStereoFollowsAMovingImage) {
    std::vector<int16_t> pcm;
    const int third = 8192;
    for (int t = 0; t < 3 * third; ++t) {
        const double a = 0.4 * std::sin(2.0 * PI * 1500.0 * t / 44100.0) + 0.1 * std::sin(2.0 * PI * 8000.0 * t / 44100.0);
        const double b = 0.3 * std::sin(2.0 * PI * 2500.0 * t / 44100.0) + 0.1 * std::sin(2.0 * PI * 12000.0 * t / 44100.0);
        const int part = t / third;
        pcm.push_back(static_cast<int16_t>(std::lround((part == 1 ? 0.0 : a) * 32767.0)));
        pcm.push_back(static_cast<int16_t>(std::lround((part == 0 ? 0.0 : b) * 32767.0)));
    }
    Atrac3EncoderSettings joint;
    joint.joint_stereo = true;
    const std::vector<Atrac3BlockDesc> frames = atrac3_encode_blocks(joint, pcm);
    int changes = 0;
    for (std::size_t n = 1; n < frames.size(); ++n)
        for (int b = 0; b < 4; ++b) changes += frames[n].joint.matrix[static_cast<std::size_t>(b)] != frames[n - 1].joint.matrix[static_cast<std::size_t>(b)];
    EXPECT_GE(changes, 4);
    const Atrac3DecodedStream decoded = atrac3_decode_described_blocks(atrac3_encoder_layout(joint), frames);
    ASSERT_TRUE(decoded.created);
    EXPECT_EQ(decoded.failed_blocks, 0);
    for (int c = 0; c < 2; ++c) EXPECT_GT(channel_snr_db(pcm, 2, c, decoded.channels[static_cast<std::size_t>(c)]), 27.0);
}

// Noise bursts with sharp attacks over a quiet tone: the encoder puts gain
// points ahead of the attacks, raising the quiet part before it transforms,
// and relies on the decoder to take it back down with the points of the right
// block and the right first level. A decoder that applied them differently
// would lose far more than the points win.
std::vector<int16_t> bursts_over_a_tone(int frames, int channel_count) {
    std::vector<int16_t> pcm;
    uint32_t noise = 1;
    for (int t = 0; t < frames; ++t) {
        for (int c = 0; c < channel_count; ++c) {
            const int k = (t + 1700 * c) % 5000;
            double v = 0.02 * std::sin(2.0 * PI * (700.0 + 300.0 * c) * t / 44100.0);
            if (k >= 3000) {
                noise = noise * 1664525u + 1013904223u;
                v += 0.6 * std::exp(-(k - 3000) / 300.0) * (static_cast<double>(noise >> 8) / 8388608.0 - 1.0);
            }
            pcm.push_back(static_cast<int16_t>(std::lround(v * 32767.0)));
        }
    }
    return pcm;
}

TEST(Atrac3RoundTripFigures, GainPointsAheadOfAttacksDecodeBack) {
    for (bool joint : {false, true}) {
        SCOPED_TRACE(joint ? "joint stereo" : "mono");
        Atrac3EncoderSettings settings;
        settings.channels = joint ? 2 : 1;
        settings.joint_stereo = joint;
        settings.block_align = 1536;  // generous blocks: the transform path, not the bit budget, decides
        const std::vector<int16_t> pcm = bursts_over_a_tone(22050, settings.channels);
        double snr[2][2] = {};
        for (int gain = 0; gain < 2; ++gain) {
            settings.gain_control = gain == 1;
            const std::vector<Atrac3BlockDesc> frames = atrac3_encode_blocks(settings, pcm);
            std::size_t points = 0;
            for (const Atrac3BlockDesc& f : frames)
                for (const Atrac3SoundUnitDesc& u : f.units)
                    for (const Atrac3GainBand& g : u.gain) points += g.points.size();
            if (gain == 1)
                EXPECT_GE(points, 8u);
            else
                EXPECT_EQ(points, 0u);
            const Atrac3DecodedStream decoded = atrac3_decode_described_blocks(atrac3_encoder_layout(settings), frames);
            ASSERT_TRUE(decoded.created);
            EXPECT_EQ(decoded.failed_blocks, 0);
            for (int c = 0; c < settings.channels; ++c)
                snr[gain][c] = channel_snr_db(pcm, settings.channels, c, decoded.channels[static_cast<std::size_t>(c)]);
        }
        for (int c = 0; c < settings.channels; ++c) {
            // A mismatch in how the points are applied costs about 8 dB here.
            EXPECT_GT(snr[1][c], 29.0) << "channel " << c;
            EXPECT_GT(snr[1][c], snr[0][c] - 0.5) << "channel " << c;
        }
    }
}

// Inputs at the edges of the range still give valid streams: full-scale
// noise, a full-scale square wave, isolated full-scale clicks.
TEST(Atrac3RoundTripFigures, ExtremeInputsGiveValidStreams) {
    std::vector<std::vector<int16_t>> signals(3);
    uint32_t noise = 7;
    for (int t = 0; t < 5000; ++t) {
        for (int c = 0; c < 2; ++c) {
            noise = noise * 1664525u + 1013904223u;
            signals[0].push_back(static_cast<int16_t>(noise >> 16));
            signals[1].push_back((t / 20) % 2 ? 32767 : -32768);
            signals[2].push_back(t % 997 == c ? 32767 : 0);
        }
    }
    for (const auto& pcm : signals) {
        for (bool joint : {false, true}) {
            Atrac3EncoderSettings settings;
            settings.joint_stereo = joint;
            settings.block_align = 192;
            const Atrac3DecodedStream decoded =
                atrac3_decode_described_blocks(atrac3_encoder_layout(settings), atrac3_encode_blocks(settings, pcm));
            ASSERT_TRUE(decoded.created);
            EXPECT_EQ(decoded.failed_blocks, 0);
        }
    }
}

// Silence in, silence out: nothing but the headers is coded.
TEST(Atrac3RoundTripFigures, SilenceStaysSilent) {
    Atrac3EncoderSettings stereo;
    const std::vector<int16_t> pcm(2 * 3000, 0);
    const Atrac3DecodedStream decoded = atrac3_decode_described_blocks(atrac3_encoder_layout(stereo), atrac3_encode_blocks(stereo, pcm));
    ASSERT_TRUE(decoded.created);
    EXPECT_EQ(decoded.failed_blocks, 0);
    ASSERT_EQ(decoded.channels[0].size(), 4u * 1024u);  // one block more than the input needs
    for (const auto& channel : decoded.channels)
        for (float v : channel) ASSERT_EQ(v, 0.0f);
}

// The encoder's building blocks against the decoder's own synthesis stages.
TEST(Atrac3EncoderStages, QmfAnalysisThenSynthesisGivesBackTheInput) {
    build_atrac_common_tables();
    constexpr int count = 1024;
    std::vector<float> x(2 * count), low(count), high(count), y(2 * count);
    for (int i = 0; i < 2 * count; ++i)
        x[static_cast<std::size_t>(i)] = static_cast<float>(0.3 * std::sin(0.37 * i) + 0.2 * std::sin(2.1 * i));
    atrac3_qmf_analysis(x.data(), count, low.data(), high.data());
    float delay[46] = {};
    std::vector<float> scratch(46 + 2 * 256);
    for (int b = 0; b < count / 256; ++b)
        atrac_qmf_synthesis(default_dsp_kernels(), low.data() + 256 * b, high.data() + 256 * b, 256, y.data() + 512 * b, delay, scratch.data());
    // No delay: the analysis looks ahead by exactly the synthesis delay.
    // The ends lack the samples beyond the buffer, so only the middle is compared.
    double signal = 0.0, noise = 0.0;
    for (int i = 64; i < 2 * count - 64; ++i) {
        signal += x[static_cast<std::size_t>(i)] * x[static_cast<std::size_t>(i)];
        noise += (y[static_cast<std::size_t>(i)] - x[static_cast<std::size_t>(i)]) *
                 (y[static_cast<std::size_t>(i)] - x[static_cast<std::size_t>(i)]);
    }
    EXPECT_GT(snr_db(signal, noise), 65.0);
}

// The fast forward transform against its definition, summed directly in
// double precision: -128 x sum of window x sample x cos((2 pi / 512)(m + 1/2 + 128)(k + 1/2)).
TEST(Atrac3EncoderStages, ForwardTransformMatchesTheDirectSum) {
    float samples[512];
    for (int m = 0; m < 512; ++m) samples[m] = static_cast<float>(std::sin(0.05 * m * m) * 0.7 + 0.1 * std::cos(3.0 * m));
    float fast[256];
    atrac3_forward_mdct(samples, fast);
    for (int k = 0; k < 256; ++k) {
        double sum = 0.0;
        for (int m = 0; m < 512; ++m) {
            const double rise = std::sin(((m % 256 + 0.5) / 256.0 - 0.5) * PI) + 1.0;
            const double window = m < 256 ? rise : std::sin(((511 - m + 0.5) / 256.0 - 0.5) * PI) + 1.0;
            sum += window * samples[m] * std::cos(2.0 * PI / 512.0 * (m + 0.5 + 128.0) * (k + 0.5));
        }
        ASSERT_NEAR(fast[k], -128.0 * sum, 4e-3) << "coefficient " << k;
    }
}

TEST(Atrac3EncoderStages, ForwardTransformThenBandTransformOverlapAddsToTheInput) {
    Atrac3Decoder* decoder = nullptr;
    {
        Atrac3StreamLayout mono;
        mono.channels = 1;
        mono.block_align = 192;
        const std::vector<uint8_t> extra = atrac3_layout_extradata(mono);
        int block_align = 192;
        decoder = atrac3_create(1, block_align, extra.data(), static_cast<int>(extra.size()), default_dsp_kernels(),
                                Log{});
    }
    ASSERT_NE(decoder, nullptr);
    std::vector<float> band(256 * 6);
    for (std::size_t i = 0; i < band.size(); ++i) band[i] = static_cast<float>(0.5 * std::sin(0.1 * i) + 0.1 * std::cos(1.9 * i));
    std::vector<float> previous(512, 0.0f);
    for (int odd = 0; odd < 2; ++odd) {
        std::fill(previous.begin(), previous.end(), 0.0f);
        for (int n = 0; n < 5; ++n) {
            float segment[512], coefficients[256], out[512];
            for (int m = 0; m < 512; ++m) {
                const long at = n * 256L - 256 + m;
                segment[m] = at >= 0 ? band[static_cast<std::size_t>(at)] : 0.0f;
            }
            atrac3_forward_mdct(segment, coefficients);
            // An odd band is stored mirrored and turned back by the band transform.
            if (odd) std::reverse(coefficients, coefficients + 256);
            atrac3_band_imdct(default_dsp_kernels(), decoder->mdct, coefficients, odd, out);
            for (int i = 0; i < 256; ++i) {
                const long at = n * 256L - 256 + i;
                const float expected = at >= 0 ? band[static_cast<std::size_t>(at)] : 0.0f;
                ASSERT_NEAR(out[i] + previous[static_cast<std::size_t>(256 + i)], expected, 1e-5f)
                    << "block " << n << " sample " << i << " odd " << odd;
            }
            std::copy(out, out + 512, previous.begin());
        }
    }
    atrac3_destroy(decoder);
}

}  // namespace
