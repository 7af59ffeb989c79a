#include "core/simd_level.h"

#include <cstdlib>
#include <cstring>

namespace at3dec {

namespace {

SimdLevel detect_supported() {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) return SimdLevel::avx2;
    return SimdLevel::sse2;
#else
    return SimdLevel::plain;
#endif
}

SimdLevel capped_by_environment(SimdLevel supported) {
    const char* requested = std::getenv("AT3DEC_SIMD");
    if (requested == nullptr) return supported;
    SimdLevel cap = supported;
    if (std::strcmp(requested, "plain") == 0) cap = SimdLevel::plain;
    else if (std::strcmp(requested, "sse2") == 0) cap = SimdLevel::sse2;
    else if (std::strcmp(requested, "avx2") == 0) cap = SimdLevel::avx2;
    return cap < supported ? cap : supported;
}

}  // namespace

SimdLevel simd_level_supported() {
    static const SimdLevel supported = detect_supported();  // initialised once, thread safe
    return supported;
}

SimdLevel simd_level() {
    static const SimdLevel level = capped_by_environment(simd_level_supported());
    return level;
}

}  // namespace at3dec
