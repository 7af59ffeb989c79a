#include "dsp/vector_ops.h"

namespace at3dec {

void multiply_in_place(float* destination, const float* source, int count) {
    for (int i = 0; i < count; ++i) {
        destination[i] = destination[i] * source[i];
    }
}

}  // namespace at3dec
