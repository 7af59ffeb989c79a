// Element-wise float operations used for windows and envelopes.
#pragma once

#include <cstdint>

#include "core/simd_level.h"

namespace at3dec {

// destination[i] *= source[i] for i < count; a count of 0 or less does nothing.
// The arrays may be the same one; no alignment is required.
// Runs the fastest path simd_level() allows; every path gives the same bytes.
void multiply_in_place(float* destination, const float* source, int count);

// The same on one given path, for comparing paths and timing them.
// level must not exceed simd_level_supported().
void multiply_in_place_at(SimdLevel level, float* destination, const float* source, int count);

// destination[i] = float(source[i]) * step for i < count (the conversion
// rounds to nearest); a count of 0 or less does nothing. Same paths as above.
void scale_integers(float* destination, const int32_t* source, float step, int count);
void scale_integers_at(SimdLevel level, float* destination, const int32_t* source, float step, int count);

// The same from 16-bit integers.
void scale_integers16(float* destination, const int16_t* source, float step, int count);
void scale_integers16_at(SimdLevel level, float* destination, const int16_t* source, float step, int count);

}  // namespace at3dec
