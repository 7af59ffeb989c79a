// Whole-file ATRAC3 decode throughput: container parse, every block, PCM
// conversion, all in memory, for independent-channel and joint stereo at the
// largest and smallest stereo block sizes and for mono. Counters: blocks per second and
// how many times faster than real time.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "at3dec/at3dec.h"
#include "tools/atrac3/atrac3_encoder.h"

#include "bench_support.h"

using namespace at3dec;

namespace {

constexpr int seconds = 5;
constexpr int rate = 44100;

// Five seconds of a busy stereo signal.
const std::vector<int16_t>& busy_signal() {
    static const std::vector<int16_t> pcm = bench::busy_stereo_signal(seconds, rate);
    return pcm;
}

// The left channel of the busy signal.
const std::vector<int16_t>& busy_mono_signal() {
    static const std::vector<int16_t> pcm = [] {
        const std::vector<int16_t>& stereo = busy_signal();
        std::vector<int16_t> out(stereo.size() / 2);
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = stereo[2 * i];
        return out;
    }();
    return pcm;
}

// The busy signal (mono: its left channel) as an ATRAC3 file with these settings.
std::vector<uint8_t> encode_busy_file(int channels, bool joint, int block_align) {
    Atrac3EncoderSettings settings;
    settings.channels = channels;
    settings.joint_stereo = joint;
    settings.block_align = block_align;
    return atrac3_encode_wave(settings, channels == 1 ? busy_mono_signal() : busy_signal());
}

void decode_file(benchmark::State& state, int channels, bool joint, int block_align) {
    const std::vector<uint8_t> image = encode_busy_file(channels, joint, block_align);
    std::size_t blocks = 0;
    for (auto _ : state) {
        unsigned char* wave = nullptr;
        std::size_t wave_size = 0;
        const int result = at3dec_decode_wave(image.data(), image.size(), &wave, &wave_size);
        if (result != AT3DEC_OK) {
            state.SkipWithError(at3dec_strerror(result));
            return;
        }
        blocks = (wave_size - 44) / (static_cast<std::size_t>(channels) * 2 * 1024);
        benchmark::DoNotOptimize(wave);
        at3dec_free(wave);
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["blocks_per_s"] =
        benchmark::Counter(static_cast<double>(blocks) * iterations, benchmark::Counter::kIsRate);
    state.counters["x_realtime"] =
        benchmark::Counter(static_cast<double>(blocks) * 1024.0 / rate * iterations, benchmark::Counter::kIsRate);
}

// The program's path: the streaming decode of a whole file, output discarded.
void stream_file(benchmark::State& state, int channels, bool joint, int block_align) {
    const std::vector<uint8_t> image = encode_busy_file(channels, joint, block_align);
    std::size_t blocks = 0;
    for (auto _ : state) {
        const std::size_t written = bench::stream_decode_discarding(state, image);
        if (written == 0) return;
        blocks = (written - 44) / (static_cast<std::size_t>(channels) * 2 * 1024);
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["x_realtime"] =
        benchmark::Counter(static_cast<double>(blocks) * 1024.0 / rate * iterations, benchmark::Counter::kIsRate);
}

void BM_Atrac3StreamStereo384(benchmark::State& state) { stream_file(state, 2, false, 384); }
void BM_Atrac3StreamJointStereo384(benchmark::State& state) { stream_file(state, 2, true, 384); }
void BM_Atrac3StreamMono192(benchmark::State& state) { stream_file(state, 1, false, 192); }

void BM_Atrac3DecodeStereo384(benchmark::State& state) { decode_file(state, 2, false, 384); }
void BM_Atrac3DecodeJointStereo384(benchmark::State& state) { decode_file(state, 2, true, 384); }
void BM_Atrac3DecodeStereo192(benchmark::State& state) { decode_file(state, 2, false, 192); }
void BM_Atrac3DecodeJointStereo192(benchmark::State& state) { decode_file(state, 2, true, 192); }
void BM_Atrac3DecodeMono192(benchmark::State& state) { decode_file(state, 1, false, 192); }

}  // namespace

BENCHMARK(BM_Atrac3StreamStereo384)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Atrac3StreamJointStereo384)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Atrac3StreamMono192)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Atrac3DecodeStereo384)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Atrac3DecodeJointStereo384)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Atrac3DecodeStereo192)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Atrac3DecodeJointStereo192)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Atrac3DecodeMono192)->Unit(benchmark::kMillisecond);
