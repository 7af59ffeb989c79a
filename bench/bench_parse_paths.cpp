// The codecs' own optimised steps beside their plain references, ns per call:
// reading one unit's quantised coefficients (ATRAC3+) and one subband's
// quantised values (ATRAC3) with and without end checks, and joint-stereo
// unmixing of one block on each vector path.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "atrac3/atrac3.h"
#include "atrac3/atrac3_decoder.h"
#include "atrac3/atrac3_tables.h"
#include "atrac3p/code_tables.h"
#include "atrac3p/parse_steps.h"
#include "core/bit_reader.h"
#include "core/simd_level.h"
#include "tools/common/random_signal.h"

#include "bench_support.h"

using namespace at3dec;

namespace {

std::vector<uint8_t> random_bytes(int count, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> bytes(static_cast<size_t>(count));
    for (auto& b : bytes) b = static_cast<uint8_t>(rng());
    return bytes;
}

// Arguments: 0 plain reader, 1 the one the decoder calls; codebook entry. 64 coefficients.
void BM_ReadUnitCoeffsPath(benchmark::State& state) {
    const bool fast = state.range(0) != 0;
    const int entry = static_cast<int>(state.range(1));
    const std::vector<uint8_t> data = random_bytes(4096, 5);
    const SpectrumCodebook& book = spectrum_books[entry];
    const VlcTable& codes = spectrum_code_for(entry);
    std::vector<int16_t> out(64 + 16);
    for (auto _ : state) {
        BitReader reader;
        init_bit_reader(reader, data.data(), 4096 * 8);
        reader.bit_index = 3;
        if (fast)
            read_unit_coeffs(reader, book, codes, out.data(), 64);
        else
            read_unit_coeffs_plain(reader, book, codes, out.data(), 64);
        benchmark::DoNotOptimize(out.data());
        benchmark::DoNotOptimize(reader.bit_index);
    }
    state.SetLabel(fast ? "unchecked" : "plain");
}
BENCHMARK(BM_ReadUnitCoeffsPath)->Args({0, 6})->Args({1, 6})->Args({0, 0})->Args({1, 0});

// Arguments: 0 plain reader, 1 the one the decoder calls; selector. 32 values, prefix-coded.
void BM_Atrac3ReadQuantisedPath(benchmark::State& state) {
    atrac3_build_static_tables();
    const bool fast = state.range(0) != 0;
    const int selector = static_cast<int>(state.range(1));
    const std::vector<uint8_t> data = random_bytes(192, 6);
    int32_t values[32];
    for (auto _ : state) {
        BitReader reader;
        init_bit_reader(reader, data.data(), 192 * 8);
        reader.bit_index = 5;
        if (fast)
            atrac3_read_quantised(reader, selector, 0, values, 32);
        else
            atrac3_read_quantised_plain(reader, selector, 0, values, 32);
        benchmark::DoNotOptimize(values);
        benchmark::DoNotOptimize(reader.bit_index);
    }
    state.SetLabel(fast ? "unchecked" : "plain");
}
BENCHMARK(BM_Atrac3ReadQuantisedPath)->Args({0, 1})->Args({1, 1})->Args({0, 4})->Args({1, 4});

// Argument: 0 plain, 1 SSE2. One block of 1024 samples per unit, selectors changing in every band.
void BM_Atrac3UnmixBandsPath(benchmark::State& state) {
    SimdLevel level;
    if (!bench::level_of(state, level)) return;
    const DspKernels& kernels = bench::kernels_for(level);
    std::vector<float> su1 = random_floats(1024, 11), su2 = random_floats(1024, 12);
    const int32_t old_selectors[4] = {3, 0, 1, 3};
    const int32_t new_selectors[4] = {3, 1, 2, 0};
    for (auto _ : state) {
        atrac3_unmix_bands(kernels, su1.data(), su2.data(), old_selectors, new_selectors);
        benchmark::DoNotOptimize(su1.data());
        benchmark::DoNotOptimize(su2.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Atrac3UnmixBandsPath)->Arg(0)->Arg(1);

}  // namespace
