// Inverse transforms in vector lanes, in two shapes:
//  - several transforms of one plan side by side, one per lane (the filter
//    bank's 128 small transforms, the batched entry points);
//  - one transform spread over lanes across its own independent values (the
//    k of a combining pass, of the rotations and of the mirroring).
// Either way every value gets exactly the operation sequence of the
// PlainLanes form: the same products, the same sums in the same order, so the
// result is bit for bit the plain result. Nothing is regrouped.
//
// Written against the lane interface of dsp/lanes.h; in an unnamed namespace
// for the reason given there.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dsp/fft.h"
#include "dsp/lanes.h"
#include "dsp/mdct.h"

namespace at3dec {
namespace {

// (a, b) -> (a + b, a - b)
template <class L>
inline void lanes_butterfly_2(ComplexLanes<L>* z) {
    const ComplexLanes<L> a = z[0];
    const ComplexLanes<L> b = z[1];
    z[0].re = L::add(a.re, b.re);
    z[0].im = L::add(a.im, b.im);
    z[1].re = L::sub(a.re, b.re);
    z[1].im = L::sub(a.im, b.im);
}

template <class L, class V = typename L::V>
inline void lanes_combine_rotated(ComplexLanes<L>* z, int quarter, int k, V u_re, V u_im, V v_re, V v_im) {
    const ComplexLanes<L> a0 = z[k];
    const ComplexLanes<L> a1 = z[k + quarter];
    const V p_re = L::add(u_re, v_re);
    const V p_im = L::add(u_im, v_im);
    const V q_re = L::sub(u_re, v_re);
    const V q_im = L::sub(u_im, v_im);
    z[k].re = L::add(a0.re, p_re);
    z[k].im = L::add(a0.im, p_im);
    z[k + 2 * quarter].re = L::sub(a0.re, p_re);
    z[k + 2 * quarter].im = L::sub(a0.im, p_im);
    z[k + quarter].re = L::add(a1.re, q_im);
    z[k + quarter].im = L::sub(a1.im, q_re);
    z[k + 3 * quarter].re = L::sub(a1.re, q_im);
    z[k + 3 * quarter].im = L::add(a1.im, q_re);
}

template <class L>
inline void lanes_combine_unit(ComplexLanes<L>* z, int quarter) {
    const ComplexLanes<L> a2 = z[2 * quarter];
    const ComplexLanes<L> a3 = z[3 * quarter];
    lanes_combine_rotated<L>(z, quarter, 0, a2.re, a2.im, a3.re, a3.im);
}

// Every product on its own, as in the scalar transform (no factoring when wr == wi).
template <class L, class V = typename L::V>
inline void lanes_combine_step(ComplexLanes<L>* z, int quarter, int k, float wr_value, float wi_value) {
    const V wr = L::splat(wr_value);
    const V wi = L::splat(wi_value);
    const ComplexLanes<L> a2 = z[k + 2 * quarter];
    const ComplexLanes<L> a3 = z[k + 3 * quarter];
    const V u_re = L::add(L::mul(a2.re, wr), L::mul(a2.im, wi));
    const V u_im = L::sub(L::mul(a2.im, wr), L::mul(a2.re, wi));
    const V v_re = L::sub(L::mul(a3.re, wr), L::mul(a3.im, wi));
    const V v_im = L::add(L::mul(a3.re, wi), L::mul(a3.im, wr));
    lanes_combine_rotated<L>(z, quarter, k, u_re, u_im, v_re, v_im);
}

constexpr float LANES_SQRT_HALF = 0.70710677f;

template <class L>
inline void lanes_fft_4(ComplexLanes<L>* z) {
    lanes_butterfly_2<L>(z);
    lanes_combine_unit<L>(z, 1);
}

template <class L>
inline void lanes_fft_8(ComplexLanes<L>* z) {
    lanes_fft_4<L>(z);
    lanes_butterfly_2<L>(z + 4);
    lanes_butterfly_2<L>(z + 6);
    lanes_combine_unit<L>(z, 2);
    lanes_combine_step<L>(z, 2, 1, LANES_SQRT_HALF, LANES_SQRT_HALF);
}

template <class L>
inline void lanes_fft_16(ComplexLanes<L>* z) {
    const float* table = fft_twiddle_table(4);
    lanes_fft_8<L>(z);
    lanes_fft_4<L>(z + 8);
    lanes_fft_4<L>(z + 12);
    lanes_combine_unit<L>(z, 4);
    lanes_combine_step<L>(z, 4, 2, LANES_SQRT_HALF, LANES_SQRT_HALF);
    lanes_combine_step<L>(z, 4, 1, table[1], table[3]);
    lanes_combine_step<L>(z, 4, 3, table[3], table[1]);
}

// Same call tree as the scalar transform: half, quarter, quarter, then one combining pass.
template <class L, int Log2Size>
struct LanesFft {
    static void run(ComplexLanes<L>* z) {
        constexpr int n = 1 << Log2Size;
        constexpr int quarter = n / 4;
        LanesFft<L, Log2Size - 1>::run(z);
        LanesFft<L, Log2Size - 2>::run(z + n / 2);
        LanesFft<L, Log2Size - 2>::run(z + 3 * n / 4);
        const float* table = fft_twiddle_table(Log2Size);
        lanes_combine_unit<L>(z, quarter);
        for (int k = 1; k < quarter; ++k) lanes_combine_step<L>(z, quarter, k, table[k], table[quarter - k]);
    }
};
template <class L>
struct LanesFft<L, 2> {
    static void run(ComplexLanes<L>* z) { lanes_fft_4<L>(z); }
};
template <class L>
struct LanesFft<L, 3> {
    static void run(ComplexLanes<L>* z) { lanes_fft_8<L>(z); }
};
template <class L>
struct LanesFft<L, 4> {
    static void run(ComplexLanes<L>* z) { lanes_fft_16<L>(z); }
};

// L::width transforms of 2^Log2Size points (the plan's size), middle half only.
// Input coefficient e of lane l is read at input[e * input_stride + l]; the
// output leaves value 2m of lane l in z[m].re and value 2m + 1 in z[m].im
// (z holds n/4 entries), which is the scalar output viewed as complex pairs.
template <class L, int Log2Size>
void inverse_mdct_half_lanes(const MdctPlan& plan, ComplexLanes<L>* z, const float* input,
                             std::ptrdiff_t input_stride) {
    using V = typename L::V;
    constexpr int n = 1 << Log2Size;
    constexpr int n2 = n / 2;
    constexpr int n4 = n / 4;
    constexpr int n8 = n / 8;
    const uint16_t* permutation = plan.fft.permutation;
    const float* rot_cos = plan.rot_cos;
    const float* rot_sin = plan.rot_sin;

    for (int k = 0; k < n4; ++k) {
        const V a = L::load(input + (n2 - 1 - 2 * k) * input_stride);
        const V b = L::load(input + (2 * k) * input_stride);
        const V c = L::splat(rot_cos[k]);
        const V s = L::splat(rot_sin[k]);
        ComplexLanes<L>& target = z[permutation[k]];
        target.re = L::sub(L::mul(a, c), L::mul(b, s));
        target.im = L::add(L::mul(a, s), L::mul(b, c));
    }

    LanesFft<L, Log2Size - 2>::run(z);

    for (int k = 0; k < n8; ++k) {
        const int p = n8 - 1 - k;
        const int q = n8 + k;
        const V r1 = z[p].re;
        const V i1 = z[p].im;
        const V r2 = z[q].re;
        const V i2 = z[q].im;
        const V cp = L::splat(rot_cos[p]);
        const V sp = L::splat(rot_sin[p]);
        const V cq = L::splat(rot_cos[q]);
        const V sq = L::splat(rot_sin[q]);
        z[p].re = L::sub(L::mul(i1, sp), L::mul(r1, cp));
        z[p].im = L::add(L::mul(i2, cq), L::mul(r2, sq));
        z[q].re = L::sub(L::mul(i2, sq), L::mul(r2, cq));
        z[q].im = L::add(L::mul(i1, cp), L::mul(r1, sp));
    }
}

// Transposes `rows` vectors (a multiple of L::width) so that lane l of row r
// lands at out[l * stride + r].
template <class L>
inline void lanes_transpose_rows(const typename L::V* rows, int row_count, float* out, std::ptrdiff_t stride) {
    for (int r = 0; r < row_count; r += L::width) L::transpose_store(rows + r, out + r, stride);
}

// Largest plan the batched transforms take (512 points): the per-group
// scratch stays small enough for the stack.
constexpr int LANES_BATCH_MAX_LOG2 = 9;

// L::width transforms stored one after another (transform l's coefficients at
// input + l * input_stride, its n/2 outputs at output + l * output_stride):
// transposed into lanes, transformed, transposed back.
template <class L, int Log2Size>
void inverse_mdct_half_group(const MdctPlan& plan, float* output, std::ptrdiff_t output_stride, const float* input,
                             std::ptrdiff_t input_stride) {
    using V = typename L::V;
    constexpr int n2 = (1 << Log2Size) / 2;
    constexpr int n4 = n2 / 2;
    static_assert(n2 % L::width == 0, "whole blocks for the transposes");

    alignas(32) float columns[n2 * L::width];  // coefficient e of lane l at e * width + l
    for (int e = 0; e < n2; e += L::width) {
        V rows[L::width];
        for (int l = 0; l < L::width; ++l) rows[l] = L::load(input + l * input_stride + e);
        L::transpose_store(rows, columns + e * L::width, L::width);
    }

    ComplexLanes<L> z[n4];
    inverse_mdct_half_lanes<L, Log2Size>(plan, z, columns, L::width);

    for (int e = 0; e < n2; e += L::width) {
        V rows[L::width];
        for (int r = 0; r < L::width; ++r) {
            const ComplexLanes<L>& value = z[(e + r) / 2];
            rows[r] = (e + r) % 2 == 0 ? value.re : value.im;
        }
        L::transpose_store(rows, output + e, output_stride);
    }
}

// Runs the whole groups of L::width among `count` transforms and returns how
// many transforms it did (0 for plans larger than LANES_BATCH_MAX_LOG2).
template <class L>
int inverse_mdct_half_groups(const MdctPlan& plan, float* output, std::ptrdiff_t output_stride, const float* input,
                             std::ptrdiff_t input_stride, int count) {
    using Group = void (*)(const MdctPlan&, float*, std::ptrdiff_t, const float*, std::ptrdiff_t);
    Group group = nullptr;
    switch (plan.log2_size) {
        case 4: group = inverse_mdct_half_group<L, 4>; break;
        case 5: group = inverse_mdct_half_group<L, 5>; break;
        case 6: group = inverse_mdct_half_group<L, 6>; break;
        case 7: group = inverse_mdct_half_group<L, 7>; break;
        case 8: group = inverse_mdct_half_group<L, 8>; break;
        case 9: group = inverse_mdct_half_group<L, 9>; break;
        default: return 0;
    }
    static_assert(LANES_BATCH_MAX_LOG2 == 9, "one case per size");
    const int done = count - count % L::width;
    for (int t = 0; t < done; t += L::width)
        group(plan, output + t * output_stride, output_stride, input + t * input_stride, input_stride);
    return done;
}

// One transform, vectorised across its own independent outputs: the k of a
// combining pass, of the pre- and post-rotation and of the mirroring. Each
// value still gets the scalar sequence of operations.

// One combining pass over k = 0 .. quarter - 1, L::width values of k at a time
// (quarter must be a multiple of the width). k = 0 is the multiplication-free
// step: its lane takes the unrotated inputs.
template <class L>
inline void vector_fft_combine(ComplexFloat* zc, int quarter, const float* table) {
    using V = typename L::V;
    float* z = reinterpret_cast<float*>(zc);
    for (int k = 0; k < quarter; k += L::width) {
        const V wr = L::load(table + k);
        const V wi = L::reverse(L::load(table + quarter - k - L::width + 1));  // table[quarter - k]
        V a0_re, a0_im, a1_re, a1_im, a2_re, a2_im, a3_re, a3_im;
        L::load_complex(z + 2 * k, a0_re, a0_im);
        L::load_complex(z + 2 * (k + quarter), a1_re, a1_im);
        L::load_complex(z + 2 * (k + 2 * quarter), a2_re, a2_im);
        L::load_complex(z + 2 * (k + 3 * quarter), a3_re, a3_im);
        V u_re = L::add(L::mul(a2_re, wr), L::mul(a2_im, wi));
        V u_im = L::sub(L::mul(a2_im, wr), L::mul(a2_re, wi));
        V v_re = L::sub(L::mul(a3_re, wr), L::mul(a3_im, wi));
        V v_im = L::add(L::mul(a3_re, wi), L::mul(a3_im, wr));
        if (k == 0) {
            u_re = L::first_from(u_re, a2_re);
            u_im = L::first_from(u_im, a2_im);
            v_re = L::first_from(v_re, a3_re);
            v_im = L::first_from(v_im, a3_im);
        }
        const V p_re = L::add(u_re, v_re);
        const V p_im = L::add(u_im, v_im);
        const V q_re = L::sub(u_re, v_re);
        const V q_im = L::sub(u_im, v_im);
        L::store_complex(z + 2 * k, L::add(a0_re, p_re), L::add(a0_im, p_im));
        L::store_complex(z + 2 * (k + 2 * quarter), L::sub(a0_re, p_re), L::sub(a0_im, p_im));
        L::store_complex(z + 2 * (k + quarter), L::add(a1_re, q_im), L::sub(a1_im, q_re));
        L::store_complex(z + 2 * (k + 3 * quarter), L::sub(a1_re, q_im), L::add(a1_im, q_re));
    }
}

// 16 points: the scalar 8- and 4-point parts, then the four combining steps
// (k = 0, 1, 2, 3 with w = 1, table 1/3, sqrt(1/2), table 3/1) in one vector.
template <class L4>
inline void vector_fft_16(ComplexFloat* z) {
    static_assert(L4::width == 4, "four steps, four lanes");
    const float* table = fft_twiddle_table(4);
    lanes_fft_8<PlainLanes>(z);
    lanes_fft_4<PlainLanes>(z + 8);
    lanes_fft_4<PlainLanes>(z + 12);
    // Entries 0 and 4 feed only lane 0, whose rotation is discarded.
    const float twiddles[5] = {1.0f, table[1], LANES_SQRT_HALF, table[3], 0.0f};
    vector_fft_combine<L4>(z, 4, twiddles);
}

// The FFT with the same call tree as the scalar one; combining passes of at
// least L::width steps are vectorised.
template <class L, int Log2Size>
struct VectorFft {
    static void run(ComplexFloat* z) {
        constexpr int n = 1 << Log2Size;
        constexpr int quarter = n / 4;
        VectorFft<L, Log2Size - 1>::run(z);
        VectorFft<L, Log2Size - 2>::run(z + n / 2);
        VectorFft<L, Log2Size - 2>::run(z + 3 * n / 4);
        static_assert(quarter % L::width == 0, "from 32 points on, every combining pass fills whole vectors");
        vector_fft_combine<L>(z, quarter, fft_twiddle_table(Log2Size));
    }
};
template <class L>
struct VectorFft<L, 3> {
    static void run(ComplexFloat* z) { lanes_fft_8<PlainLanes>(z); }
};
template <class L>
struct VectorFft<L, 4> {
    static void run(ComplexFloat* z) { vector_fft_16<typename L::Quad>(z); }
};

// Runs the FFT of the plan's size; false for sizes this form does not cover.
template <class L>
bool vector_fft_run(int log2_size, ComplexFloat* z) {
    switch (log2_size) {
        case 4: VectorFft<L, 4>::run(z); return true;
        case 5: VectorFft<L, 5>::run(z); return true;
        case 6: VectorFft<L, 6>::run(z); return true;
        case 7: VectorFft<L, 7>::run(z); return true;
        case 8: VectorFft<L, 8>::run(z); return true;
        case 9: VectorFft<L, 9>::run(z); return true;
        case 10: VectorFft<L, 10>::run(z); return true;
        default: return false;
    }
}

// inverse_mdct_half for one transform of at least 64 points, the rotations
// L::width values of k at a time. False (nothing written) for smaller plans.
template <class L>
bool vector_inverse_mdct_half(const MdctPlan& plan, float* output, const float* input) {
    using V = typename L::V;
    const int n = 1 << plan.log2_size;
    const int n2 = n / 2;
    const int n4 = n / 4;
    const int n8 = n / 8;
    if (plan.log2_size < 6 || plan.log2_size > 12 || n8 % L::width != 0) return false;
    const uint16_t* permutation = plan.fft.permutation;
    const float* rot_cos = plan.rot_cos;
    const float* rot_sin = plan.rot_sin;
    ComplexFloat* z = reinterpret_cast<ComplexFloat*>(output);

    // Pre-rotation: b = input[2k] are the even values from 2k on, a = input[n/2 - 1 - 2k]
    // the odd values below n/2 - 2k, read backwards.
    for (int k = 0; k < n4; k += L::width) {
        V b, unused, a_backwards, unused_too;
        L::load_complex(input + 2 * k, b, unused);
        L::load_complex(input + n2 - 2 * k - 2 * L::width, unused_too, a_backwards);
        const V a = L::reverse(a_backwards);
        const V c = L::load(rot_cos + k);
        const V s = L::load(rot_sin + k);
        alignas(32) ComplexFloat values[L::width];
        L::store_complex(reinterpret_cast<float*>(values), L::sub(L::mul(a, c), L::mul(b, s)),
                         L::add(L::mul(a, s), L::mul(b, c)));
        for (int l = 0; l < L::width; ++l) z[permutation[k + l]] = values[l];
    }

    vector_fft_run<L>(plan.fft.log2_size, z);  // 16 .. 1024 points: always covered

    // Post-rotation: q = n/8 + k runs forwards, p = n/8 - 1 - k backwards.
    float* zf = output;
    for (int k = 0; k < n8; k += L::width) {
        const int q = n8 + k;
        const int p_low = n8 - k - L::width;  // lowest p of this group
        V r1, i1, r2, i2;
        L::load_complex(zf + 2 * p_low, r1, i1);
        r1 = L::reverse(r1);
        i1 = L::reverse(i1);
        L::load_complex(zf + 2 * q, r2, i2);
        const V cp = L::reverse(L::load(rot_cos + p_low));
        const V sp = L::reverse(L::load(rot_sin + p_low));
        const V cq = L::load(rot_cos + q);
        const V sq = L::load(rot_sin + q);
        const V p_re = L::sub(L::mul(i1, sp), L::mul(r1, cp));
        const V p_im = L::add(L::mul(i2, cq), L::mul(r2, sq));
        const V q_re = L::sub(L::mul(i2, sq), L::mul(r2, cq));
        const V q_im = L::add(L::mul(i1, cp), L::mul(r1, sp));
        L::store_complex(zf + 2 * p_low, L::reverse(p_re), L::reverse(p_im));
        L::store_complex(zf + 2 * q, q_re, q_im);
    }
    return true;
}

// inverse_mdct's mirroring: output[k] = -output[n/2 - 1 - k] and
// output[n - 1 - k] = output[n/2 + k], L::width values of k at a time.
template <class L>
void vector_fill_outer_quarters(float* output, int n) {
    const int n2 = n / 2;
    const int n4 = n / 4;
    for (int k = 0; k < n4; k += L::width) {
        L::store(output + k, L::negate(L::reverse(L::load(output + n2 - k - L::width))));
        L::store(output + n - k - L::width, L::reverse(L::load(output + n2 + k)));
    }
}

}  // namespace
}  // namespace at3dec
