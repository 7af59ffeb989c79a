// Element-wise float operations used for windows and envelopes.
#pragma once

namespace at3dec {

// destination[i] *= source[i] for i < count; a count of 0 or less does nothing.
// The arrays may be the same one; no alignment is required.
void multiply_in_place(float* destination, const float* source, int count);

}  // namespace at3dec
