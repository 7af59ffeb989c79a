// Round trips through our simple encoder and the decoder: PCM in, coded
// blocks, decoded PCM out, with signal-to-noise floors that a wrong window,
// subband order, filter-bank sign or history position would break by far.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "atrac3p/atrac3p.h"
#include "tools/atrac3p/atrac3p_encoder.h"
#include "dsp/kernels.h"

using namespace at3dec;

namespace {

const double kPi = 3.14159265358979323846;

struct Tone {
    double freq, amplitude;
};

// Builds interleaved 16-bit PCM at 44100 Hz: frame i of channel c lands at i * count + c, and each
// value is the sum of that channel's tones scaled by 32767. The amplitudes of a channel's tones
// must add up to 1 or less to stay in int16 range, as each test here keeps them (0.5, 0.6, 0.5,
// 0.51).
std::vector<int16_t> make_pcm(const std::vector<std::vector<Tone>>& channels, int frames) {
    const int count = static_cast<int>(channels.size());
    std::vector<int16_t> pcm(static_cast<std::size_t>(frames * count));
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < count; ++c) {
            double v = 0;
            for (const Tone& t : channels[c]) v += t.amplitude * std::sin(2 * kPi * t.freq * i / 44100.0);
            // An instantaneous value of 0.5 becomes lround(16383.5) = 16384.
            pcm[static_cast<std::size_t>(i * count + c)] = static_cast<int16_t>(std::lround(v * 32767));
        }
    return pcm;
}

// Decodes the encoder's blocks and returns the SNR of each channel in dB over
// whole blocks after the first (which has no predecessor to overlap with).
std::vector<double> round_trip_snr(const std::vector<std::vector<Tone>>& tones, int block_align, int frames) {
    const int channels = static_cast<int>(tones.size());
    const std::vector<int16_t> pcm = make_pcm(tones, frames);
    Atrac3pEncoderSettings settings;
    settings.channels = channels;
    settings.block_align = block_align;
    std::string error;
    const std::vector<Atrac3pBlockPlan> plans = atrac3p_encode_blocks(settings, pcm, &error);
    EXPECT_FALSE(plans.empty()) << error;

    int align = block_align;
    // The unique_ptr uses atrac3p_destroy as its deleter, so the decoder is released even when an
    // EXPECT above or below fails.
    std::unique_ptr<Atrac3pDecoder, void (*)(Atrac3pDecoder*)> decoder(
        atrac3p_create(static_cast<unsigned>(channels), align, default_dsp_kernels(), Log{}), atrac3p_destroy);
    EXPECT_TRUE(decoder);
    std::vector<double> signal(channels, 0.0), noise(channels, 0.0);
    // Two 2048-sample rows are allocated even for mono, because `out` always hands the decoder two
    // channel pointers; in the mono test the second row is only written, never read.
    std::vector<float> rows[2] = {std::vector<float>(2048), std::vector<float>(2048)};
    float* out[2] = {rows[0].data(), rows[1].data()};
    for (std::size_t n = 0; n < plans.size(); ++n) {
        const std::vector<uint8_t> block = make_atrac3p_block_from(plans[n], block_align, &error);
        EXPECT_EQ(block.size(), static_cast<std::size_t>(block_align)) << error;
        int samples = 0;
        EXPECT_EQ(atrac3p_decode_block(decoder.get(), out, samples, block.data(), block_align), block_align);
        EXPECT_EQ(samples, 2048);
        // Block 0 is skipped, and so is any block whose 2048 frames reach past the generated PCM;
        // with frames = 8 * 2048, n = 7 gives 8 * 2048, which is not greater, so blocks 1 to 7 are
        // scored.
        if (n == 0 || (n + 1) * 2048 > static_cast<std::size_t>(frames)) continue;
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < 2048; ++i) {
                // Decoded block n is compared with input frames n * 2048 onward, so the score
                // assumes decoded output lines up with the input with no extra delay.
                const double x = pcm[(n * 2048 + i) * channels + c] / 32768.0;
                signal[c] += x * x;
                noise[c] += (x - rows[c][i]) * (x - rows[c][i]);
            }
    }
    std::vector<double> snr;
    // For example, noise energy at one thousandth of the signal energy gives 30 dB.
    for (int c = 0; c < channels; ++c) snr.push_back(10 * std::log10(signal[c] / noise[c]));
    return snr;
}

}  // namespace

TEST(RoundTrip, MonoSineAt1kHz) {
    const auto snr = round_trip_snr({{{1000.0, 0.5}}}, 1024, 8 * 2048);
    ASSERT_EQ(snr.size(), 1u);
    RecordProperty("snr_db", std::to_string(snr[0]));
    EXPECT_GT(snr[0], 28.0);
}

TEST(RoundTrip, StereoTwoTones) {
    const auto snr = round_trip_snr({{{440.0, 0.3}, {3150.0, 0.3}}, {{1000.0, 0.3}, {7000.0, 0.2}}}, 2048, 8 * 2048);
    ASSERT_EQ(snr.size(), 2u);
    RecordProperty("snr_db_left", std::to_string(snr[0]));
    RecordProperty("snr_db_right", std::to_string(snr[1]));
    EXPECT_GT(snr[0], 27.0);
    EXPECT_GT(snr[1], 27.0);
}

TEST(RoundTrip, SmallBlocksStillDecodeCleanly) {
    // A tight block size forces the encoder to drop quiet units; the stream
    // must still decode every block, with lower quality.
    const auto snr = round_trip_snr({{{1000.0, 0.5}, {9000.0, 0.01}}}, 192, 6 * 2048);
    // The 9000 Hz tone at 0.01 amplitude is the quiet content the 192-byte blocks leave no room
    // for.
    ASSERT_EQ(snr.size(), 1u);
    EXPECT_GT(snr[0], 15.0);
}

#if AT3DEC_ATRAC3P_STANDIN
// Encodes a stereo WAV, runs the decoder program with that file on standard input and the result
// on standard output, and checks only the exit status and the output size.
TEST(RoundTrip, ProgramDecodesEncodedFile) {
    const std::vector<int16_t> pcm = make_pcm({{{1000.0, 0.5}}, {{500.0, 0.4}}}, 3 * 2048);
    Atrac3pEncoderSettings settings;
    settings.channels = 2;
    settings.block_align = 1536;
    std::string error;
    const std::vector<uint8_t> wave = atrac3p_encode_wave(settings, pcm, &error);
    ASSERT_FALSE(wave.empty()) << error;
    const std::string dir = ::testing::TempDir();
    const std::string in = dir + "at3p_roundtrip_in.wav", out = dir + "at3p_roundtrip_out.wav";
    std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(wave.data()),
                                              static_cast<std::streamsize>(wave.size()));
    // Each path is quoted, so a temporary directory containing spaces still reaches the shell as
    // one argument.
    const std::string command = std::string("\"") + AT3DEC_BINARY + "\" < \"" + in + "\" > \"" + out + "\"";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream result(out, std::ios::binary | std::ios::ate);
    // 44 header bytes plus 3 * 2048 frames * 2 channels * 2 bytes gives 24620 bytes.
    EXPECT_EQ(static_cast<long>(result.tellg()), 44L + 3 * 2048 * 2 * 2);  // three blocks, two channels
    std::remove(in.c_str());
    std::remove(out.c_str());
}
#endif
