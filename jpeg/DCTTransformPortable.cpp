/*
 * Scalar versions of the block transforms and the table that picks which kernel set the codec
 * uses. ForwardPortable and InversePortable each run a one-dimensional transform from DCTKernels.h
 * twice, once per axis, through a 64-entry scratch block, instantiated with ScalarOps. The forward
 * path ends by computing the significance mask. DCTKernels returns the set named through
 * DCTChooseKernels if there is one, otherwise the AVX2 set when one exists, otherwise the portable
 * set.
 */
#include <algorithm>
#include <atomic>

#include "jpeg/DCTKernels.h"
#include "jpeg/DCTTransforms.h"

namespace {

struct ScalarOps {
    using V = int32_t;
    // Multiplies by c / 8192 with rounding: x = 3 and c = 4096 give (12288 + 4096) >> 13 = 2 for
    // 1.5.
    static int32_t Mul(int32_t x, int32_t c) { return (x * c + 4096) >> 13; }
};

uint64_t SignificancePortable(const int32_t f[64], const int32_t t[64]);

uint64_t ForwardPortable(const uint8_t *src, ptrdiff_t stride, int32_t out[64], const int32_t threshold[64])
{
    // Vertical pass: t[v * 8 + c].
    int32_t x[64], t[64];
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) x[r * 8 + c] = (int32_t(src[r * stride + c]) - 128) << dctk::kForwardInputShift;
    for (int c = 0; c < 8; ++c)
        dctk::Forward1D<ScalarOps>(x[c], x[8 + c], x[16 + c], x[24 + c], x[32 + c], x[40 + c], x[48 + c], x[56 + c],
                                 t + c, 8);
    // Horizontal pass over each vertical frequency: out[h * 8 + v].
    for (int v = 0; v < 8; ++v) {
        const int32_t *r = t + v * 8;
        // Row v of t holds one vertical frequency for all eight columns, so writing with stride 8
        // from out + v puts horizontal frequency h at out[h * 8 + v].
        dctk::Forward1D<ScalarOps>(r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7], out + v, 8);
    }
    return SignificancePortable(out, threshold);
}

void InversePortable(int32_t in[64], uint8_t *dst, ptrdiff_t stride)
{
    // First pass over the horizontal frequencies: t[c * 8 + v].
    int32_t t[64];
    for (int v = 0; v < 8; ++v)
        dctk::Inverse1D<ScalarOps>(in[v], in[8 + v], in[16 + v], in[24 + v], in[32 + v], in[40 + v], in[48 + v],
                                 in[56 + v], t + v, 8);
    // Second pass over the vertical frequencies: row r, column c.
    int32_t o[64];
    for (int c = 0; c < 8; ++c) {
        const int32_t *p = t + c * 8;
        dctk::Inverse1D<ScalarOps>(p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], o + c, 8);
    }
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) {
            int32_t s = o[r * 8 + c] >> dctk::kInverseOutputShift;
            dst[r * stride + c] = uint8_t(std::clamp(s, 0, 255));
        }
    std::fill(in, in + 64, 0);
}

uint64_t SignificancePortable(const int32_t f[64], const int32_t t[64])
{
    uint64_t m = 0;
    for (int k = 0; k < 64; ++k)
        if (f[k] >= t[k] || f[k] < -t[k]) m |= uint64_t(1) << k;
    return m;
}

// Returning 0 converts no pixels, so the caller's own loop converts the whole row.
int RowYCCPortable(const uint8_t *, int, uint8_t *, uint8_t *, uint8_t *, bool, bool) { return 0; }
int RowRGBPortable(const uint8_t *, const uint8_t *, const uint8_t *, int, uint8_t *, bool) { return 0; }

std::atomic<const DCTKernelSet *> gChosen{nullptr};

}  // namespace

const DCTKernelSet &DCTPortableKernels()
{
    static const DCTKernelSet set{ForwardPortable, InversePortable, SignificancePortable, RowYCCPortable,
                                  RowRGBPortable};
    return set;
}

const DCTKernelSet &DCTKernels()
{
    // Chosen once, on the first call: the AVX2 set when DCTAVX2Kernels returns one, otherwise the
    // portable set.
    static const DCTKernelSet *fastest = [] {
        const DCTKernelSet *v = DCTAVX2Kernels();
        return v ? v : &DCTPortableKernels();
    }();
    // A set named through DCTChooseKernels overrides the detected one; storing null brings the
    // detected one back.
    const DCTKernelSet *chosen = gChosen.load(std::memory_order_relaxed);
    return chosen ? *chosen : *fastest;
}

void DCTChooseKernels(const DCTKernelSet *set) { gChosen.store(set, std::memory_order_relaxed); }
