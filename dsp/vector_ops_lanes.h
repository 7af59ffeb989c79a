// The element-wise vector operations for any lane type of dsp/transform_lanes.h:
// whole vectors, then the plain form for the last few values.
//
// In an unnamed namespace for the same reason as transform_lanes.h.
#pragma once

#include "dsp/transform_lanes.h"

namespace at3dec {
namespace {

void multiply_plain(float* destination, const float* source, int first, int count) {
    for (int i = first; i < count; ++i) {
        destination[i] = destination[i] * source[i];
    }
}

// Each element is loaded before it is stored, so destination == source works.
template <class L>
void multiply_lanes(float* destination, const float* source, int count) {
    int i = 0;
    for (; i + L::width <= count; i += L::width) {
        L::store(destination + i, L::mul(L::load(destination + i), L::load(source + i)));
    }
    multiply_plain(destination, source, i, count);
}

}  // namespace
}  // namespace at3dec
