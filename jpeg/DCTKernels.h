// One-dimensional passes of the forward and inverse transforms, written
// once for any value type with + and -, and an Ops type whose Mul(x, c)
// multiplies by a constant on a 2^13 scale, rounded, then shifted back. The portable code instantiates
// them on int32_t, the vector code on eight int32 lanes; both therefore
// compute the same bits.
//
// Forward: the Arai-Agui-Nakajima factorisation; output u is the DCT
// coefficient times 2 sqrt(2) s(u), s(0) = 1, s(u) = sqrt(2) cos(u pi / 16),
// so that the scale factors can be folded into the quantiser.
// Inverse: the same flow graph transposed, fed with coefficients divided by
// 2 sqrt(2) s(u).
#pragma once

#include <cstdint>

namespace dctk {

constexpr int32_t kC4 = 5793;   // cos(pi/4)              * 2^13
constexpr int32_t kC6 = 3135;   // cos(3 pi/8)            * 2^13
constexpr int32_t kCA = 4433;   // sqrt(2) cos(3 pi/8)    * 2^13
constexpr int32_t kCB = 10703;  // sqrt(2) cos(pi/8)      * 2^13

// Input scale of the forward transform: samples minus 128, times 2^5.
constexpr int kForwardInputShift = 5;
// The inverse transform's output carries 4 fraction bits.
constexpr int kInverseOutputShift = 4;
// Added to the DC input of the inverse: level shift 128 and rounding.
constexpr int32_t kInverseDCOffset = (128 << kInverseOutputShift) + (1 << (kInverseOutputShift - 1));

template <class Ops, class V = typename Ops::V>
static inline void Forward1D(V d0, V d1, V d2, V d3, V d4, V d5, V d6, V d7, V *o, int step)
{
    V t0 = d0 + d7, t7 = d0 - d7, t1 = d1 + d6, t6 = d1 - d6;
    V t2 = d2 + d5, t5 = d2 - d5, t3 = d3 + d4, t4 = d3 - d4;
    // Even part.
    V e10 = t0 + t3, e13 = t0 - t3, e11 = t1 + t2, e12 = t1 - t2;
    o[0 * step] = e10 + e11;
    o[4 * step] = e10 - e11;
    V z1 = Ops::Mul(e12 + e13, kC4);
    o[2 * step] = e13 + z1;
    o[6 * step] = e13 - z1;
    // Odd part.
    V o10 = t4 + t5, o11 = t5 + t6, o12 = t6 + t7;
    V z5 = Ops::Mul(o10 - o12, kC6);
    V z2 = Ops::Mul(o10, kCA) + z5;
    V z4 = Ops::Mul(o12, kCB) + z5;
    V z3 = Ops::Mul(o11, kC4);
    V z11 = t7 + z3, z13 = t7 - z3;
    o[5 * step] = z13 + z2;
    o[3 * step] = z13 - z2;
    o[1 * step] = z11 + z4;
    o[7 * step] = z11 - z4;
}

template <class Ops, class V = typename Ops::V>
static inline void Inverse1D(V y0, V y1, V y2, V y3, V y4, V y5, V y6, V y7, V *o, int step)
{
    // Even part.
    V e10 = y0 + y4, e11 = y0 - y4;
    V z1 = y2 - y6;
    V e12 = Ops::Mul(z1, kC4);
    V e13 = y2 + y6 + e12;
    V t0 = e10 + e13, t3 = e10 - e13, t1 = e11 + e12, t2 = e11 - e12;
    // Odd part.
    V z13 = y5 + y3, z2 = y5 - y3, z11 = y1 + y7, z4 = y1 - y7;
    V t7 = z11 + z13;
    V o11 = Ops::Mul(z11 - z13, kC4);
    V t = Ops::Mul(z2 + z4, kC6);
    V o10 = Ops::Mul(z2, kCA) + t;
    V o12 = Ops::Mul(z4, kCB) - t;
    V t4 = o10, t5 = o10 + o11, t6 = o11 + o12;
    t7 = t7 + o12;
    o[0 * step] = t0 + t7;
    o[7 * step] = t0 - t7;
    o[1 * step] = t1 + t6;
    o[6 * step] = t1 - t6;
    o[2 * step] = t2 + t5;
    o[5 * step] = t2 - t5;
    o[3 * step] = t3 + t4;
    o[4 * step] = t3 - t4;
}

}  // namespace dctk
