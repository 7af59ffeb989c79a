// Fixtures shared by the benchmarks.
#pragma once

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "at3dec/at3dec.h"
#include "core/simd_level.h"
#include "dsp/kernels.h"
#include "dsp/gain_compensation.h"

namespace at3dec::bench {

// A busy stereo signal, interleaved: tones across the spectrum plus a little noise.
inline std::vector<int16_t> busy_stereo_signal(int seconds, int rate) {
    std::vector<int16_t> out;
    uint32_t noise = 12345;
    for (int t = 0; t < seconds * rate; ++t) {
        const double s = static_cast<double>(t) / rate;
        for (int c = 0; c < 2; ++c) {
            double v = 0.0;
            for (int k = 1; k <= 6; ++k) v += 0.05 * std::sin(2.0 * 3.14159265358979 * (330.0 * k * k + 100.0 * c) * s);
            noise = noise * 1664525u + 1013904223u;
            v += 0.02 * (static_cast<double>(noise >> 8) / 16777216.0 - 0.5);
            out.push_back(static_cast<int16_t>(std::lround(v * 32767.0)));
        }
    }
    return out;
}

// Gain points that make every kind of compensation segment run: three points
// in the previous block and one scaling the whole current block.
struct GainFixture {
    GainPoints previous{};
    GainPoints current{};
};

inline GainFixture busy_gain_points() {
    GainFixture fixture;
    fixture.previous.point_count = 3;
    const int levels[] = {2, 7, 5}, locations[] = {3, 12, 20};
    for (int j = 0; j < 3; ++j) {
        fixture.previous.level_codes[j] = levels[j];
        fixture.previous.location_codes[j] = locations[j];
    }
    fixture.current.point_count = 1;
    fixture.current.level_codes[0] = 3;
    return fixture;
}

// The kernel table of a level level_of() accepted.
inline const DspKernels& kernels_for(SimdLevel level) { return *dsp_kernel_table(level); }

// The SIMD level given as benchmark argument `index` (0 plain, 1 SSE2, 2 AVX2, 3 NEON, 4 SIMD128),
// named in the label; false, and the benchmark skipped, when this processor
// cannot run it.
inline bool level_of(benchmark::State& state, SimdLevel& level, int index = 0) {
    level = static_cast<SimdLevel>(state.range(index));
    if (!simd_level_available(level)) {
        state.SkipWithError("path not supported by this processor");
        return false;
    }
    const char* const names[] = {"plain", "sse2", "avx2", "neon", "simd128"};
    state.SetLabel(names[static_cast<int>(level)]);
    return true;
}

// Output bytes are counted and dropped, as a program writing to a pipe would hand them on.
inline int count_and_discard(void* opaque, const unsigned char*, std::size_t size) {
    *static_cast<std::size_t*>(opaque) += size;
    return 0;
}

// One streamed decode of a whole file, output discarded; returns the bytes
// written, or 0 after marking the benchmark failed.
inline std::size_t stream_decode_discarding(benchmark::State& state, const std::vector<uint8_t>& image) {
    std::size_t written = 0;
    const int result = at3dec_decode_wave_stream(image.data(), image.size(), count_and_discard, &written);
    if (result != AT3DEC_OK) {
        state.SkipWithError(at3dec_strerror(result));
        return 0;
    }
    return written;
}

}  // namespace at3dec::bench
