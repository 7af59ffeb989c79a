// The element-wise kernels for any lane type (dsp/lanes.h): whole vectors,
// then the one-value form for the last few values. On PlainLanes the vector
// loop is that form, so it is the plain path.
//
// In an unnamed namespace for the reason given in dsp/lanes.h.
#pragma once

#include <cstdint>

#include "dsp/lanes.h"
#include "dsp/vector_ops.h"

namespace at3dec {
namespace {

// Each element is loaded before it is stored, so destination == source works.
template <class L>
void multiply_lanes(float* destination, const float* source, int count) {
    int i = 0;
    for (; i + L::width <= count; i += L::width) {
        L::store(destination + i, L::mul(L::load(destination + i), L::load(source + i)));
    }
    for (; i < count; ++i) destination[i] = destination[i] * source[i];
}

template <class L>
void scale_integers_lanes(float* destination, const int32_t* source, float step, int count) {
    const typename L::V steps = L::splat(step);
    int i = 0;
    for (; i + L::width <= count; i += L::width) {
        L::store(destination + i, L::mul(L::load_int32(source + i), steps));
    }
    for (; i < count; ++i) destination[i] = static_cast<float>(source[i]) * step;
}

template <class L>
void scale_integers16_lanes(float* destination, const int16_t* source, float step, int count) {
    const typename L::V steps = L::splat(step);
    int i = 0;
    for (; i + L::width <= count; i += L::width) {
        L::store(destination + i, L::mul(L::load_int16(source + i), steps));
    }
    for (; i < count; ++i) destination[i] = static_cast<float>(source[i]) * step;
}

// One mix for the values first .. count - 1 (the vector loop leaves the last few).
template <class L, MixPair mode>
int mix_pair_span(float* x, float* y, int first, int count) {
    using V = typename L::V;
    const V two = L::splat(2.0f);
    const V minus_two = L::splat(-2.0f);
    int i = first;
    for (; i + L::width <= count; i += L::width) {
        const V a = L::load(x + i);
        const V b = L::load(y + i);
        if (mode == MixPair::double_second_and_difference) {
            L::store(x + i, L::mul(two, b));
            L::store(y + i, L::mul(two, L::sub(a, b)));
        } else if (mode == MixPair::double_sum_and_negated_second) {
            L::store(x + i, L::mul(two, L::add(a, b)));
            L::store(y + i, L::mul(minus_two, b));
        } else {
            L::store(x + i, L::add(a, b));
            L::store(y + i, L::sub(a, b));
        }
    }
    return i;
}

template <class L>
void mix_pair_lanes(float* x, float* y, int count, MixPair mode) {
    switch (mode) {
        case MixPair::double_second_and_difference: {
            const int i = mix_pair_span<L, MixPair::double_second_and_difference>(x, y, 0, count);
            mix_pair_span<PlainLanes, MixPair::double_second_and_difference>(x, y, i, count);
            return;
        }
        case MixPair::double_sum_and_negated_second: {
            const int i = mix_pair_span<L, MixPair::double_sum_and_negated_second>(x, y, 0, count);
            mix_pair_span<PlainLanes, MixPair::double_sum_and_negated_second>(x, y, i, count);
            return;
        }
        case MixPair::sum_and_difference: {
            const int i = mix_pair_span<L, MixPair::sum_and_difference>(x, y, 0, count);
            mix_pair_span<PlainLanes, MixPair::sum_and_difference>(x, y, i, count);
            return;
        }
    }
}

}  // namespace
}  // namespace at3dec
