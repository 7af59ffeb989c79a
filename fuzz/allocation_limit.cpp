#include "allocation_limit.h"

#include <cerrno>
#include <cstddef>
#include <new>

namespace fuzz_support {

namespace {

// Plain data only: a thread-local with a constructor could itself allocate
// on first use, from inside an allocation function.
struct Window {
    bool open;
    uint64_t requests;
    uint64_t first_refused;
    uint64_t refused;
};

thread_local Window window;

// Counts one request of this thread; true when it is to be refused (unused
// where the allocation functions are not wrapped).
[[maybe_unused]] bool refuse_request() {
    Window& w = window;
    if (!w.open) return false;
    const uint64_t index = w.requests++;
    if (index < w.first_refused) return false;
    ++w.refused;
    return true;
}

}  // namespace

void open_allocation_window(uint64_t first_refused) { window = Window{true, 0, first_refused, 0}; }

AllocationTally close_allocation_window() {
    AllocationTally tally;
    tally.requests = window.requests;
    tally.refused = window.refused;
    window = Window{false, 0, 0, 0};
    return tally;
}

bool allocation_limit_available() {
#if defined(AT3DEC_FUZZ_WRAPPED_ALLOCATION)
    return true;
#else
    return false;
#endif
}

}  // namespace fuzz_support

#if defined(AT3DEC_FUZZ_WRAPPED_ALLOCATION)

using fuzz_support::refuse_request;

// The wrapped functions under their linker names; __real_* is the original.
extern "C" {

void* __real_malloc(std::size_t size);
void* __real_calloc(std::size_t count, std::size_t size);
void* __real_realloc(void* block, std::size_t size);
int __real_posix_memalign(void** block, std::size_t alignment, std::size_t size);
void* __real_aligned_alloc(std::size_t alignment, std::size_t size);
void* __real__Znwm(std::size_t size);
void* __real__Znam(std::size_t size);
void* __real__ZnwmRKSt9nothrow_t(std::size_t size, const std::nothrow_t& tag) noexcept;
void* __real__ZnamRKSt9nothrow_t(std::size_t size, const std::nothrow_t& tag) noexcept;
void* __real__ZnwmSt11align_val_t(std::size_t size, std::align_val_t alignment);
void* __real__ZnamSt11align_val_t(std::size_t size, std::align_val_t alignment);

void* __wrap_malloc(std::size_t size) { return refuse_request() ? nullptr : __real_malloc(size); }

void* __wrap_calloc(std::size_t count, std::size_t size) {
    return refuse_request() ? nullptr : __real_calloc(count, size);
}

// A refused realloc leaves the old block in place, as a real failure does.
void* __wrap_realloc(void* block, std::size_t size) { return refuse_request() ? nullptr : __real_realloc(block, size); }

int __wrap_posix_memalign(void** block, std::size_t alignment, std::size_t size) {
    return refuse_request() ? ENOMEM : __real_posix_memalign(block, alignment, size);
}

void* __wrap_aligned_alloc(std::size_t alignment, std::size_t size) {
    return refuse_request() ? nullptr : __real_aligned_alloc(alignment, size);
}

void* __wrap__Znwm(std::size_t size) {
    if (refuse_request()) throw std::bad_alloc();
    return __real__Znwm(size);
}

void* __wrap__Znam(std::size_t size) {
    if (refuse_request()) throw std::bad_alloc();
    return __real__Znam(size);
}

void* __wrap__ZnwmRKSt9nothrow_t(std::size_t size, const std::nothrow_t& tag) noexcept {
    return refuse_request() ? nullptr : __real__ZnwmRKSt9nothrow_t(size, tag);
}

void* __wrap__ZnamRKSt9nothrow_t(std::size_t size, const std::nothrow_t& tag) noexcept {
    return refuse_request() ? nullptr : __real__ZnamRKSt9nothrow_t(size, tag);
}

void* __wrap__ZnwmSt11align_val_t(std::size_t size, std::align_val_t alignment) {
    if (refuse_request()) throw std::bad_alloc();
    return __real__ZnwmSt11align_val_t(size, alignment);
}

void* __wrap__ZnamSt11align_val_t(std::size_t size, std::align_val_t alignment) {
    if (refuse_request()) throw std::bad_alloc();
    return __real__ZnamSt11align_val_t(size, alignment);
}

}  // extern "C"

#endif
