#include "core/aligned_memory.h"

#include <cstdlib>
#include <cstring>

namespace at3dec {

namespace {
constexpr std::size_t kAlignment = 32;

void* request_block(std::size_t size) {
    void* block = nullptr;
    if (posix_memalign(&block, kAlignment, size) == 0 && block != nullptr) return block;
    // A zero-size request must still give a distinct block that can be released.
    if (size == 0 && posix_memalign(&block, kAlignment, 1) == 0) return block;
    return nullptr;
}
}  // namespace

void* alloc_aligned(std::size_t size) { return request_block(size); }

void* alloc_zeroed(std::size_t size) {
    void* block = request_block(size);
    if (block != nullptr) std::memset(block, 0, size);
    return block;
}

void free_aligned(void* block) { std::free(block); }

}  // namespace at3dec
