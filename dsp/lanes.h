// The lane interface: what every vector kernel is written against, and the
// one-float lane type that makes each kernel's plain form.
//
// A lane type L is a struct of static functions over a vector type L::V of
// L::width floats. Every operation does, per lane, exactly what the scalar
// operation does (IEEE single precision, round to nearest, no fused
// multiply-add, subnormals kept), so a kernel instantiated on any lane type
// gives the bytes of its PlainLanes form.
//
// Every lane type provides:
//   V, width                    the vector and its number of floats
//   Quad                        the four-float lane type of the same family
//                               (for passes too short for the full width)
//   load(p), store(p, v)        width floats, no alignment needed
//   splat(x), zero()
//   add(a, b), sub(a, b), mul(a, b)
//   negate(v)                   flips the sign bit, as the scalar unary minus
//   transpose_store(rows, out, stride)
//                               a width x width block: lane l of rows[r] goes
//                               to out[l * stride + r]
//   load_complex(p, re, im)     width (re, im) pairs split into their parts
//   store_complex(p, re, im)    and back, interleaved
//   reverse(v)                  lanes in the opposite order
//   first_from(v, first)        lane 0 of first, the other lanes of v
//   swap_pairs(v)               lanes (1, 0, 3, 2, ...) (not on PlainLanes: one lane has no pair)
//   load_int32(p)               width 32-bit integers as floats (rounded to nearest)
//   load_int16(p)               width 16-bit integers as floats
//   store_pcm16(out, x)         width samples as little-endian 16-bit values,
//                               each exactly pcm16_from_float's result
//   store_pcm16_pair(out, l, r) two channels' width samples interleaved (l, r, l, r, ...)
//   leave()                     called as a kernel returns to code of another
//                               level (AVX2 clears the upper register halves)
//
// The lane types: PlainLanes below (every machine); dsp/x86/ (SSE2, AVX2);
// dsp/arm/ (NEON). The kernels over them are in dsp/generic/; each machine's
// kernel table (dsp/kernels.h) instantiates them once.
//
// Lane types and kernels are in an unnamed namespace on purpose: a translation
// unit compiled for a wider instruction set includes them after switching its
// target, and its copies must never be shared with other units at link time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dsp/fft.h"
#include "dsp/pcm16.h"

namespace at3dec {
namespace {

// One float per "vector": the portable path, and the reference shape of every wider one.
struct PlainLanes {
    using V = float;
    using Quad = PlainLanes;
    static constexpr int width = 1;
    static void leave() {}
    static V load(const float* p) { return *p; }
    static void store(float* p, V v) { *p = v; }
    static V splat(float x) { return x; }
    static V zero() { return 0.0f; }
    static V add(V a, V b) { return a + b; }
    static V sub(V a, V b) { return a - b; }
    static V mul(V a, V b) { return a * b; }
    static V negate(V v) { return -v; }
    static void transpose_store(const V* rows, float* out, std::ptrdiff_t) { out[0] = rows[0]; }
    static void load_complex(const float* p, V& re, V& im) {
        re = p[0];
        im = p[1];
    }
    static void store_complex(float* p, V re, V im) {
        p[0] = re;
        p[1] = im;
    }
    static V reverse(V v) { return v; }
    static V first_from(V, V first) { return first; }
    static V load_int32(const int32_t* p) { return static_cast<float>(*p); }
    static V load_int16(const int16_t* p) { return static_cast<float>(*p); }
    static void store_pcm16(uint8_t* out, V x) {
        const uint16_t value = static_cast<uint16_t>(pcm16_from_float(x));
        out[0] = static_cast<uint8_t>(value & 0xFF);
        out[1] = static_cast<uint8_t>(value >> 8);
    }
    static void store_pcm16_pair(uint8_t* out, V left, V right) {
        store_pcm16(out, left);
        store_pcm16(out + 2, right);
    }
};

// A complex value per lane; with one lane it is the scalar ComplexFloat itself,
// so the scalar-shaped templates run directly on the FFT's data.
template <class L>
struct ComplexLanesOf {
    struct type {
        typename L::V re;
        typename L::V im;
    };
};
template <>
struct ComplexLanesOf<PlainLanes> {
    using type = ComplexFloat;
};
template <class L>
using ComplexLanes = typename ComplexLanesOf<L>::type;

}  // namespace
}  // namespace at3dec
