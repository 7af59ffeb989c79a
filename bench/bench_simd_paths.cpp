// Each vector routine beside its plain twin: ns per call on every path this
// processor runs (first argument: 0 plain, 1 SSE2, 2 AVX2), at the sizes the
// decoders use.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "core/simd_level.h"
#include "dsp/atrac_common_tables.h"
#include "dsp/gain_compensation.h"
#include "dsp/pcm16.h"
#include "dsp/qmf_synthesis.h"
#include "dsp/vector_ops.h"
#include "tools/common/random_signal.h"

#include "bench_support.h"

using namespace at3dec;

namespace {

// Registers three argument pairs {level, size} for each size in the order given, with level 0, 1
// and 2. For example, {256, 512} gives (0,256), (1,256), (2,256), (0,512), (1,512), (2,512).
// Levels 3 and 4 are not registered here, and a registered level that this processor lacks is
// skipped at run time by level_of.
void every_level(benchmark::internal::Benchmark* b, std::initializer_list<int64_t> sizes) {
    for (int64_t size : sizes) {
        for (int64_t level = 0; level <= 2; ++level) b->Args({level, size});
    }
}

// Second argument: samples per input band.
void BM_QmfSynthesisPath(benchmark::State& state) {
    SimdLevel level;
    // level_of reads argument 0 as the level and puts its name in the label. If the processor
    // cannot run that level, it marks the benchmark skipped and returns false, so no kernel is
    // called.
    if (!bench::level_of(state, level)) return;
    // The tables are built before the timed loop, so building them is not part of the measured
    // time.
    build_atrac_common_tables();
    const int count = static_cast<int>(state.range(1));
    const auto low = random_floats(count, 2);
    const auto high = random_floats(count, 3);
    // Two input bands of count samples give 2 * count outputs. scratch is sized for the 46-sample
    // delay followed by both bands, 46 + 2 * count.
    std::vector<float> output(2 * count), delay(46, 0.0f), scratch(46 + 2 * count);
    for (auto _ : state) {
        // The same delay buffer goes to every call, so each call starts from whatever the previous
        // call left in it.
        atrac_qmf_synthesis_at(level, low.data(), high.data(), count, output.data(), delay.data(), scratch.data());
        // Together with ClobberMemory, this makes the output count as used and written, so the
        // compiler cannot drop the call or hoist it out of the loop.
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_QmfSynthesisPath)->Apply([](auto* b) { every_level(b, {256, 512}); });

// Second argument: samples per band (256: ATRAC3 settings, 128: ATRAC3+).
// Three gain points in the previous block and a scaled current block, so
// every kind of segment runs.
void BM_GainCompensatePath(benchmark::State& state) {
    SimdLevel level;
    if (!bench::level_of(state, level)) return;
    const int count = static_cast<int>(state.range(1));
    GainCompensator compensator;
    // The initialiser's two arguments follow the size: 256 selects 4 and 3, and any other size
    // (128 here) selects 6 and 2.
    gain_compensator_init(compensator, count == 256 ? 4 : 6, count == 256 ? 3 : 2);
    const bench::GainFixture gains = bench::busy_gain_points();
    const auto input = random_floats(2 * count, 4);
    auto overlap = random_floats(count, 5);
    std::vector<float> output(count);
    for (auto _ : state) {
        gain_compensate_at(level, compensator, input.data(), overlap.data(), gains.previous, gains.current, count,
                           output.data());
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_GainCompensatePath)->Apply([](auto* b) { every_level(b, {256, 128}); });

// Second argument: element count (512: the ATRAC3 band window).
void BM_MultiplyInPlacePath(benchmark::State& state) {
    SimdLevel level;
    if (!bench::level_of(state, level)) return;
    const int count = static_cast<int>(state.range(1));
    // Each call rewrites destination, so later iterations multiply the previous product again.
    // Only the time is measured, not the values.
    auto destination = random_floats(count, 6);
    const auto source = random_floats(count, 7);
    for (auto _ : state) {
        multiply_in_place_at(level, destination.data(), source.data(), count);
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MultiplyInPlacePath)->Apply([](auto* b) { every_level(b, {512, 128}); });

// Second argument: values (32: the widest ATRAC3 subband).
void BM_ScaleIntegersPath(benchmark::State& state) {
    SimdLevel level;
    if (!bench::level_of(state, level)) return;
    const int count = static_cast<int>(state.range(1));
    std::vector<int32_t> source(static_cast<size_t>(count));
    // These are small integers from -30 to 30 in a scrambled order. For i = 1, 7919 % 61 = 50, and
    // 50 - 30 gives 20.
    for (int i = 0; i < count; ++i) source[static_cast<size_t>(i)] = (i * 7919) % 61 - 30;
    std::vector<float> destination(static_cast<size_t>(count));
    for (auto _ : state) {
        scale_integers_at(level, destination.data(), source.data(), 0.0123f, count);
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ScaleIntegersPath)->Apply([](auto* b) { every_level(b, {32, 1024}); });

// Second argument: values (16 to 128: ATRAC3+ quantisation units).
void BM_ScaleIntegers16Path(benchmark::State& state) {
    SimdLevel level;
    if (!bench::level_of(state, level)) return;
    const int count = static_cast<int>(state.range(1));
    std::vector<int16_t> source(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) source[static_cast<size_t>(i)] = static_cast<int16_t>((i * 7919) % 61 - 30);
    std::vector<float> destination(static_cast<size_t>(count));
    for (auto _ : state) {
        scale_integers16_at(level, destination.data(), source.data(), 0.0123f, count);
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ScaleIntegers16Path)->Apply([](auto* b) { every_level(b, {32, 128}); });

// Second argument: channels; one ATRAC3 block of 1024 samples per channel.
void BM_InterleavePcm16Path(benchmark::State& state) {
    SimdLevel level;
    if (!bench::level_of(state, level)) return;
    const int channel_count = static_cast<int>(state.range(1));
    const auto left = random_floats(1024, 8);
    const auto right = random_floats(1024, 9);
    // channels always holds two pointers; with channel_count 1 only left is read. out has two
    // bytes per 16-bit sample, so stereo takes 1024 * 2 * 2 = 4096 bytes.
    const float* const channels[] = {left.data(), right.data()};
    std::vector<uint8_t> out(1024 * 2 * channel_count);
    for (auto _ : state) {
        interleave_pcm16_at(level, channels, channel_count, 1024, out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}
// Here the second argument is the channel count, 1 or 2.
BENCHMARK(BM_InterleavePcm16Path)->Apply([](auto* b) { every_level(b, {1, 2}); });

}  // namespace
