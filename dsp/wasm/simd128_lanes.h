// Four floats per vector with WebAssembly's 128-bit SIMD (built with
// -msimd128); the lane interface is described in dsp/lanes.h. WebAssembly's
// f32x4 arithmetic rounds every lane to nearest and keeps subnormals, exactly
// as its scalar f32 arithmetic does, so each lane does the scalar operation.
// Only the fixed-width instructions are used: the relaxed ones (fused
// multiply-add among them) may round differently from engine to engine.
#pragma once

#include <wasm_simd128.h>

#include <cstddef>
#include <cstdint>

namespace at3dec {
namespace {

struct Simd128Lanes {
    using V = v128_t;
    using Quad = Simd128Lanes;
    static constexpr int width = 4;
    static void leave() {}
    static V load(const float* p) { return wasm_v128_load(p); }
    static void store(float* p, V v) { wasm_v128_store(p, v); }
    static V splat(float x) { return wasm_f32x4_splat(x); }
    static V zero() { return wasm_f32x4_const_splat(0.0f); }
    static V add(V a, V b) { return wasm_f32x4_add(a, b); }
    static V sub(V a, V b) { return wasm_f32x4_sub(a, b); }
    static V mul(V a, V b) { return wasm_f32x4_mul(a, b); }
    // Flips the sign bit only, as the scalar unary minus (NaN and zeros included).
    static V negate(V v) { return wasm_f32x4_neg(v); }
    static void transpose_store(const V* rows, float* out, std::ptrdiff_t stride) {
        const V t0 = wasm_i32x4_shuffle(rows[0], rows[1], 0, 4, 1, 5);  // r0[0] r1[0] r0[1] r1[1]
        const V t1 = wasm_i32x4_shuffle(rows[2], rows[3], 0, 4, 1, 5);
        const V t2 = wasm_i32x4_shuffle(rows[0], rows[1], 2, 6, 3, 7);  // r0[2] r1[2] r0[3] r1[3]
        const V t3 = wasm_i32x4_shuffle(rows[2], rows[3], 2, 6, 3, 7);
        wasm_v128_store(out, wasm_i32x4_shuffle(t0, t1, 0, 1, 4, 5));
        wasm_v128_store(out + stride, wasm_i32x4_shuffle(t0, t1, 2, 3, 6, 7));
        wasm_v128_store(out + 2 * stride, wasm_i32x4_shuffle(t2, t3, 0, 1, 4, 5));
        wasm_v128_store(out + 3 * stride, wasm_i32x4_shuffle(t2, t3, 2, 3, 6, 7));
    }
    static void load_complex(const float* p, V& re, V& im) {
        const V a = wasm_v128_load(p);
        const V b = wasm_v128_load(p + 4);
        re = wasm_i32x4_shuffle(a, b, 0, 2, 4, 6);
        im = wasm_i32x4_shuffle(a, b, 1, 3, 5, 7);
    }
    static void store_complex(float* p, V re, V im) {
        wasm_v128_store(p, wasm_i32x4_shuffle(re, im, 0, 4, 1, 5));
        wasm_v128_store(p + 4, wasm_i32x4_shuffle(re, im, 2, 6, 3, 7));
    }
    static V reverse(V v) { return wasm_i32x4_shuffle(v, v, 3, 2, 1, 0); }
    static V first_from(V v, V first) { return wasm_i32x4_shuffle(v, first, 4, 1, 2, 3); }
    static V swap_pairs(V v) { return wasm_i32x4_shuffle(v, v, 1, 0, 3, 2); }
    static V load_int32(const int32_t* p) { return wasm_f32x4_convert_i32x4(wasm_v128_load(p)); }
    // Widened to 32 bits with their signs as they are loaded.
    static V load_int16(const int16_t* p) { return wasm_f32x4_convert_i32x4(wasm_i32x4_load16x4(p)); }
    // Clamped to [-1, 1] as in the other lane types, with the pseudo-minimum
    // and -maximum (b < a ? b : a), which keep a NaN lane NaN; the saturating
    // truncation then turns NaN into 0 and truncates every other product
    // toward zero, so the values are pcm16_from_float's. No saturation
    // happens in the narrowing: every value is within +-32767.
    static V pcm16_int32(V x) {
        const V at_least_minus_one = wasm_f32x4_pmax(x, wasm_f32x4_const_splat(-1.0f));
        const V clamped = wasm_f32x4_pmin(at_least_minus_one, wasm_f32x4_const_splat(1.0f));
        return wasm_i32x4_trunc_sat_f32x4(wasm_f32x4_mul(clamped, wasm_f32x4_const_splat(32767.0f)));
    }
    // WebAssembly memory is little-endian, as the output format.
    static void store_pcm16(uint8_t* out, V x) {
        const V value = pcm16_int32(x);
        wasm_v128_store64_lane(out, wasm_i16x8_narrow_i32x4(value, value), 0);
    }
    static void store_pcm16_pair(uint8_t* out, V left, V right) {
        const V l = pcm16_int32(left);
        const V r = pcm16_int32(right);
        // (l0, r0, l1, r1, ...) as 32-bit pairs, then narrowed.
        wasm_v128_store(out, wasm_i16x8_narrow_i32x4(wasm_i32x4_shuffle(l, r, 0, 4, 1, 5),
                                                     wasm_i32x4_shuffle(l, r, 2, 6, 3, 7)));
    }
};

}  // namespace
}  // namespace at3dec
