// The vector kernels of dsp/, one table per instruction-set level.
//
// Each machine's tables instantiate the same lane-generic kernels
// (dsp/generic/) on its lane types (dsp/lanes.h: PlainLanes everywhere,
// dsp/x86/ SSE2 and AVX2, dsp/arm/ NEON, dsp/wasm/ SIMD128), so every table
// gives the same bytes.
// A decoder holds the table of its level and hands it to the entry points of
// fft.h, mdct.h, vector_ops.h, gain_compensation.h, qmf_synthesis.h and
// pcm16.h, or calls an entry of it (filter_bank.h), so a kernel call is one
// load from the table its caller owns. Tests and benchmarks take each level's
// table and compare or time it against the plain one.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/simd_level.h"
#include "dsp/fft.h"
#include "dsp/filter_bank.h"
#include "dsp/gain_compensation.h"
#include "dsp/mdct.h"
#include "dsp/vector_ops.h"

// The vector tables this build has: SSE2 and AVX2 on x86 (AVX2 behind a
// run-time check), NEON on little-endian AArch64, SIMD128 in a WebAssembly
// module built for it (-msimd128: the engine validates the whole module, so
// the choice is made when the host picks the module).
#if (defined(__x86_64__) || (defined(__i386__) && defined(__SSE2__))) && (defined(__GNUC__) || defined(__clang__))
#define AT3DEC_X86_KERNELS 1
#endif
#if defined(__aarch64__) && defined(__ARM_NEON) && defined(__BYTE_ORDER__) && \
    __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define AT3DEC_NEON_KERNELS 1
#endif
#if defined(__wasm_simd128__)
#define AT3DEC_SIMD128_KERNELS 1
#endif

namespace at3dec {

struct DspKernels {
    SimdLevel level;
    // fft_run's transform of 2^log2_size points (2..10).
    void (*fft)(int log2_size, ComplexFloat* z);
    // inverse_mdct_half of one transform.
    void (*inverse_mdct_half)(const MdctPlan& plan, float* output, const float* input);
    // inverse_mdct's mirroring of the middle half into the outer quarters of n outputs.
    void (*fill_outer_quarters)(float* output, int n);
    // Transforms of the batch side by side in lanes; returns how many it did
    // (from the first on), the rest go through inverse_mdct_half one by one.
    int (*inverse_mdct_half_groups)(const MdctPlan& plan, float* output, std::ptrdiff_t output_stride,
                                    const float* input, std::ptrdiff_t input_stride, int count);
    void (*multiply)(float* destination, const float* source, int count);
    void (*scale_integers)(float* destination, const int32_t* source, float step, int count);
    void (*scale_integers16)(float* destination, const int16_t* source, float step, int count);
    void (*mix_pair)(float* x, float* y, int count, MixPair mode);
    void (*gain_compensate)(const GainCompensator& compensator, const float* input, float* overlap,
                            const GainPoints& previous, const GainPoints& current, int count, float* output);
    void (*qmf_synthesis)(const float* low, const float* high, int count, float* output, float* delay,
                          float* scratch);
    void (*interleave_pcm16)(const float* const* channels, int channel_count, int count, uint8_t* out);
    // The 16-band synthesis filter bank over one block of one channel.
    void (*filter_bank_synthesis)(const MdctPlan& plan, FilterBankHistory& history, const FilterBankWindow& window,
                                  const float* input, float* output);
};

// The table of one level; null where this build or processor cannot run it
// (simd_level_available).
const DspKernels* dsp_kernel_table(SimdLevel level);

// The table of simd_level(): the best level of this processor, capped by
// AT3DEC_SIMD. For callers that take no settings.
const DspKernels& default_dsp_kernels();

}  // namespace at3dec
