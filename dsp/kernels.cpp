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

const DspKernels& dsp_kernels_at(SimdLevel level) {
    if (!simd_level_available(level)) return dsp_kernels_plain;
    switch (level) {
#if defined(AT3DEC_X86_KERNELS)
        case SimdLevel::sse2: return dsp_kernels_sse2;
        case SimdLevel::avx2: return dsp_kernels_avx2;
#endif
#if defined(AT3DEC_NEON_KERNELS)
        case SimdLevel::neon: return dsp_kernels_neon;
#endif
#if defined(AT3DEC_SIMD128_KERNELS)
        case SimdLevel::simd128: return dsp_kernels_simd128;
#endif
        default: return dsp_kernels_plain;
    }
}

namespace {

// The calling thread's table: a scope's, else the process's once the thread
// has used one (null before). Read on every kernel call, so one load suffices.
thread_local const DspKernels* thread_kernels = nullptr;

[[gnu::noinline]] const DspKernels& first_use_on_thread() {
    static const DspKernels& chosen = dsp_kernels_at(simd_level());  // once, thread safe
    thread_kernels = &chosen;
    return chosen;
}

}  // namespace

const DspKernels& dsp_kernels() {
    const DspKernels* installed = thread_kernels;
    return installed != nullptr ? *installed : first_use_on_thread();
}

ScopedDspLevel::ScopedDspLevel(SimdLevel level) : previous_(thread_kernels) {
    thread_kernels = &dsp_kernels_at(level);
}

ScopedDspLevel::~ScopedDspLevel() { thread_kernels = previous_; }

}  // namespace at3dec
