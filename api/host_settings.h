// What a host's At3decSettings ask of one decoder, reader or whole-file call:
// the host's log callback and the instruction-set cap, turned into the Log and
// the kernel table the codecs are handed when they are created.
#pragma once

#include "at3dec/at3dec.h"
#include "core/log.h"
#include "core/simd_level.h"
#include "dsp/kernels.h"

namespace at3dec {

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

// Lives inside the object that logs (a decoder, a reader, a whole-file call):
// its Log points back at it, so it is neither copied nor moved once configured.
struct HostSettings {
    At3decLogFn callback = nullptr;
    void* opaque = nullptr;
    Log log;  // silent without a callback
    SimdLevel simd = SimdLevel::plain;
    const DspKernels* kernels = nullptr;

    HostSettings() = default;
    HostSettings(const HostSettings&) = delete;
    HostSettings& operator=(const HostSettings&) = delete;

    // Takes settings_known() settings (null: silent, best level).
    void configure(const At3decSettings* settings);
};

}  // namespace at3dec
