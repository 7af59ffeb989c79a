#include "dsp/qmf_synthesis.h"

#include "dsp/atrac_common_tables.h"
#include "dsp/qmf_synthesis_lanes.h"

namespace at3dec {

#if defined(AT3DEC_X86_LANES)
// dsp/qmf_synthesis_avx2.cpp; each returns where it stopped.
int qmf_make_pairs_avx2(const float* low, const float* high, int count, float* pairs);
int qmf_filter_pairs_avx2(const float* scratch, int count, float* output);
#endif

namespace {

// Scratch layout and the vector kernels: dsp/qmf_synthesis_lanes.h.

void load_history(const float* delay, float* scratch) {
    for (int k = 0; k < QMF_DELAY_LENGTH; ++k) scratch[k] = delay[k];
}

void save_history(const float* scratch, int count, float* delay) {
    for (int k = 0; k < QMF_DELAY_LENGTH; ++k) delay[k] = scratch[2 * count + k];
}

void make_pairs_plain(const float* low, const float* high, int first, int count, float* pairs) {
    for (int n = first; n < count; ++n) {
        pairs[2 * n] = low[n] + high[n];
        pairs[2 * n + 1] = low[n] - high[n];
    }
}

// Output pairs first .. count - 1.
void filter_pairs_plain(const float* scratch, int first, int count, float* output) {
    const float* w = qmf48_taps;
    for (int n = first; n < count; ++n) {
        const float* p = scratch + 2 * n;
        float even = 0.0f;
        float odd = 0.0f;
        for (int m = 0; m < QMF_PHASE_TAPS; ++m) {
            even = even + w[2 * m] * p[2 * m];
            odd = odd + w[2 * m + 1] * p[2 * m + 1];
        }
        // The odd taps produce the earlier sample of each pair.
        output[2 * n] = odd;
        output[2 * n + 1] = even;
    }
}

void synthesis_plain(const float* low, const float* high, int count, float* output, float* delay,
                     float* scratch) {
    load_history(delay, scratch);
    // All input is read here, so output may share memory with low or high.
    make_pairs_plain(low, high, 0, count, scratch + QMF_DELAY_LENGTH);
    filter_pairs_plain(scratch, 0, count, output);
    save_history(scratch, count, delay);
}

#if defined(AT3DEC_X86_LANES)

void synthesis_vector(SimdLevel level, const float* low, const float* high, int count, float* output,
                      float* delay, float* scratch) {
    load_history(delay, scratch);
    float* pairs = scratch + QMF_DELAY_LENGTH;
    const int paired = level == SimdLevel::avx2 ? qmf_make_pairs_avx2(low, high, count, pairs)
                                                : qmf_make_pairs_lanes<Sse2Lanes>(low, high, count, pairs);
    make_pairs_plain(low, high, paired, count, pairs);
    // The widest blocks first, then narrower ones and single pairs for what is left.
    int n = level == SimdLevel::avx2 ? qmf_filter_pairs_avx2(scratch, count, output) : 0;
    n = qmf_filter_pairs_lanes<Sse2Lanes>(scratch, n, count, output);
    filter_pairs_plain(scratch, n, count, output);
    save_history(scratch, count, delay);
}

#endif  // AT3DEC_X86_LANES

}  // namespace

void atrac_qmf_synthesis_at(SimdLevel level, const float* low, const float* high, int count,
                            float* output, float* delay, float* scratch) {
#if defined(AT3DEC_X86_LANES)
    if (level != SimdLevel::plain) return synthesis_vector(level, low, high, count, output, delay, scratch);
#else
    (void)level;
#endif
    synthesis_plain(low, high, count, output, delay, scratch);
}

void atrac_qmf_synthesis(const float* low, const float* high, int count, float* output,
                         float* delay, float* scratch) {
    atrac_qmf_synthesis_at(simd_level(), low, high, count, output, delay, scratch);
}

}  // namespace at3dec
