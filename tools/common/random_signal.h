// Reproducible test signals: uniform values in [-1, 1) from a seeded generator,
// and 16-bit PCM noise made from them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace at3dec {

inline std::vector<float> random_floats(std::size_t count, unsigned seed) {
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    std::vector<float> values(count);
    for (float& v : values) v = value(generator);
    return values;
}

// random_floats(count, seed) scaled by `amplitude` (at most 32767) and truncated to 16 bits.
inline std::vector<int16_t> random_pcm16(std::size_t count, unsigned seed, float amplitude) {
    std::vector<int16_t> pcm;
    pcm.reserve(count);
    for (float v : random_floats(count, seed)) pcm.push_back(static_cast<int16_t>(v * amplitude));
    return pcm;
}

}  // namespace at3dec
