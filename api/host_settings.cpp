/*
 * Turns a host's At3decSettings into the core's log and DSP setup. configure stores the callback,
 * installs forward as the Log writer with this object as its opaque, picks a SIMD level under the
 * host's cap and loads that level's kernel table. forward hands each core message to the host at
 * its public level.
 */
#include "api/host_settings.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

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

// One line to the host, without the line feed some codec messages end in.
void forward(void* opaque, int level, const char* message) {
    const HostSettings& host = *static_cast<const HostSettings*>(opaque);
    const std::size_t length = std::strlen(message);
    // Drops one trailing line feed by copying into a stack buffer, which also cuts long messages:
    // 600 characters plus a feed reach the host as the first 511.
    if (length > 0 && message[length - 1] == '\n') {
        char line[512];
        const std::size_t kept = std::min(length - 1, sizeof line - 1);
        std::memcpy(line, message, kept);
        line[kept] = '\0';
        host.callback(host.opaque, public_level(level), line);
        return;
    }
    host.callback(host.opaque, public_level(level), message);
}

}  // namespace

void HostSettings::configure(const At3decSettings* settings) {
    callback = settings != nullptr ? settings->log : nullptr;
    opaque = settings != nullptr ? settings->log_opaque : nullptr;
    // Resets the Log first, so settings without a callback leave no forwarder from an earlier
    // configure.
    log = Log{};
    if (callback != nullptr) {
        log.write = forward;
        log.opaque = this;
        log.max_level = internal_level(settings->log_level);
    }
    simd_level_for(settings, simd);
    kernels = dsp_kernel_table(simd);
}

}  // namespace at3dec

namespace at3dec {

// Null settings count as AT3DEC_SIMD_BEST; an unknown cap returns false and leaves level as it
// was.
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

// Plain and any level without a public constant report AT3DEC_SIMD_PLAIN.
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
