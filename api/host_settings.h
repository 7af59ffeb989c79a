// What a host's At3decSettings ask of one decoder or reader, and the scope
// that puts it in force on the calling thread for the length of each call:
// the host's log callback and the instruction-set cap.
#pragma once

#include "at3dec/at3dec.h"
#include "core/log.h"
#include "core/simd_level.h"
#include "dsp/kernels.h"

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

// The instruction set decoders made with these settings use (null: the
// defaults); false for a max_simd the library does not know.
bool simd_level_for(const At3decSettings* settings, SimdLevel& level);

// The public name of a level (AT3DEC_SIMD_PLAIN ...).
int public_simd_level(SimdLevel level);

// Whether the library knows every value in the settings (null: the defaults).
inline bool settings_known(const At3decSettings* settings) {
    SimdLevel level;
    return simd_level_for(settings, level);
}

struct HostSettings {
    HostLog log;
    SimdLevel simd = SimdLevel::plain;

    // Takes settings_known() settings.
    void configure(const At3decSettings* settings) {
        log.configure(settings);
        simd_level_for(settings, simd);
    }
};

// Installs a decoder's or reader's settings for one call into it.
class CallScope {
public:
    explicit CallScope(const HostSettings& settings) : logging_(settings.log.active()), kernels_(settings.simd) {}

private:
    ScopedLogTarget logging_;
    ScopedDspLevel kernels_;
};

}  // namespace at3dec
