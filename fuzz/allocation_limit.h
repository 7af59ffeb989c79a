// Heap requests made by the library, counted and, on demand, refused, so that
// its out-of-memory paths run under the fuzzer (whose allocator would abort
// long before real memory ran out).
//
// Linked with -Wl,--wrap=<function> for malloc, calloc, realloc,
// posix_memalign, aligned_alloc and the operator new family: every call the
// library's objects make reaches the wrappers in allocation_limit.cpp, which
// count it and either refuse it (null, ENOMEM or std::bad_alloc, as the
// function reports failure) or pass it on to the real function. Only calls
// made by the thread that opened a window are counted; outside a window every
// call passes unchanged. Without the link options (another platform) the
// wrappers are never reached and windows count nothing.
#pragma once

#include <cstdint>

namespace fuzz_support {

struct AllocationTally {
    uint64_t requests = 0;  // heap requests made during the window
    uint64_t refused = 0;   // of which refused
};

// Opens a window that counts every request and refuses those from the
// first_refused-th on (counting from 0). Use UINT64_MAX to refuse none.
void open_allocation_window(uint64_t first_refused);

// Closes the window and returns what happened in it.
AllocationTally close_allocation_window();

// True when the wrappers are linked in, so that windows count.
bool allocation_limit_available();

}  // namespace fuzz_support
