#include "api/host_settings.h"

namespace at3dec {

namespace {

int public_level(int level) {
    if (level <= LOG_LEVEL_ERROR) return AT3DEC_LOG_ERROR;
    if (level <= LOG_LEVEL_WARNING) return AT3DEC_LOG_WARNING;
    if (level <= LOG_LEVEL_INFO) return AT3DEC_LOG_INFO;
    return AT3DEC_LOG_DEBUG;
}

int internal_level(int level) {
    switch (level) {
        case AT3DEC_LOG_ERROR: return LOG_LEVEL_ERROR;
        case AT3DEC_LOG_INFO: return LOG_LEVEL_INFO;
        case AT3DEC_LOG_DEBUG: return LOG_LEVEL_DEBUG;
        default: return level > AT3DEC_LOG_DEBUG ? LOG_LEVEL_DEBUG : LOG_LEVEL_WARNING;
    }
}

void forward(void* opaque, int level, const char* message) {
    const HostLog& log = *static_cast<const HostLog*>(opaque);
    log.callback(log.opaque, public_level(level), message);
}

}  // namespace

void HostLog::configure(const At3decSettings* settings) {
    callback = settings != nullptr ? settings->log : nullptr;
    opaque = settings != nullptr ? settings->log_opaque : nullptr;
    target.write = forward;
    target.opaque = this;
    target.max_level = internal_level(settings != nullptr ? settings->log_level : 0);
}

}  // namespace at3dec

namespace at3dec {

bool simd_level_for(const At3decSettings* settings, SimdLevel& level) {
    const int cap = settings != nullptr ? settings->max_simd : AT3DEC_SIMD_BEST;
    switch (cap) {
        case AT3DEC_SIMD_BEST: level = simd_level(); return true;
        case AT3DEC_SIMD_PLAIN: level = simd_level_capped(SimdLevel::plain); return true;
        case AT3DEC_SIMD_SSE2: level = simd_level_capped(SimdLevel::sse2); return true;
        case AT3DEC_SIMD_AVX2: level = simd_level_capped(SimdLevel::avx2); return true;
        case AT3DEC_SIMD_NEON: level = simd_level_capped(SimdLevel::neon); return true;
        case AT3DEC_SIMD_SIMD128: level = simd_level_capped(SimdLevel::simd128); return true;
        default: return false;
    }
}

int public_simd_level(SimdLevel level) {
    switch (level) {
        case SimdLevel::sse2: return AT3DEC_SIMD_SSE2;
        case SimdLevel::avx2: return AT3DEC_SIMD_AVX2;
        case SimdLevel::neon: return AT3DEC_SIMD_NEON;
        case SimdLevel::simd128: return AT3DEC_SIMD_SIMD128;
        default: return AT3DEC_SIMD_PLAIN;
    }
}

}  // namespace at3dec
