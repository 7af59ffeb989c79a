#include "atrac3p/filter_bank.h"

#include <cstring>
#include <mutex>

#include "atrac3p/atrac3p_data_tables.h"
#include "atrac3p/filter_bank_lanes.h"
#include "dsp/kernels.h"
#if defined(AT3DEC_X86_KERNELS)
#include "dsp/x86/sse2_lanes.h"
#endif
#if defined(AT3DEC_NEON_KERNELS)
#include "dsp/arm/neon_lanes.h"
#endif
#if defined(AT3DEC_SIMD128_KERNELS)
#include "dsp/wasm/simd128_lanes.h"
#endif

namespace at3dec {

float qmf16_window_w1[12][16];

namespace {

void fill_filter_bank_window() {
    for (int t = 0; t < 12; ++t)
        for (int j = 0; j < 16; ++j) {
            const float mirrored = qmf16_window_w0[11 - t][15 - j];
            qmf16_window_w1[t][j] = j < 8 ? -mirrored : mirrored;
        }
}

}  // namespace

void build_filter_bank_window() {
    static std::once_flag built;
    std::call_once(built, fill_filter_bank_window);
}

#if defined(AT3DEC_X86_KERNELS)
// atrac3p/filter_bank_avx2.cpp
void filter_bank_synthesis_avx2(const MdctPlan& plan, QmfHistory& history, const float* input, float* output);
#endif

namespace {

using FilterBankKernel = void (*)(const MdctPlan&, QmfHistory&, const float*, float*);

FilterBankKernel filter_bank_kernel_at(SimdLevel level) {
    if (!simd_level_available(level)) level = SimdLevel::plain;
    switch (level) {
#if defined(AT3DEC_X86_KERNELS)
        case SimdLevel::sse2: return filter_bank_synthesis_lanes<Sse2Lanes>;
        case SimdLevel::avx2: return filter_bank_synthesis_avx2;
#endif
#if defined(AT3DEC_NEON_KERNELS)
        case SimdLevel::neon: return filter_bank_synthesis_lanes<NeonLanes>;
#endif
#if defined(AT3DEC_SIMD128_KERNELS)
        case SimdLevel::simd128: return filter_bank_synthesis_lanes<Simd128Lanes>;
#endif
        default: return filter_bank_synthesis_lanes<PlainLanes>;
    }
}

}  // namespace

void filter_bank_synthesis_at(SimdLevel level, const MdctPlan& plan, QmfHistory& history, const float* input,
                              float* output) {
    filter_bank_kernel_at(level)(plan, history, input, output);
}

void filter_bank_synthesis(const MdctPlan& plan, QmfHistory& history, const float* input, float* output) {
    // Follows the level of the calling thread's DSP kernels, which a decoder may cap.
    static const FilterBankKernel kernels[] = {
        filter_bank_kernel_at(SimdLevel::plain), filter_bank_kernel_at(SimdLevel::sse2),
        filter_bank_kernel_at(SimdLevel::avx2), filter_bank_kernel_at(SimdLevel::neon),
        filter_bank_kernel_at(SimdLevel::simd128)};  // once, thread safe
    kernels[static_cast<int>(dsp_kernels().level)](plan, history, input, output);
}

}  // namespace at3dec
