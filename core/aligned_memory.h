// All heap memory of the codec core: 32-byte aligned blocks, released only here.
#pragma once

#include <cstddef>

namespace at3dec {

void* alloc_aligned(std::size_t size);  // contents undefined; null when memory is exhausted
void* alloc_zeroed(std::size_t size);   // as alloc_aligned, all bytes zero
void free_aligned(void* block);         // null allowed

// Nulls the variable first, then releases the block, so clean-up paths may run twice.
template <typename T>
void free_and_clear(T*& variable) {
    T* block = variable;
    variable = nullptr;
    free_aligned(const_cast<void*>(static_cast<const void*>(block)));
}

}  // namespace at3dec
