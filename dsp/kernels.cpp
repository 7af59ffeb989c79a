/*
 * Chooses the kernel table for a SIMD level. Each level's table is defined in its own unit and
 * declared here only when the build defines that level's macro. dsp_kernel_table returns null for
 * a level that cannot run, and default_dsp_kernels resolves simd_level() once and keeps a
 * reference to its table.
 */
#include "dsp/kernels.h"

namespace at3dec {

// One per level, each in its own unit: dsp/generic/kernels_plain.cpp,
// dsp/x86/kernels_sse2.cpp, dsp/x86/kernels_avx2.cpp, dsp/arm/kernels_neon.cpp,
// dsp/wasm/kernels_simd128.cpp.
extern const DspKernels dsp_kernels_plain;
#if defined(AT3DEC_X86_KERNELS)
extern const DspKernels dsp_kernels_sse2;
extern const DspKernels dsp_kernels_avx2;
#endif
#if defined(AT3DEC_NEON_KERNELS)
extern const DspKernels dsp_kernels_neon;
#endif
#if defined(AT3DEC_SIMD128_KERNELS)
extern const DspKernels dsp_kernels_simd128;
#endif

const DspKernels* dsp_kernel_table(SimdLevel level) {
    // Checked before the switch, so only a level that can run reaches the return of a table.
    if (!simd_level_available(level)) return nullptr;
    switch (level) {
#if defined(AT3DEC_X86_KERNELS)
        case SimdLevel::sse2: return &dsp_kernels_sse2;
        case SimdLevel::avx2: return &dsp_kernels_avx2;
#endif
#if defined(AT3DEC_NEON_KERNELS)
        case SimdLevel::neon: return &dsp_kernels_neon;
#endif
#if defined(AT3DEC_SIMD128_KERNELS)
        case SimdLevel::simd128: return &dsp_kernels_simd128;
#endif
        // The plain level, and any level without a case in this build, gets the portable table.
        default: return &dsp_kernels_plain;
    }
}

const DspKernels& default_dsp_kernels() {
    static const DspKernels& chosen = *dsp_kernel_table(simd_level());  // once, thread safe
    return chosen;
}

}  // namespace at3dec
