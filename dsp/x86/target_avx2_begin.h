// Compiles every function defined from here to the matching
// target_avx2_end.h for AVX2. Include it after all ordinary includes, so no
// shared inline function (from the standard library or from this project) is
// compiled for AVX2 and then picked by the linker for code that runs without
// it. Deliberately without an include guard.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
