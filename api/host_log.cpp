/*
 * Adapts a host's log callback to the core's LogTarget. configure stores the callback and its
 * opaque pointer, points the target's writer at forward with the HostLog itself as opaque, and
 * converts the host's level to the core's scale. forward recovers the HostLog and passes each
 * message on at its public level.
 */
#include "api/host_log.h"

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
        // Unknown levels above AT3DEC_LOG_DEBUG become debug; all others, warning included, become
        // warning.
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
