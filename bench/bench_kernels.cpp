// Every vector kernel beside its plain form, ns per call, at the sizes the
// decoders use: one registry of kernel benchmarks, each run on every level
// this processor runs (the level argument: 0 plain, 1 SSE2, 2 AVX2, 3 NEON;
// the others are skipped). Needs the stand-in tables for the filter bank
// (AT3DEC_ATRAC3P_STANDIN=ON).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "atrac3p/atrac3p_data_tables.h"
#include "atrac3p/channel_unit.h"
#include "atrac3p/filter_bank.h"
#include "core/simd_level.h"
#include "dsp/atrac_common_tables.h"
#include "dsp/fft.h"
#include "dsp/gain_compensation.h"
#include "dsp/mdct.h"
#include "dsp/pcm16.h"
#include "dsp/qmf_synthesis.h"
#include "dsp/vector_ops.h"
#include "tools/common/random_signal.h"

#include "bench_support.h"

using namespace at3dec;

namespace {

// Each kernel benchmark registers all four levels; a level this processor cannot run is skipped
// inside the benchmark.
constexpr std::initializer_list<int64_t> LEVELS = {0, 1, 2, 3};

// Each size gets one run per level, with arguments ordered (level, size) so state.range(0) is the
// level and range(1) the size; sizes {256, 512} give eight runs.
void every_level(benchmark::internal::Benchmark* b, std::initializer_list<int64_t> sizes) {
    for (int64_t size : sizes) {
        for (int64_t level : LEVELS) b->Args({level, size});
    }
}

// Second argument: samples per input band.
void BM_QmfSynthesisPath(benchmark::State& state) {
    SimdLevel level;
    // When bench::level_of rejects the level, the run ends here without timing anything.
    if (!bench::level_of(state, level)) return;
    const DspKernels& kernels = bench::kernels_for(level);
    // The shared tables are built before the timed loop, so their set-up is not measured.
    build_atrac_common_tables();
    const int count = static_cast<int>(state.range(1));
    const auto low = random_floats(count, 2);
    const auto high = random_floats(count, 3);
    // The delay line is zeroed once and carries over between iterations; scratch holds the delay
    // line plus the output, 46 + 512 floats for count 256.
    std::vector<float> output(2 * count), delay(46, 0.0f), scratch(46 + 2 * count);
    for (auto _ : state) {
        atrac_qmf_synthesis(kernels, low.data(), high.data(), count, output.data(), delay.data(), scratch.data());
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
    const DspKernels& kernels = bench::kernels_for(level);
    const int count = static_cast<int>(state.range(1));
    GainCompensator compensator;
    // Same settings as the plain BM_GainCompensate: 256 samples use (4, 3) and 128 use (6, 2), so
    // results compare across both files.
    gain_compensator_init(compensator, count == 256 ? 4 : 6, count == 256 ? 3 : 2);
    const bench::GainFixture gains = bench::busy_gain_points();
    const auto input = random_floats(2 * count, 4);
    auto overlap = random_floats(count, 5);
    std::vector<float> output(count);
    for (auto _ : state) {
        gain_compensate(kernels, compensator, input.data(), overlap.data(), gains.previous, gains.current, count,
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
    const DspKernels& kernels = bench::kernels_for(level);
    const int count = static_cast<int>(state.range(1));
    auto destination = random_floats(count, 6);
    const auto source = random_floats(count, 7);
    for (auto _ : state) {
        // The destination is not restored between calls, so each call multiplies the previous
        // result again.
        multiply_in_place(kernels, destination.data(), source.data(), count);
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MultiplyInPlacePath)->Apply([](auto* b) { every_level(b, {512, 128}); });

// Second argument: values (32: the widest ATRAC3 subband).
void BM_ScaleIntegersPath(benchmark::State& state) {
    SimdLevel level;
    if (!bench::level_of(state, level)) return;
    const DspKernels& kernels = bench::kernels_for(level);
    const int count = static_cast<int>(state.range(1));
    std::vector<int32_t> source(static_cast<size_t>(count));
    // The formula gives integers in -30..30 without a generator; i = 1 gives 7919 % 61 = 50, so
    // 20.
    for (int i = 0; i < count; ++i) source[static_cast<size_t>(i)] = (i * 7919) % 61 - 30;
    std::vector<float> destination(static_cast<size_t>(count));
    for (auto _ : state) {
        scale_integers(kernels, destination.data(), source.data(), 0.0123f, count);
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ScaleIntegersPath)->Apply([](auto* b) { every_level(b, {32, 1024}); });

// Second argument: values (16 to 128: ATRAC3+ quantisation units).
void BM_ScaleIntegers16Path(benchmark::State& state) {
    SimdLevel level;
    if (!bench::level_of(state, level)) return;
    const DspKernels& kernels = bench::kernels_for(level);
    const int count = static_cast<int>(state.range(1));
    std::vector<int16_t> source(static_cast<size_t>(count));
    // The same -30..30 pattern as BM_ScaleIntegersPath, stored as int16.
    for (int i = 0; i < count; ++i) source[static_cast<size_t>(i)] = static_cast<int16_t>((i * 7919) % 61 - 30);
    std::vector<float> destination(static_cast<size_t>(count));
    for (auto _ : state) {
        scale_integers16(kernels, destination.data(), source.data(), 0.0123f, count);
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ScaleIntegers16Path)->Apply([](auto* b) { every_level(b, {32, 128}); });

// Second argument: channels; one ATRAC3 block of 1024 samples per channel.
void BM_InterleavePcm16Path(benchmark::State& state) {
    SimdLevel level;
    if (!bench::level_of(state, level)) return;
    const DspKernels& kernels = bench::kernels_for(level);
    const int channel_count = static_cast<int>(state.range(1));
    const auto left = random_floats(1024, 8);
    const auto right = random_floats(1024, 9);
    // Both channel pointers are always passed; channel_count decides how many are read.
    const float* const channels[] = {left.data(), right.data()};
    // Two bytes per 16-bit sample: 1024 × 2 × 2 = 4096 bytes for stereo.
    std::vector<uint8_t> out(1024 * 2 * channel_count);
    for (auto _ : state) {
        interleave_pcm16(kernels, channels, channel_count, 1024, out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_InterleavePcm16Path)->Apply([](auto* b) { every_level(b, {1, 2}); });

// The decoders' plans: 512 points at 2^-15, 256 at -1, 32 at 2^-10.
double plan_scale(int log2_size) { return log2_size == 9 ? 1.0 / 32768.0 : log2_size == 8 ? -1.0 : 1.0 / 1024.0; }

// Creates the plan in the constructor and frees it in the destructor, so every early return
// releases it; ok records whether mdct_plan_init returned 0.
struct Plan {
    MdctPlan plan{};
    explicit Plan(int log2_size) { ok = mdct_plan_init(plan, log2_size, 1, plan_scale(log2_size)) == 0; }
    ~Plan() { mdct_plan_free(plan); }
    bool ok = false;
};

// Arguments: MDCT size exponent, level. One full inverse transform.
void BM_InverseMdctVariant(benchmark::State& state) {
    const int log2_size = static_cast<int>(state.range(0));
    SimdLevel level;
    if (!bench::level_of(state, level, 1)) return;
    const DspKernels& kernels = bench::kernels_for(level);
    Plan p(log2_size);
    // If the plan could not be set up, the run ends without timing.
    if (!p.ok) return;
    const int n = 1 << log2_size;
    const auto input = random_floats(n / 2, 1);
    std::vector<float> output(n);
    for (auto _ : state) {
        inverse_mdct(kernels, p.plan, output.data(), input.data());
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
}
// Arguments here are (size, level), the reverse of every_level's order: sizes 8 and 9 times four
// levels give eight runs.
BENCHMARK(BM_InverseMdctVariant)->ArgsProduct({{8, 9}, LEVELS});

// Arguments: FFT size exponent, level (the FFTs inside the 256- and 512-point transforms).
void BM_FftVariant(benchmark::State& state) {
    const int log2_size = static_cast<int>(state.range(0));
    SimdLevel level;
    if (!bench::level_of(state, level, 1)) return;
    const DspKernels& kernels = bench::kernels_for(level);
    // The FFT of 2^k points is taken from the plan of a 2^(k+2)-point MDCT, so k = 6 comes from
    // the 256-point plan and k = 7 from the 512-point one.
    Plan p(log2_size + 2);
    if (!p.ok) return;
    // 2 << k floats hold 2^k interleaved complex values, e.g. 128 floats for 64 points.
    const auto input = random_floats(2 << log2_size, 2);
    std::vector<float> z(input.size());
    for (auto _ : state) {
        // fft_run transforms in place, so the input is copied back each iteration to give every
        // call the same data; the copy is part of the measured time.
        std::memcpy(z.data(), input.data(), input.size() * sizeof(float));
        fft_run(kernels, p.plan.fft, reinterpret_cast<ComplexFloat*>(z.data()));
        benchmark::DoNotOptimize(z.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FftVariant)->ArgsProduct({{6, 7}, LEVELS});

// Arguments: MDCT size exponent, transform count, level. Transforms side by side.
void BM_InverseMdctBatchVariant(benchmark::State& state) {
    const int log2_size = static_cast<int>(state.range(0));
    const int count = static_cast<int>(state.range(1));
    SimdLevel level;
    if (!bench::level_of(state, level, 2)) return;
    const DspKernels& kernels = bench::kernels_for(level);
    Plan p(log2_size);
    if (!p.ok) return;
    const int n = 1 << log2_size;
    const auto input = random_floats(static_cast<std::size_t>(count) * n / 2, 3);
    std::vector<float> output(static_cast<std::size_t>(count) * n);
    for (auto _ : state) {
        // count transforms are run in one call, each output n floats apart and each input n / 2
        // floats apart.
        inverse_mdct_batch(kernels, p.plan, output.data(), n, input.data(), n / 2, count);
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
}
// Two products are registered: 16 transforms of 256 points and 4 of 512 points, each at all four
// levels, eight runs in all.
BENCHMARK(BM_InverseMdctBatchVariant)->ArgsProduct({{8}, {16}, LEVELS})->ArgsProduct({{9}, {4}, LEVELS});

// The filter bank for one channel and block. Argument: level.
void BM_FilterBankVariant(benchmark::State& state) {
    SimdLevel level;
    if (!bench::level_of(state, level)) return;
    const DspKernels& kernels = bench::kernels_for(level);
    const FilterBankWindow& window = filter_bank_window();
    // The 32-point plan scaled by 2^-10, the same one BM_Atrac3pFilterBankBlock builds.
    Plan p(5);
    if (!p.ok) return;
    auto history = std::make_unique<FilterBankHistory>();
    // Zeroed once and not reset, so later iterations run on the history earlier calls left.
    std::memset(history.get(), 0, sizeof(FilterBankHistory));
    const auto input = random_floats(2048, 5);
    std::vector<float> output(2048);
    for (auto _ : state) {
        kernels.filter_bank_synthesis(p.plan, *history, window, input.data(), output.data());
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
}
// One run per level, timed in microseconds like the plain filter-bank benchmark.
BENCHMARK(BM_FilterBankVariant)->ArgsProduct({LEVELS})->Unit(benchmark::kMicrosecond);

}  // namespace
