// The file reader on one-hour stereo streams, on a stream of a million
// one-byte ATRAC3+ blocks that each decode to silence and renew nothing, and
// on an ATRAC3 stream whose good blocks stand alone between runs of
// thousands of damaged ones: the cost of opening (every block is parsed
// then) and the checkpoint memory it keeps, of an exact seek to a random
// frame, and of decoding one block in a continuous read, for comparison.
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

enum StreamKind { ATRAC3_HOUR, ATRAC3P_HOUR, ATRAC3P_TINY_BLOCKS, ATRAC3_DAMAGED_RUNS };

// A million blocks of one byte (start bit 0, then the end of the block).
constexpr std::size_t kTinyBlocks = 1000000;

// ATRAC3 joint stereo: three good blocks, then runs of 5,000 blocks whose
// second unit fails (each renews the first unit's state and nothing else),
// 200,000 blocks in all: the state after a run comes from blocks far back.
constexpr std::size_t kDamagedRun = 5000;
constexpr std::size_t kDamagedRunBlocks = 200000;

std::vector<uint8_t> with_damaged_runs(const std::vector<uint8_t>& piece) {
    At3decStreamInfo info;
    if (at3dec_parse_wave(piece.data(), piece.size(), &info) != AT3DEC_OK) return {};
    const std::size_t header = static_cast<std::size_t>(info.data - piece.data());
    const std::size_t align = static_cast<std::size_t>(info.block_align);
    const std::size_t count = info.data_size / align;
    std::vector<uint8_t> data;
    data.reserve(kDamagedRunBlocks * align);
    for (std::size_t b = 0; b < kDamagedRunBlocks; ++b) {
        const uint8_t* block = info.data + (b % count) * align;
        data.insert(data.end(), block, block + align);
        // Read backwards from the last byte: a byte that is not padding, then a wrong unit id.
        if (b % (kDamagedRun + 3) >= 3) data[data.size() - 1] = data[data.size() - 2] = 0;
    }
    return RiffBuilder()
        .bytes(std::vector<uint8_t>(piece.begin() + 12, piece.begin() + static_cast<std::ptrdiff_t>(header) - 8))
        .chunk("data", data)
        .finish();
}

const std::vector<uint8_t>& stream(int kind) {
    static const std::vector<uint8_t> atrac3_piece = [] {
        Atrac3EncoderSettings settings;
        settings.channels = 2;
        settings.joint_stereo = true;
        settings.block_align = 384;
        return atrac3_encode_wave(settings, bench::busy_stereo_signal(kPieceSeconds, kRate));
    }();
    if (kind == ATRAC3_DAMAGED_RUNS) {
        static const std::vector<uint8_t> damaged = with_damaged_runs(atrac3_piece);
        return damaged;
    }
    static const std::vector<uint8_t> atrac3 = hour_of(atrac3_piece);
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
    const bool atrac3 = kind == ATRAC3_HOUR || kind == ATRAC3_DAMAGED_RUNS;
    const int format = atrac3 ? AT3DEC_FORMAT_ATRAC3 : AT3DEC_FORMAT_ATRAC3P;
    state.SetLabel(kind == ATRAC3_HOUR           ? "ATRAC3, one hour"
                   : kind == ATRAC3P_HOUR        ? "ATRAC3+, one hour"
                   : kind == ATRAC3_DAMAGED_RUNS ? "ATRAC3, runs of 5000 damaged blocks"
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
    state.counters["blocks"] = static_cast<double>(at3dec_file_block_count(file));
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
    const size_t block_frames = at3dec_file_format(file) == AT3DEC_FORMAT_ATRAC3 ? 1024 : 2048;
    std::vector<float> out(block_frames * 2);
    for (auto _ : state) {
        size_t got = 0;
        at3dec_file_read_float(file, out.data(), block_frames, &got);
        if (got < block_frames) at3dec_file_seek(file, 0);
        benchmark::DoNotOptimize(out.data());
    }
    at3dec_file_close(file);
}

BENCHMARK(BM_Open)
    ->Arg(ATRAC3_HOUR)
    ->Arg(ATRAC3P_HOUR)
    ->Arg(ATRAC3P_TINY_BLOCKS)
    ->Arg(ATRAC3_DAMAGED_RUNS)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Seek)
    ->Arg(ATRAC3_HOUR)
    ->Arg(ATRAC3P_HOUR)
    ->Arg(ATRAC3P_TINY_BLOCKS)
    ->Arg(ATRAC3_DAMAGED_RUNS)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeBlock)->Arg(ATRAC3_HOUR)->Arg(ATRAC3P_HOUR)->Unit(benchmark::kMicrosecond);

}  // namespace
