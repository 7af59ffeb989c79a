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

void filter_bank_synthesis_reference(const MdctPlan& plan, QmfHistory& history, const float* input, float* output) {
    std::memset(output, 0, sizeof(float) * SPECTRUM_SIZE);
    int p = history.position;
    if (p < 0 || p >= 24) p = 0;  // a fresh record holds 0; nothing else writes the position

    for (int i = 0; i < 128; ++i) {
        float x[16];
        float y[16];
        for (int b = 0; b < 16; ++b) x[b] = input[b * 128 + i];
        inverse_mdct_half_at(SimdLevel::plain, plan, y, x);
        for (int k = 0; k < 8; ++k) {
            history.upper[p][k] = y[8 + k];
            history.lower[p][k] = y[7 - k];
        }

        float* out = output + 16 * i;
        for (int t = 0; t < 12; ++t) {
            const float* a = history.upper[(p + 2 * t) % 24];
            const float* b = history.lower[(p + 2 * t + 1) % 24];
            const float* w0 = qmf16_window_w0[t];
            const float* w1 = qmf16_window_w1[t];
            for (int j = 0; j < 8; ++j) out[j] = out[j] + (w0[j] * a[j] + w1[j] * b[j]);
            for (int j = 8; j < 16; ++j) out[j] = out[j] + (w0[j] * a[15 - j] + w1[j] * b[15 - j]);
        }
        p = (p + 23) % 24;
    }
    history.position = p;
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
        default: return filter_bank_synthesis_lanes<PlainLanes>;
    }
}

}  // namespace

void filter_bank_synthesis_at(SimdLevel level, const MdctPlan& plan, QmfHistory& history, const float* input,
                              float* output) {
    filter_bank_kernel_at(level)(plan, history, input, output);
}

void filter_bank_synthesis(const MdctPlan& plan, QmfHistory& history, const float* input, float* output) {
    static const FilterBankKernel chosen = filter_bank_kernel_at(simd_level());  // once, thread safe
    chosen(plan, history, input, output);
}

}  // namespace at3dec
