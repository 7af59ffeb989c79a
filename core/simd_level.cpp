/*
 * Chooses the vector level once per process: detect_supported asks the build target and the
 * processor, capped_by_environment may lower the result by AT3DEC_SIMD, and both results are kept
 * in function-local statics. simd_level_capped narrows the cached level per caller by grouping
 * levels into families, where only x86 has two vector steps to choose between.
 */
#include "core/simd_level.h"

#include <cstdlib>
#include <cstring>

// Exact single-precision steps: 32-bit x86 must do its float arithmetic in
// SSE registers (-msse2 -mfpmath=sse), the x87 unit rounds differently.
#if defined(__FLT_EVAL_METHOD__) && __FLT_EVAL_METHOD__ != 0
#error "float arithmetic with excess precision gives different samples; on 32-bit x86 build with -msse2 -mfpmath=sse"
#endif

namespace at3dec {

namespace {

// Decided at compile time except on x86, where only avx2 is queried. sse2 needs no query because
// this branch is built only where SSE2 is guaranteed.
SimdLevel detect_supported() {
#if (defined(__x86_64__) || (defined(__i386__) && defined(__SSE2__))) && (defined(__GNUC__) || defined(__clang__))
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) return SimdLevel::avx2;
    return SimdLevel::sse2;
#elif defined(__aarch64__) && defined(__ARM_NEON) && defined(__BYTE_ORDER__) && \
    __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    return SimdLevel::neon;
#elif defined(__wasm_simd128__)
    return SimdLevel::simd128;  // the module is built for SIMD; an engine without it runs the plain module
#else
    return SimdLevel::plain;
#endif
}

SimdLevel capped_by_environment(SimdLevel supported) {
    const char* requested = std::getenv("AT3DEC_SIMD");
    if (requested == nullptr) return supported;
    // An unknown or misspelt value leaves cap at the supported level and so changes nothing.
    SimdLevel cap = supported;
    if (std::strcmp(requested, "plain") == 0) cap = SimdLevel::plain;
    else if (std::strcmp(requested, "sse2") == 0) cap = SimdLevel::sse2;
    else if (std::strcmp(requested, "avx2") == 0) cap = SimdLevel::avx2;
    else if (std::strcmp(requested, "neon") == 0) cap = SimdLevel::neon;
    else if (std::strcmp(requested, "simd128") == 0) cap = SimdLevel::simd128;
    // A request the machine cannot run, such as avx2 where only sse2 exists, falls back to the
    // supported level, not to plain.
    return simd_level_available(cap) ? cap : supported;
}

enum class Family { none, x86, arm, wasm };

Family family(SimdLevel level) {
    switch (level) {
        case SimdLevel::plain: return Family::none;
        case SimdLevel::sse2:
        case SimdLevel::avx2: return Family::x86;
        case SimdLevel::neon: return Family::arm;
        case SimdLevel::simd128: return Family::wasm;
    }
    return Family::none;
}

}  // namespace

SimdLevel simd_level_supported() {
    static const SimdLevel supported = detect_supported();  // initialised once, thread safe
    return supported;
}

bool simd_level_available(SimdLevel level) {
    const SimdLevel supported = simd_level_supported();
    switch (level) {
        case SimdLevel::plain: return true;
        case SimdLevel::sse2: return supported == SimdLevel::sse2 || supported == SimdLevel::avx2;
        case SimdLevel::avx2: return supported == SimdLevel::avx2;
        case SimdLevel::neon: return supported == SimdLevel::neon;
        case SimdLevel::simd128: return supported == SimdLevel::simd128;
    }
    return false;
}

SimdLevel simd_level() {
    // Read once, so setting AT3DEC_SIMD after the first call has no effect.
    static const SimdLevel level = capped_by_environment(simd_level_supported());
    return level;
}

SimdLevel simd_level_capped(SimdLevel cap) {
    const SimdLevel level = simd_level();
    if (level == SimdLevel::plain || cap == SimdLevel::plain) return SimdLevel::plain;
    if (family(level) != family(cap)) return SimdLevel::plain;
    if (family(level) != Family::x86) return level;  // one vector level in the family
    // For example, level avx2 with cap sse2 gives sse2, and level sse2 with cap avx2 stays sse2.
    return static_cast<int>(cap) < static_cast<int>(level) ? cap : level;  // x86: sse2 < avx2
}

}  // namespace at3dec
