// The file reader on one-hour stereo streams: the cost of opening (ATRAC3+
// parses every block then), of an exact seek to a random frame, and of
// decoding one block in a continuous read, for comparison. Counter
// "blocks_per_seek": a seek's time in units of one block's decoding.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "at3dec/at3dec.h"
#include "tools/atrac3/atrac3_encoder.h"
#include "tools/atrac3p/atrac3p_encoder.h"
#include "tools/common/riff_builder.h"

#include "bench_support.h"

using namespace at3dec;

namespace {

constexpr int kRate = 44100;
constexpr int kPieceSeconds = 30;
constexpr int kHourPieces = 3600 / kPieceSeconds;

// One hour: the coded blocks of a thirty-second file, over and over.
std::vector<uint8_t> hour_of(const std::vector<uint8_t>& piece) {
    At3decStreamInfo info;
    if (at3dec_parse_wave(piece.data(), piece.size(), &info) != AT3DEC_OK) return {};
    const std::size_t header = static_cast<std::size_t>(info.data - piece.data());
    std::vector<uint8_t> data;
    data.reserve(info.data_size * kHourPieces);
    for (int k = 0; k < kHourPieces; ++k) data.insert(data.end(), info.data, info.data + info.data_size);
    return RiffBuilder()
        .bytes(std::vector<uint8_t>(piece.begin() + 12, piece.begin() + static_cast<std::ptrdiff_t>(header) - 8))
        .chunk("data", data)
        .finish();
}

const std::vector<uint8_t>& hour_stream(int format) {
    static const std::vector<uint8_t> atrac3 = [] {
        Atrac3EncoderSettings settings;
        settings.channels = 2;
        settings.joint_stereo = true;
        settings.block_align = 384;
        return hour_of(atrac3_encode_wave(settings, bench::busy_stereo_signal(kPieceSeconds, kRate)));
    }();
    static const std::vector<uint8_t> atrac3p = [] {
        Atrac3pEncoderSettings settings;
        settings.channels = 2;
        settings.block_align = 1024;
        settings.word_length = 5;
        return hour_of(atrac3p_encode_wave(settings, bench::busy_stereo_signal(kPieceSeconds, kRate)));
    }();
    return format == AT3DEC_FORMAT_ATRAC3 ? atrac3 : atrac3p;
}

bool open_hour(benchmark::State& state, At3decFile** file) {
    const int format = static_cast<int>(state.range(0));
    state.SetLabel(format == AT3DEC_FORMAT_ATRAC3 ? "ATRAC3, one hour" : "ATRAC3+, one hour");
    if (!at3dec_supports(format)) {
        state.SkipWithError("this build does not decode the format");
        return false;
    }
    const std::vector<uint8_t>& image = hour_stream(format);
    if (at3dec_file_open_memory(image.data(), image.size(), nullptr, file) != AT3DEC_OK) {
        state.SkipWithError("the stream did not open");
        return false;
    }
    return true;
}

void BM_Open(benchmark::State& state) {
    At3decFile* file = nullptr;
    if (!open_hour(state, &file)) return;
    state.counters["blocks"] = static_cast<double>(at3dec_file_frames(file) / (state.range(0) == AT3DEC_FORMAT_ATRAC3 ? 1024 : 2048));
    at3dec_file_close(file);
    const std::vector<uint8_t>& image = hour_stream(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        at3dec_file_open_memory(image.data(), image.size(), nullptr, &file);
        at3dec_file_close(file);
    }
}

// Seeks to random frames anywhere in the hour; each seek leaves the target's block decoded.
void BM_Seek(benchmark::State& state) {
    At3decFile* file = nullptr;
    if (!open_hour(state, &file)) return;
    std::mt19937_64 random(1);
    const uint64_t frames = at3dec_file_frames(file);
    for (auto _ : state) benchmark::DoNotOptimize(at3dec_file_seek(file, random() % frames));
    at3dec_file_close(file);
    state.counters["frames"] = static_cast<double>(frames);
}

// A continuous read, one block's frames at a time.
void BM_DecodeBlock(benchmark::State& state) {
    At3decFile* file = nullptr;
    if (!open_hour(state, &file)) return;
    const size_t block_frames = state.range(0) == AT3DEC_FORMAT_ATRAC3 ? 1024 : 2048;
    std::vector<float> out(block_frames * 2);
    for (auto _ : state) {
        size_t got = 0;
        at3dec_file_read_float(file, out.data(), block_frames, &got);
        if (got < block_frames) at3dec_file_seek(file, 0);
        benchmark::DoNotOptimize(out.data());
    }
    at3dec_file_close(file);
}

BENCHMARK(BM_Open)->Arg(AT3DEC_FORMAT_ATRAC3)->Arg(AT3DEC_FORMAT_ATRAC3P)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Seek)->Arg(AT3DEC_FORMAT_ATRAC3)->Arg(AT3DEC_FORMAT_ATRAC3P)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeBlock)->Arg(AT3DEC_FORMAT_ATRAC3)->Arg(AT3DEC_FORMAT_ATRAC3P)->Unit(benchmark::kMicrosecond);

}  // namespace
