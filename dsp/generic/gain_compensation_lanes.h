// The gain compensation for any lane type (dsp/lanes.h). The kernels work on
// samples [first, end) in whole vectors and return where they stopped (the
// walk finishes the last few samples one at a time); every sample gets the
// same operations in the same order. On PlainLanes it is the plain path.
#pragma once

#include <cstddef>
#include <cstring>

#include "dsp/gain_compensation.h"
#include "dsp/lanes.h"

namespace at3dec {

// In an unnamed namespace for the reason given in dsp/lanes.h.
namespace {

inline float new_block_scale(const GainCompensator& compensator, const GainPoints& current) {
    return current.point_count > 0 ? compensator.gain_levels[current.level_codes[0]] : 1.0f;
}

template <class L>
struct GainKernels {
    // input * scale + overlap
    static int sum(const float* input, const float* overlap, float scale, int first, int end, float* output) {
        const typename L::V s = L::splat(scale);
        int i = first;
        for (; i + L::width <= end; i += L::width) {
            L::store(output + i, L::add(L::mul(L::load(input + i), s), L::load(overlap + i)));
        }
        return i;
    }
    // The same times one level.
    static int level(const float* input, const float* overlap, float scale, float level, int first, int end,
                     float* output) {
        const typename L::V s = L::splat(scale);
        const typename L::V l = L::splat(level);
        int i = first;
        for (; i + L::width <= end; i += L::width) {
            const typename L::V v = L::add(L::mul(L::load(input + i), s), L::load(overlap + i));
            L::store(output + i, L::mul(v, l));
        }
        return i;
    }
    // The same times levels[i - first].
    static int levels(const float* input, const float* overlap, float scale, const float* levels, int first,
                      int end, float* output) {
        const typename L::V s = L::splat(scale);
        int i = first;
        for (; i + L::width <= end; i += L::width) {
            const typename L::V v = L::add(L::mul(L::load(input + i), s), L::load(overlap + i));
            L::store(output + i, L::mul(v, L::load(levels + (i - first))));
        }
        return i;
    }
};

// The vector paths split the band into the same segments. A glide's levels
// form a running product, so they are computed one after another exactly as
// the plain loop does and then applied several samples at a time; every other
// sample's three operations are independent of its neighbours.
constexpr int GAIN_MAX_SPAN = 1 << 5;

// The segment walk; the same code for every lane type, with the kernels inline.
template <class L>
void gain_compensate_lanes(const GainCompensator& compensator, const float* input, float* overlap,
                           const GainPoints& previous, const GainPoints& current, int count, float* output) {
    using Kernels = GainKernels<L>;
    const float scale = new_block_scale(compensator, current);
    const int span = compensator.location_span;

    int i = 0;
    for (int j = 0; j < previous.point_count; ++j) {
        const int position = previous.location_codes[j] << compensator.location_shift;
        float level = compensator.gain_levels[previous.level_codes[j]];
        const int next_code =
            j + 1 < previous.point_count ? previous.level_codes[j + 1] : compensator.level_offset;
        const float step = compensator.gain_steps[15 + next_code - previous.level_codes[j]];

        if (i < position) {
            i = Kernels::level(input, overlap, scale, level, i, position, output);
            for (; i < position; ++i) output[i] = (input[i] * scale + overlap[i]) * level;
        }
        float glide[GAIN_MAX_SPAN];
        const int glide_end = position + span;
        const int glide_first = i;
        for (int k = 0; k < glide_end - glide_first; ++k) {
            glide[k] = level;
            level = level * step;
        }
        i = Kernels::levels(input, overlap, scale, glide, i, glide_end, output);
        for (; i < glide_end; ++i) output[i] = (input[i] * scale + overlap[i]) * glide[i - glide_first];
    }
    i = Kernels::sum(input, overlap, scale, i, count, output);
    for (; i < count; ++i) output[i] = input[i] * scale + overlap[i];

    std::memcpy(overlap, input + count, static_cast<std::size_t>(count) * sizeof(float));
}

}  // namespace
}  // namespace at3dec
