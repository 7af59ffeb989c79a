// Four floats per vector with AArch64's Advanced SIMD (NEON), which every
// AArch64 processor has; the lane interface is described in dsp/lanes.h.
// AArch64 keeps subnormals and rounds to nearest in vector and scalar code
// alike, so each lane does exactly the scalar operation.
#pragma once

#include <arm_neon.h>

#include <cstddef>
#include <cstdint>

namespace at3dec {
namespace {

struct NeonLanes {
    using V = float32x4_t;
    using Quad = NeonLanes;
    static constexpr int width = 4;
    static void leave() {}
    static V load(const float* p) { return vld1q_f32(p); }
    static void store(float* p, V v) { vst1q_f32(p, v); }
    static V splat(float x) { return vdupq_n_f32(x); }
    static V zero() { return vdupq_n_f32(0.0f); }
    static V add(V a, V b) { return vaddq_f32(a, b); }
    static V sub(V a, V b) { return vsubq_f32(a, b); }
    static V mul(V a, V b) { return vmulq_f32(a, b); }
    static V negate(V v) { return vnegq_f32(v); }
    static void transpose_store(const V* rows, float* out, std::ptrdiff_t stride) {
        const float32x4x2_t t01 = vtrnq_f32(rows[0], rows[1]);  // (r0[0] r1[0] r0[2] r1[2]), (r0[1] r1[1] ...)
        const float32x4x2_t t23 = vtrnq_f32(rows[2], rows[3]);
        vst1q_f32(out, vcombine_f32(vget_low_f32(t01.val[0]), vget_low_f32(t23.val[0])));
        vst1q_f32(out + stride, vcombine_f32(vget_low_f32(t01.val[1]), vget_low_f32(t23.val[1])));
        vst1q_f32(out + 2 * stride, vcombine_f32(vget_high_f32(t01.val[0]), vget_high_f32(t23.val[0])));
        vst1q_f32(out + 3 * stride, vcombine_f32(vget_high_f32(t01.val[1]), vget_high_f32(t23.val[1])));
    }
    static void load_complex(const float* p, V& re, V& im) {
        const float32x4x2_t parts = vld2q_f32(p);
        re = parts.val[0];
        im = parts.val[1];
    }
    static void store_complex(float* p, V re, V im) { vst2q_f32(p, float32x4x2_t{{re, im}}); }
    static V reverse(V v) {
        const V swapped = vrev64q_f32(v);  // (1, 0, 3, 2)
        return vextq_f32(swapped, swapped, 2);
    }
    static V first_from(V v, V first) { return vcopyq_laneq_f32(v, 0, first, 0); }
    static V swap_pairs(V v) { return vrev64q_f32(v); }
    static V load_int32(const int32_t* p) { return vcvtq_f32_s32(vld1q_s32(p)); }
    static V load_int16(const int16_t* p) { return vcvtq_f32_s32(vmovl_s16(vld1_s16(p))); }
    // Clamped to [-1, 1] as in the x86 lanes; the conversion truncates toward
    // zero and turns NaN into 0 by itself, so the values are the scalar ones.
    static int16x4_t pcm16_int16(V x) {
        const V clamped = vminq_f32(vmaxq_f32(x, vdupq_n_f32(-1.0f)), vdupq_n_f32(1.0f));
        return vmovn_s32(vcvtq_s32_f32(vmulq_f32(clamped, vdupq_n_f32(32767.0f))));
    }
    // Little-endian stores: the NEON path is built for little-endian AArch64 only.
    static void store_pcm16(uint8_t* out, V x) { vst1_s16(reinterpret_cast<int16_t*>(out), pcm16_int16(x)); }
    static void store_pcm16_pair(uint8_t* out, V left, V right) {
        vst2_s16(reinterpret_cast<int16_t*>(out), int16x4x2_t{{pcm16_int16(left), pcm16_int16(right)}});
    }
};

}  // namespace
}  // namespace at3dec
