// What the picture player's sources share: the mapping from picture
// coordinates onto the destination, and the bit and pixel map opcodes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ridedu/quickdraw/QdInternal.h"

namespace ridedu::qd::pict {

// Picture coordinates (after the Origin opcodes) onto the port: the frame
// maps onto the destination rectangle, each axis on its own.
struct Mapper {
    IRect frame{};
    IRect dst{};
    int64_t originH = 0, originV = 0;   // kept within +-2^30 by the Origin opcode

    static int64_t FloorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
    int32_t X(int32_t h) const
    {
        const int64_t fw = frame.right - frame.left, dw = dst.right - dst.left;
        return int32_t(dst.left + FloorDiv((int64_t(h) - originH - frame.left) * dw, fw));
    }
    int32_t Y(int32_t v) const
    {
        const int64_t fh = frame.bottom - frame.top, dh = dst.bottom - dst.top;
        return int32_t(dst.top + FloorDiv((int64_t(v) - originV - frame.top) * dh, fh));
    }
    // A length along each axis (pen, oval and text sizes), at least 1 when
    // the picture's length is positive.
    int32_t W(int32_t w) const { return Len(w, dst.right - dst.left, frame.right - frame.left); }
    int32_t H(int32_t h) const { return Len(h, dst.bottom - dst.top, frame.bottom - frame.top); }
    IRect Map(const Rect &r) const { return {Y(r.top), X(r.left), Y(r.bottom), X(r.right)}; }

private:
    static int32_t Len(int32_t v, int64_t d, int64_t f)
    {
        if (v <= 0) return v;
        const int64_t s = (int64_t(v) * d + f / 2) / f;
        return int32_t(s < 1 ? 1 : s > 32767 ? 32767 : s);
    }
};

// Reads one of BitsRect, BitsRgn, PackBitsRect, PackBitsRgn,
// DirectBitsRect, DirectBitsRgn whose data starts at `at`, draws it into
// the current port, and returns the offset just past its data; 0 when the
// data is malformed or runs past the picture (nothing is drawn then).
size_t PlayBits(uint16_t op, const BytesIn &in, size_t at, bool v2, const Mapper &m);

// The length of a pixel pattern's data at `at` (BkPixPat, PnPixPat,
// FillPixPat); 0 when malformed. A type 2 pattern's colour is put in
// *rgb and *isRgb set.
size_t PixPatLength(const BytesIn &in, size_t at, RGBColor *rgb, bool *isRgb);

// PackBits: unpacks src[0, n) into exactly dst[0, dstLen) in units of
// `unit` bytes (1, or 2 for 16-bit pixels). False when a run crosses the
// row's end or the packed bytes; unfilled bytes are left as they were.
bool UnpackBits(const uint8_t *src, size_t n, uint8_t *dst, size_t dstLen, size_t unit);

}  // namespace ridedu::qd::pict
