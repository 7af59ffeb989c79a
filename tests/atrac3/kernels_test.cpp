// ATRAC3's entry in the kernel harness (tests/kernel_harness.h): the
// joint-stereo unmixing at the level under test against the plain level, bit
// for bit, for every pair of old and new matrix selectors in each band and
// random (including extreme and special) sample values.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "atrac3/atrac3_decoder.h"
#include "tests/dsp/simd_paths.h"
#include "tests/kernel_harness.h"

using namespace at3dec;

namespace {

KERNEL_CHECK(atrac3_unmix_bands) {
    {
        for (int old_sel = 0; old_sel < 4; ++old_sel) {
            for (int new_sel = 0; new_sel < 4; ++new_sel) {
                for (unsigned seed : {1u, 2u, 3u}) {
                    const auto su1 = awkward_floats(1024, seed * 16 + static_cast<unsigned>(old_sel * 4 + new_sel),
                                                    1e30f, seed == 3);
                    const auto su2 = awkward_floats(1024, seed * 16 + 500u + static_cast<unsigned>(new_sel),
                                                    1e30f, seed == 3);
                    // Each band gets its own pair, rotated so all four bands see every selector.
                    int32_t old_selectors[4], new_selectors[4];
                    for (int b = 0; b < 4; ++b) {
                        old_selectors[b] = (old_sel + b) & 3;
                        new_selectors[b] = (new_sel + b * (seed & 1)) & 3;
                    }
                    std::vector<float> expected1 = su1, expected2 = su2, actual1 = su1, actual2 = su2;
                    atrac3_unmix_bands(kernels_for(SimdLevel::plain), expected1.data(), expected2.data(), old_selectors,
                                          new_selectors);
                    atrac3_unmix_bands(kernels_for(level), actual1.data(), actual2.data(), old_selectors, new_selectors);
                    EXPECT_EQ(first_difference(actual1.data(), expected1.data(), 1024), -1)
                        << level_name(level) << " " << old_sel << "->" << new_sel << " seed " << seed;
                    EXPECT_EQ(first_difference(actual2.data(), expected2.data(), 1024), -1)
                        << level_name(level) << " " << old_sel << "->" << new_sel << " seed " << seed;
                }
            }
        }
    }
}

}  // namespace
