// Per-call cost of the shared signal-processing steps at the sizes the
// decoders use.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "dsp/kernels.h"
#include "dsp/atrac_common_tables.h"
#include "dsp/gain_compensation.h"
#include "dsp/mdct.h"
#include "dsp/qmf_synthesis.h"
#include "tools/common/random_signal.h"

#include "bench_support.h"

using namespace at3dec;

namespace {

// Arguments: size exponent, whether only the middle half is produced.
void BM_InverseMdct(benchmark::State& state) {
    const int log2_size = static_cast<int>(state.range(0));
    const bool half = state.range(1) != 0;
    // The decoders' plans: 512 points at 2^-15, 256 at -1, 32 at 2^-10.
    const double scale = log2_size == 9 ? 1.0 / 32768.0 : log2_size == 8 ? -1.0 : 1.0 / 1024.0;
    MdctPlan plan{};
    if (mdct_plan_init(plan, log2_size, 1, scale) != 0) {
        state.SkipWithError("plan set-up failed");
        return;
    }
    const int n = 1 << log2_size;
    const auto input = random_floats(n / 2, 1);
    std::vector<float> output(n);
    for (auto _ : state) {
        if (half) {
            inverse_mdct_half(default_dsp_kernels(), plan, output.data(), input.data());
        } else {
            inverse_mdct(default_dsp_kernels(), plan, output.data(), input.data());
        }
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
    mdct_plan_free(plan);
}
BENCHMARK(BM_InverseMdct)->Args({9, 0})->Args({8, 0})->Args({5, 0})->Args({5, 1});

// Argument: samples per input band.
void BM_QmfSynthesis(benchmark::State& state) {
    build_atrac_common_tables();
    const int count = static_cast<int>(state.range(0));
    const auto low = random_floats(count, 2);
    const auto high = random_floats(count, 3);
    std::vector<float> output(2 * count), delay(46, 0.0f), scratch(46 + 2 * count);
    for (auto _ : state) {
        atrac_qmf_synthesis(default_dsp_kernels(), low.data(), high.data(), count, output.data(), delay.data(),
                            scratch.data());
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_QmfSynthesis)->Arg(256)->Arg(512);

// Argument: samples per band (256: ATRAC3 parameters, 128: ATRAC3+ parameters).
// Three gain points in the previous block and a scaled current block, so every
// kind of loop runs.
void BM_GainCompensate(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    GainCompensator compensator;
    if (count == 256) {
        gain_compensator_init(compensator, 4, 3);
    } else {
        gain_compensator_init(compensator, 6, 2);
    }
    const bench::GainFixture gains = bench::busy_gain_points();
    const auto input = random_floats(2 * count, 4);
    auto overlap = random_floats(count, 5);
    std::vector<float> output(count);
    for (auto _ : state) {
        gain_compensate(default_dsp_kernels(), compensator, input.data(), overlap.data(), gains.previous,
                        gains.current, count, output.data());
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_GainCompensate)->Arg(256)->Arg(128);

}  // namespace
