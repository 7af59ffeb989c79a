/*
 * Tests the aligned allocator: alloc_aligned and alloc_zeroed return 32-byte-aligned blocks, or
 * null when the request cannot be met, and free_aligned and free_and_clear release them.
 */
#include "core/aligned_memory.h"

#include <gtest/gtest.h>

#include <cstdint>

using namespace at3dec;

namespace {

TEST(AlignedMemory, BlocksAreAlignedAndZeroedOnRequest) {
    // The sizes include 0, and 31 and 33 fall on either side of the 32-byte alignment.
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{31}, std::size_t{33}, std::size_t{4096}}) {
        void* a = alloc_aligned(size);
        unsigned char* z = static_cast<unsigned char*>(alloc_zeroed(size));
        ASSERT_NE(a, nullptr) << size;
        ASSERT_NE(z, nullptr) << size;
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a) % 32, 0u);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(z) % 32, 0u);
        for (std::size_t i = 0; i < size; ++i) ASSERT_EQ(z[i], 0) << i;
        free_aligned(a);
        free_aligned(z);
    }
}

TEST(AlignedMemory, ExhaustionGivesNull) {
    // A request near SIZE_MAX must come back as null rather than throwing or wrapping to a small
    // size.
    EXPECT_EQ(alloc_aligned(~std::size_t{0} - 64), nullptr);
    EXPECT_EQ(alloc_zeroed(~std::size_t{0} - 64), nullptr);
}

TEST(AlignedMemory, FreeAndClearNullsTheVariableAndIsSafeTwice) {
    float* p = static_cast<float*>(alloc_zeroed(64));
    free_and_clear(p);
    EXPECT_EQ(p, nullptr);
    // free_and_clear sets the pointer to null, so a second call passes null, which free_aligned
    // accepts.
    free_and_clear(p);
    EXPECT_EQ(p, nullptr);
    free_aligned(nullptr);
}

}  // namespace
