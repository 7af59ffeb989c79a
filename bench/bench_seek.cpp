// The file reader on one-hour stereo streams and on a stream of a million
// one-byte ATRAC3+ blocks that each decode to silence and renew nothing: the
// cost of opening (ATRAC3+ parses every block then) and the checkpoint
// memory it keeps, of an exact seek to a random frame, and of decoding one
// block in a continuous read, for comparison.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "api/file_reader.h"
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

enum StreamKind { ATRAC3_HOUR, ATRAC3P_HOUR, ATRAC3P_TINY_BLOCKS };

// A million blocks of one byte (start bit 0, then the end of the block).
constexpr std::size_t kTinyBlocks = 1000000;

const std::vector<uint8_t>& stream(int kind) {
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
    static const std::vector<uint8_t> tiny = make_atrac3p_wave(2, kRate, 1, std::vector<uint8_t>(kTinyBlocks, 0x60));
    return kind == ATRAC3_HOUR ? atrac3 : kind == ATRAC3P_HOUR ? atrac3p : tiny;
}

bool open_stream(benchmark::State& state, At3decFile** file) {
    const int kind = static_cast<int>(state.range(0));
    const int format = kind == ATRAC3_HOUR ? AT3DEC_FORMAT_ATRAC3 : AT3DEC_FORMAT_ATRAC3P;
    state.SetLabel(kind == ATRAC3_HOUR    ? "ATRAC3, one hour"
                   : kind == ATRAC3P_HOUR ? "ATRAC3+, one hour"
                                          : "ATRAC3+, a million one-byte blocks");
    if (!at3dec_supports(format)) {
        state.SkipWithError("this build does not decode the format");
        return false;
    }
    const std::vector<uint8_t>& image = stream(kind);
    if (at3dec_file_open_memory(image.data(), image.size(), nullptr, file) != AT3DEC_OK) {
        state.SkipWithError("the stream did not open");
        return false;
    }
    return true;
}

void BM_Open(benchmark::State& state) {
    At3decFile* file = nullptr;
    if (!open_stream(state, &file)) return;
    const std::vector<uint8_t>& image = stream(static_cast<int>(state.range(0)));
    state.counters["blocks"] =
        static_cast<double>(at3dec_file_frames(file)) / (state.range(0) == ATRAC3_HOUR ? 1024 : 2048);
    state.counters["checkpoint_MB"] = static_cast<double>(file_reader_work(file).checkpoint_bytes) / 1e6;
    state.counters["file_MB"] = static_cast<double>(image.size()) / 1e6;
    at3dec_file_close(file);
    for (auto _ : state) {
        at3dec_file_open_memory(image.data(), image.size(), nullptr, &file);
        at3dec_file_close(file);
    }
}

// Seeks to random frames anywhere in the stream, every fourth to its last
// frame; each seek leaves the target's block decoded. Counters: blocks parsed
// and decoded per seek.
void BM_Seek(benchmark::State& state) {
    At3decFile* file = nullptr;
    if (!open_stream(state, &file)) return;
    std::mt19937_64 random(1);
    const uint64_t frames = at3dec_file_frames(file);
    const FileReaderWork before = file_reader_work(file);
    uint64_t seeks = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(at3dec_file_seek(file, seeks % 4 == 3 ? frames - 1 : random() % frames));
        ++seeks;
    }
    const FileReaderWork after = file_reader_work(file);
    at3dec_file_close(file);
    state.counters["frames"] = static_cast<double>(frames);
    state.counters["parsed_per_seek"] = static_cast<double>(after.blocks_parsed - before.blocks_parsed) / seeks;
    state.counters["decoded_per_seek"] = static_cast<double>(after.blocks_decoded - before.blocks_decoded) / seeks;
}

// A continuous read, one block's frames at a time.
void BM_DecodeBlock(benchmark::State& state) {
    At3decFile* file = nullptr;
    if (!open_stream(state, &file)) return;
    const size_t block_frames = state.range(0) == ATRAC3_HOUR ? 1024 : 2048;
    std::vector<float> out(block_frames * 2);
    for (auto _ : state) {
        size_t got = 0;
        at3dec_file_read_float(file, out.data(), block_frames, &got);
        if (got < block_frames) at3dec_file_seek(file, 0);
        benchmark::DoNotOptimize(out.data());
    }
    at3dec_file_close(file);
}

BENCHMARK(BM_Open)->Arg(ATRAC3_HOUR)->Arg(ATRAC3P_HOUR)->Arg(ATRAC3P_TINY_BLOCKS)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Seek)->Arg(ATRAC3_HOUR)->Arg(ATRAC3P_HOUR)->Arg(ATRAC3P_TINY_BLOCKS)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeBlock)->Arg(ATRAC3_HOUR)->Arg(ATRAC3P_HOUR)->Unit(benchmark::kMicrosecond);

}  // namespace
