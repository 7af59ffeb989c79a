/*
 * Tests multiply_in_place through the default kernel table. It checks that exactly count products
 * land in the destination with nothing written around them, that a zero or negative count leaves
 * the data alone, and that passing one array as both operands squares it.
 */
#include "dsp/vector_ops.h"
#include "dsp/kernels.h"

#include <gtest/gtest.h>

#include <vector>

using namespace at3dec;

namespace {

TEST(MultiplyInPlace, MultipliesExactlyCountElements) {
    // Odd counts and an unaligned start exercise any blocked or vector path's tail.
    for (int count : {1, 3, 13, 16, 31, 64, 255}) {
        // Eight spare elements plus index 0 act as sentinels around an unaligned span starting at
        // index 1; count 13 gives 21 elements, products at 1..13, sentinels at 0 and 14..20.
        std::vector<float> destination(count + 8, 7.0f), source(count + 8, 3.0f);
        for (int i = 0; i < count; ++i) {
            destination[1 + i] = 0.5f * i - 3.0f;
            source[1 + i] = 1.0f / (i + 1);
        }
        const std::vector<float> before = destination;
        multiply_in_place(default_dsp_kernels(), destination.data() + 1, source.data() + 1, count);
        EXPECT_EQ(destination[0], 7.0f);
        for (int i = 0; i < count; ++i) {
            // Exact equality holds the kernel to the scalar float product bit for bit.
            EXPECT_EQ(destination[1 + i], before[1 + i] * source[1 + i]) << "count " << count;
        }
        for (size_t i = count + 1; i < destination.size(); ++i) {
            EXPECT_EQ(destination[i], 7.0f) << "count " << count << " touched " << i;
        }
    }
}

TEST(MultiplyInPlace, NonPositiveCountDoesNothing) {
    for (int count : {0, -5}) {
        std::vector<float> destination = {1.5f, 2.5f}, source = {4.0f, 4.0f};
        // Both pointers stay valid, so any read or write here would show as a changed element.
        multiply_in_place(default_dsp_kernels(), destination.data(), source.data(), count);
        EXPECT_EQ(destination, (std::vector<float>{1.5f, 2.5f}));
    }
}

TEST(MultiplyInPlace, SameArraySquaresEveryElement) {
    std::vector<float> values = {-3.0f, 0.5f, 2.0f, 1e-3f, -0.25f};
    multiply_in_place(default_dsp_kernels(), values.data(), values.data(), static_cast<int>(values.size()));
    // The expected 1e-3f * 1e-3f is a float product, so exact equality still applies.
    EXPECT_EQ(values, (std::vector<float>{9.0f, 0.25f, 4.0f, 1e-3f * 1e-3f, 0.0625f}));
}

}  // namespace
