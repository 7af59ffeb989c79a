// Reproducible test signals: uniform values in [-1, 1) from a seeded generator.
#pragma once

#include <cstddef>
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

}  // namespace at3dec
