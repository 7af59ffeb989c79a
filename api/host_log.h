// A host's log callback from At3decSettings, as the codec core's log target.
#pragma once

#include "at3dec/at3dec.h"
#include "core/log.h"

namespace at3dec {

// Lives inside the object that logs (a decoder or reader), so the target's
// pointer back to it stays valid.
struct HostLog {
    At3decLogFn callback = nullptr;
    void* opaque = nullptr;
    LogTarget target;

    // Takes the settings' log (none for null settings or a null callback).
    void configure(const At3decSettings* settings);
    // The target to install around calls that may log; null when silent.
    const LogTarget* active() const { return callback != nullptr ? &target : nullptr; }
};

}  // namespace at3dec
