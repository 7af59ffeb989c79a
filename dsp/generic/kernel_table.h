// A table of dsp/kernels.h for one lane type: every kernel of dsp/generic/
// instantiated on L. A wider lane type falls back to its four-lane type
// (L::Quad), then to PlainLanes, for sizes it does not fill.
//
// In an unnamed namespace for the reason given in dsp/lanes.h: an AVX2 unit
// includes it after switching its target.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "dsp/generic/filter_bank_lanes.h"
#include "dsp/generic/gain_compensation_lanes.h"
#include "dsp/generic/pcm16_lanes.h"
#include "dsp/generic/qmf_synthesis_lanes.h"
#include "dsp/generic/transform_lanes.h"
#include "dsp/generic/vector_ops_lanes.h"
#include "dsp/kernels.h"
#include "dsp/lanes.h"

namespace at3dec {
namespace {

// False when L has width 1 or is its own Quad, as NeonLanes is, so only wider types get a second,
// four-lane attempt.
template <class L>
constexpr bool has_quad_fallback = L::width > 1 && !std::is_same<L, typename L::Quad>::value;

template <int Log2Size>
void plain_fft_sized(ComplexFloat* z) {
    LanesFft<PlainLanes, Log2Size>::run(z);
}

template <class L>
void fft_kernel(int log2_size, ComplexFloat* z) {
    // vector_fft_run reports whether it handled this size; when it returns false, the plain
    // routine for the size runs instead.
    if constexpr (L::width > 1) {
        if (vector_fft_run<L>(log2_size, z)) return;
    }
    using Routine = void (*)(ComplexFloat*);
    // Indexed by log2_size; entries 0 and 1 are null, so only 2..10 may reach here, the range
    // fft_plan_init accepts.
    static constexpr Routine plain[11] = {nullptr,           nullptr,           plain_fft_sized<2>, plain_fft_sized<3>,
                                          plain_fft_sized<4>, plain_fft_sized<5>, plain_fft_sized<6>, plain_fft_sized<7>,
                                          plain_fft_sized<8>, plain_fft_sized<9>, plain_fft_sized<10>};
    plain[log2_size](z);
}

// One transform in the plain shape: one value of k at a time.
template <int Log2Size>
void plain_inverse_mdct_half_sized(const MdctPlan& plan, float* output, const float* input) {
    // Stride 1 with the output read as complex pairs: one transform per call, while the filter
    // bank uses the same template with stride 128.
    inverse_mdct_half_lanes<PlainLanes, Log2Size>(plan, reinterpret_cast<ComplexFloat*>(output), input, 1);
}

template <class L>
void inverse_mdct_half_kernel(const MdctPlan& plan, float* output, const float* input) {
    // Order of attempts: L itself, then its four-lane type for wider L, then the plain routine for
    // plan.log2_size.
    if constexpr (L::width > 1) {
        if (vector_inverse_mdct_half<L>(plan, output, input)) return;
    }
    if constexpr (has_quad_fallback<L>) {
        if (vector_inverse_mdct_half<typename L::Quad>(plan, output, input)) return;
    }
    using Routine = void (*)(const MdctPlan&, float*, const float*);
    // Indexed by plan.log2_size: sizes 4..12 have routines and smaller indices are null.
    static constexpr Routine plain[13] = {
        nullptr, nullptr, nullptr, nullptr,
        plain_inverse_mdct_half_sized<4>, plain_inverse_mdct_half_sized<5>, plain_inverse_mdct_half_sized<6>,
        plain_inverse_mdct_half_sized<7>, plain_inverse_mdct_half_sized<8>, plain_inverse_mdct_half_sized<9>,
        plain_inverse_mdct_half_sized<10>, plain_inverse_mdct_half_sized<11>, plain_inverse_mdct_half_sized<12>};
    plain[plan.log2_size](plan, output, input);
}

template <class L>
void fill_outer_quarters_kernel(float* output, int n) {
    if constexpr (L::width > 1) {
        // The vector form is used only when a quarter of n is a whole number of vectors: with
        // eight lanes and n = 16 the quarter is 4, so the four-lane type runs instead.
        if ((n / 4) % L::width == 0) return vector_fill_outer_quarters<L>(output, n);
    }
    if constexpr (has_quad_fallback<L>) {
        if ((n / 4) % L::Quad::width == 0) return vector_fill_outer_quarters<typename L::Quad>(output, n);
    }
    vector_fill_outer_quarters<PlainLanes>(output, n);
}

template <class L>
int inverse_mdct_half_groups_kernel(const MdctPlan& plan, float* output, std::ptrdiff_t output_stride,
                                    const float* input, std::ptrdiff_t input_stride, int count) {
    // Returns how many transforms were done here. The caller handles the rest. For PlainLanes
    // neither pass runs and 0 comes back.
    int done = 0;
    if constexpr (L::width > 1) {
        done = inverse_mdct_half_groups<L>(plan, output, output_stride, input, input_stride, count);
    }
    if constexpr (has_quad_fallback<L>) {
        // The four-lane pass starts where the wide pass stopped, with both pointers moved on by
        // done strides.
        done += inverse_mdct_half_groups<typename L::Quad>(plan, output + done * output_stride, output_stride,
                                                           input + done * input_stride, input_stride, count - done);
    }
    return done;
}

template <class L>
void gain_compensate_kernel(const GainCompensator& compensator, const float* input, float* overlap,
                            const GainPoints& previous, const GainPoints& current, int count, float* output) {
    gain_compensate_lanes<L>(compensator, input, overlap, previous, current, count, output);
}

// Every table entry ends with L::leave() (AVX2: clean upper register halves
// before going back to code that is not AVX2).
template <class L, auto Kernel>
struct Leaving;
// Deduces the return and parameter types from the function pointer, so run has exactly the
// kernel's signature and can take its place in the table.
template <class L, class R, class... A, R (*Kernel)(A...)>
struct Leaving<L, Kernel> {
    static R run(A... arguments) {
        // A void kernel has no result to hold, so the two cases are split at compile time; leave()
        // runs after the kernel in both.
        if constexpr (std::is_void<R>::value) {
            Kernel(arguments...);
            L::leave();
        } else {
            const R result = Kernel(arguments...);
            L::leave();
            return result;
        }
    }
};

template <class L>
constexpr DspKernels make_dsp_kernels(SimdLevel level) {
    // Aggregate initialisation matches members by position, so these entries must stay in the
    // order of DspKernels' members, with the level first.
    return DspKernels{
        level,
        Leaving<L, fft_kernel<L>>::run,
        Leaving<L, inverse_mdct_half_kernel<L>>::run,
        Leaving<L, fill_outer_quarters_kernel<L>>::run,
        Leaving<L, inverse_mdct_half_groups_kernel<L>>::run,
        Leaving<L, multiply_lanes<L>>::run,
        Leaving<L, scale_integers_lanes<L>>::run,
        Leaving<L, scale_integers16_lanes<L>>::run,
        Leaving<L, mix_pair_lanes<L>>::run,
        Leaving<L, gain_compensate_kernel<L>>::run,
        Leaving<L, qmf_synthesis_lanes<L>>::run,
        Leaving<L, interleave_pcm16_lanes<L>>::run,
        Leaving<L, filter_bank_synthesis_lanes<L>>::run,
    };
}

}  // namespace
}  // namespace at3dec
