// ATRAC3+ decoding speed: whole streams from our encoder (mono and stereo),
// reported as multiples of real time, and the 16-band filter bank per block.
// Needs a build with the stand-in tables (AT3DEC_ATRAC3P_STANDIN=ON).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "dsp/kernels.h"
#include "at3dec/at3dec.h"
#include "atrac3p/atrac3p_data_tables.h"
#include "atrac3p/channel_unit.h"
#include "atrac3p/filter_bank.h"
#include "atrac3p/atrac3p.h"
#include "dsp/mdct.h"
#include "tools/atrac3p/atrac3p_encoder.h"
#include "tools/common/riff_builder.h"

#include "bench_support.h"

using namespace at3dec;

namespace {

// Each block carries 2048 samples per channel, so the encoder gets 40 × 2048 = 81920 frames, and
// BM_Atrac3pDecodeStream expects exactly this many coded blocks back.
constexpr int kBlocks = 40;  // about 1.9 s at 44.1 kHz
constexpr double kPi = 3.14159265358979323846;

// Coded blocks of a music-like signal: a few partials and some noise.
std::vector<std::vector<uint8_t>> encoded_blocks(int channels, int block_align) {
    // A fixed seed makes every run encode the same noise, so timings from different runs compare.
    std::mt19937 rng(3);
    std::normal_distribution<double> noise(0.0, 0.02);
    const int frames = kBlocks * 2048;
    std::vector<int16_t> pcm(static_cast<std::size_t>(frames * channels));
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c) {
            const double t = i / 44100.0;
            // Channel 0's fundamental is 220 Hz and channel 1's is 330 Hz, so stereo channels
            // differ; the partials' amplitudes sum to 0.53, and noise with deviation 0.02 rarely
            // comes close to 1.0, so scaling by 32767 stays well inside int16.
            double v = 0.3 * std::sin(2 * kPi * (220.0 + 110 * c) * t) + 0.15 * std::sin(2 * kPi * 1870.0 * t) +
                       0.08 * std::sin(2 * kPi * 6100.0 * t) + noise(rng);
            // Samples are interleaved: frame i of channel c lands at i * channels + c.
            pcm[static_cast<std::size_t>(i * channels + c)] = static_cast<int16_t>(std::lround(v * 32767));
        }
    Atrac3pEncoderSettings settings;
    settings.channels = channels;
    settings.block_align = block_align;
    std::vector<std::vector<uint8_t>> blocks;
    // One coded block is built per block plan, at the given block_align size.
    for (const Atrac3pBlockPlan& plan : atrac3p_encode_blocks(settings, pcm))
        blocks.push_back(make_atrac3p_block_from(plan, block_align));
    return blocks;
}

// Argument: channel count.
void BM_Atrac3pDecodeStream(benchmark::State& state) {
    const int channels = static_cast<int>(state.range(0));
    // Mono uses 1024-byte blocks and stereo 2048-byte blocks, in this benchmark and in
    // BM_Atrac3pStreamFile.
    const int block_align = channels == 1 ? 1024 : 2048;
    const auto blocks = encoded_blocks(channels, block_align);
    // The x_realtime counter assumes kBlocks blocks of audio, so a short encode skips the run
    // instead of reporting a wrong rate.
    if (blocks.size() != static_cast<std::size_t>(kBlocks)) {
        state.SkipWithError("encoding failed");
        return;
    }
    // Two rows of 2048 floats are always allocated, enough for either channel count.
    std::vector<float> rows[2] = {std::vector<float>(2048), std::vector<float>(2048)};
    float* out[2] = {rows[0].data(), rows[1].data()};
    for (auto _ : state) {
        int align = block_align;
        // The decoder is created and destroyed inside the timed loop, so each iteration starts
        // from fresh state and its set-up cost is part of the time.
        Atrac3pDecoder* decoder = atrac3p_create(static_cast<unsigned>(channels), align, default_dsp_kernels(), Log{});
        if (!decoder) {
            state.SkipWithError("ATRAC3+ decoding is not enabled in this build");
            return;
        }
        for (const auto& block : blocks) {
            int samples = 0;
            atrac3p_decode_block(decoder, out, samples, block.data(), block_align);
            // A failed block marks the run as errored, but the remaining blocks are still decoded.
            if (samples != 2048) state.SkipWithError("a block failed");
        }
        benchmark::DoNotOptimize(rows[0].data());
        atrac3p_destroy(decoder);
    }
    // Audio seconds decoded per wall-clock second: the "x realtime" figure.
    state.counters["x_realtime"] = benchmark::Counter(kBlocks * 2048 / 44100.0, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Atrac3pDecodeStream)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The program's path for a whole file: container, decoding and PCM conversion
// through the streaming API, output discarded. Argument: channel count.
void BM_Atrac3pStreamFile(benchmark::State& state) {
    const int channels = static_cast<int>(state.range(0));
    const int block_align = channels == 1 ? 1024 : 2048;
    const auto blocks = encoded_blocks(channels, block_align);
    std::vector<uint8_t> coded;
    // The blocks are concatenated into one data chunk for the container.
    for (const auto& block : blocks) coded.insert(coded.end(), block.begin(), block.end());
    const std::vector<uint8_t> image = make_atrac3p_wave(static_cast<uint16_t>(channels), 44100,
                                                         static_cast<uint16_t>(block_align), coded);
    std::size_t frames = 0;
    for (auto _ : state) {
        const std::size_t written = bench::stream_decode_discarding(state, image);
        // A zero result means the helper has already ended the run.
        if (written == 0) return;
        // The 44-byte header is dropped and the rest divided by 2 bytes per sample per channel; 44
        // + 81920 × 4 bytes of stereo output gives 81920 frames.
        frames = (written - 44) / (static_cast<std::size_t>(channels) * 2);
    }
    state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(frames) / 44100.0,
                                                      benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Atrac3pStreamFile)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_Atrac3pFilterBankBlock(benchmark::State& state) {
    MdctPlan plan{};
    // The 2^5 = 32-point plan scaled by 1/1024, the same plan BM_FilterBankVariant uses.
    if (mdct_plan_init(plan, 5, 1, 1.0 / 1024) != 0) {
        state.SkipWithError("plan set-up failed");
        return;
    }
    auto history = std::make_unique<FilterBankHistory>();
    // The history starts at zero and is not reset, so every later iteration filters with the
    // history the previous call left.
    std::memset(history.get(), 0, sizeof(FilterBankHistory));
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> value(-100.0f, 100.0f);
    std::vector<float> input(2048), output(2048);
    for (float& v : input) v = value(rng);
    for (auto _ : state) {
        default_dsp_kernels().filter_bank_synthesis(plan, *history, filter_bank_window(), input.data(),
                                                    output.data());
        benchmark::DoNotOptimize(output.data());
    }
    mdct_plan_free(plan);
}
BENCHMARK(BM_Atrac3pFilterBankBlock)->Unit(benchmark::kMicrosecond);

}  // namespace
