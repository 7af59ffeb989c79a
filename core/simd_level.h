// Which vector instruction set the optimised routines may use on this machine.
//
// Every optimised routine keeps a plain scalar version that does exactly the
// same operations in the same order per output value, so every level gives the
// same bytes. The level is found once per process (thread safe); setting the
// environment variable AT3DEC_SIMD to "plain", "sse2" or "avx2" caps it, so
// tests and users can force a slower path and compare.
#pragma once

namespace at3dec {

enum class SimdLevel {
    plain = 0,  // portable scalar code
    sse2 = 1,   // x86-64 baseline: 4 floats per vector
    avx2 = 2,   // 8 floats per vector, only when the processor has it
};

// The best level this processor supports, capped by AT3DEC_SIMD.
SimdLevel simd_level();

// The best level this processor supports, ignoring AT3DEC_SIMD (for tests that
// run every variant the machine can run).
SimdLevel simd_level_supported();

}  // namespace at3dec
