// The vector kernels of dsp/, one table per instruction-set level.
//
// Each machine's tables instantiate the same lane-generic kernels
// (dsp/generic/) on its lane types (dsp/lanes.h: PlainLanes everywhere,
// dsp/x86/ SSE2 and AVX2, dsp/arm/ NEON, dsp/wasm/ SIMD128), so every table
// gives the same bytes.
// The table the library uses is chosen once per process from what the
// processor supports, capped by AT3DEC_SIMD (core/simd_level.h), and may be
// capped further per thread for the length of a call (ScopedDspLevel); the entry
// points of fft.h, mdct.h, vector_ops.h, gain_compensation.h,
// qmf_synthesis.h and pcm16.h call through it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/simd_level.h"
#include "dsp/fft.h"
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
};

// The calling thread's table: the one a ScopedDspLevel installed, else the
// one chosen for this process (simd_level()).
const DspKernels& dsp_kernels();

// Makes dsp_kernels() on the calling thread give the table of `level` (the
// plain one where this machine cannot run it) while it lives, then restores
// the table before it. Nests. A decoder's own cap, installed around each call.
class ScopedDspLevel {
public:
    explicit ScopedDspLevel(SimdLevel level);
    ~ScopedDspLevel();
    ScopedDspLevel(const ScopedDspLevel&) = delete;
    ScopedDspLevel& operator=(const ScopedDspLevel&) = delete;

private:
    const DspKernels* previous_;
};

// The table of one level, for comparing levels and timing them; the plain
// table when this machine cannot run the level (simd_level_available).
const DspKernels& dsp_kernels_at(SimdLevel level);

}  // namespace at3dec
