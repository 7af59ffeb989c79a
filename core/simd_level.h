// Which vector instruction set the optimised routines may use on this machine.
//
// Every optimised routine is the same lane-generic code as its plain form,
// doing exactly the same operations in the same order per output value, so
// every level gives the same bytes. The level is found once per process
// (thread safe); setting the environment variable AT3DEC_SIMD to "plain",
// "sse2", "avx2", "neon" or "simd128" caps it, so tests and users can force a slower
// path and compare. A level this machine cannot run is ignored.
#pragma once

namespace at3dec {

enum class SimdLevel {
    plain = 0,  // portable scalar code, on every machine
    sse2 = 1,   // x86: 4 floats per vector (every x86-64 processor)
    avx2 = 2,   // x86: 8 floats per vector, only when the processor has it
    neon = 3,   // AArch64 Advanced SIMD: 4 floats per vector
    simd128 = 4,  // WebAssembly SIMD: 4 floats per vector, in a module built with -msimd128
};

// The best level this processor supports, capped by AT3DEC_SIMD.
SimdLevel simd_level();

// The best level this processor supports, ignoring AT3DEC_SIMD.
SimdLevel simd_level_supported();

// Whether this build on this processor can run the level (plain always can).
bool simd_level_available(SimdLevel level);

// simd_level() capped further: the best level that does not rank above `cap`.
// x86 ranks plain < sse2 < avx2, ARM plain < neon, WebAssembly
// plain < simd128; a cap from another family gives plain.
SimdLevel simd_level_capped(SimdLevel cap);

}  // namespace at3dec
