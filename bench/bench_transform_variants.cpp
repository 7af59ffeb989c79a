// Each optimised transform routine beside its plain reference, ns per call:
// the argument after the size is the SIMD level (0 plain, 1 SSE2, 2 AVX2);
// levels the processor lacks are skipped. Needs the stand-in tables for the
// filter bank (AT3DEC_ATRAC3P_STANDIN=ON).
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "atrac3p/atrac3p_data_tables.h"
#include "atrac3p/channel_unit.h"
#include "atrac3p/filter_bank.h"
#include "core/simd_level.h"
#include "dsp/fft.h"
#include "dsp/mdct.h"
#include "tools/common/random_signal.h"

#include "bench_support.h"

using namespace at3dec;

namespace {

// The decoders' plans: 512 points at 2^-15, 256 at -1, 32 at 2^-10.
double plan_scale(int log2_size) { return log2_size == 9 ? 1.0 / 32768.0 : log2_size == 8 ? -1.0 : 1.0 / 1024.0; }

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
    Plan p(log2_size);
    if (!p.ok) return;
    const int n = 1 << log2_size;
    const auto input = random_floats(n / 2, 1);
    std::vector<float> output(n);
    for (auto _ : state) {
        inverse_mdct_at(level, p.plan, output.data(), input.data());
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_InverseMdctVariant)->ArgsProduct({{8, 9}, {0, 1, 2}});

// Arguments: FFT size exponent, level (the FFTs inside the 256- and 512-point transforms).
void BM_FftVariant(benchmark::State& state) {
    const int log2_size = static_cast<int>(state.range(0));
    SimdLevel level;
    if (!bench::level_of(state, level, 1)) return;
    Plan p(log2_size + 2);
    if (!p.ok) return;
    const auto input = random_floats(2 << log2_size, 2);
    std::vector<float> z(input.size());
    for (auto _ : state) {
        std::memcpy(z.data(), input.data(), input.size() * sizeof(float));
        fft_run_at(level, p.plan.fft, reinterpret_cast<ComplexFloat*>(z.data()));
        benchmark::DoNotOptimize(z.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FftVariant)->ArgsProduct({{6, 7}, {0, 1, 2}});

// Arguments: MDCT size exponent, transform count, level. Transforms side by side.
void BM_InverseMdctBatchVariant(benchmark::State& state) {
    const int log2_size = static_cast<int>(state.range(0));
    const int count = static_cast<int>(state.range(1));
    SimdLevel level;
    if (!bench::level_of(state, level, 2)) return;
    Plan p(log2_size);
    if (!p.ok) return;
    const int n = 1 << log2_size;
    const auto input = random_floats(static_cast<std::size_t>(count) * n / 2, 3);
    std::vector<float> output(static_cast<std::size_t>(count) * n);
    for (auto _ : state) {
        inverse_mdct_batch_at(level, p.plan, output.data(), n, input.data(), n / 2, count);
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_InverseMdctBatchVariant)->ArgsProduct({{8}, {16}, {0, 1, 2}})->ArgsProduct({{9}, {4}, {0, 1, 2}});

// The filter bank for one channel and block. Argument: level, or -1 for the
// step-by-step reference.
void BM_FilterBankVariant(benchmark::State& state) {
    const bool reference = state.range(0) < 0;
    SimdLevel level = SimdLevel::plain;
    if (reference)
        state.SetLabel("reference");
    else if (!bench::level_of(state, level))
        return;
    build_filter_bank_window();
    Plan p(5);
    if (!p.ok) return;
    auto history = std::make_unique<QmfHistory>();
    std::memset(history.get(), 0, sizeof(QmfHistory));
    const auto input = random_floats(2048, 5);
    std::vector<float> output(2048);
    for (auto _ : state) {
        if (reference) {
            filter_bank_synthesis_reference(p.plan, *history, input.data(), output.data());
        } else {
            filter_bank_synthesis_at(level, p.plan, *history, input.data(), output.data());
        }
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FilterBankVariant)->Arg(-1)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace
