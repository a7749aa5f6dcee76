// A small stand-in for the host's side of the cell filters' calls: an
// interleaved image, advanceProc delivering exact-size copies of the
// requested input (so that a read outside a band is caught), output
// written straight into an image-sized buffer, and a brute-force renderer
// that searches every point of the lattice.
#pragma once

#include <algorithm>
#include <cstring>
#include <vector>

#include "CellLattice.h"
#include "protocol/Results.h"

namespace celltest {

struct Host {
    int w = 0, h = 0, planes = 3;
    std::vector<uint8_t> image, out, band;
    FilterRecord rec{};
    int advanceCalls = 0;
    int failAt = 0;  // the advance call that fails (1-based), 0 for none
    OSErr failWith = ioErr;
    bool abortNow = false;

    static Host *&Active()
    {
        static Host *active = nullptr;
        return active;
    }
    static OSErr Advance() { return Active()->advance(); }
    static Boolean Abort() { return Active()->abortNow ? 1 : 0; }

    Host(int width, int height, int planeCount, uint32_t pattern)
        : w(width), h(height), planes(planeCount), image(size_t(width * height * planeCount)), out(image.size())
    {
        uint32_t v = pattern;
        for (auto &b : image) {
            v = v * 1103515245u + 12345u;
            b = uint8_t(v >> 23);
        }
        rec.targetRect = Rect{0, 0, int16_t(h), int16_t(w)};
        rec.planeCount = int16_t(planes);
        rec.advanceProc = &Host::Advance;
        rec.abortProc = &Host::Abort;
        rec.colorMode = planes == 3 ? kModeRGBColor : planes == 4 ? kModeCMYKColor : kModeGrayScale;
        rec.srcLastPlane = rec.dstLastPlane = int16_t(planes - 1);
        Active() = this;
    }
    ~Host() { Active() = nullptr; }

    OSErr advance()
    {
        ++advanceCalls;
        if (failAt && advanceCalls == failAt) return failWith;
        const Rect &s = rec.srcRect;
        if (RectIsEmpty(s)) {
            rec.srcPixels = nullptr;
        } else {
            const int bw = RectWidth(s), bh = RectHeight(s);
            band.assign(size_t(bw * bh * planes), 0);
            for (int y = 0; y < bh; ++y)
                std::memcpy(&band[size_t(y * bw * planes)], &image[size_t(((s.top + y) * w + s.left) * planes)],
                            size_t(bw * planes));
            band.shrink_to_fit();
            rec.srcPixels = band.data();
            rec.srcRowStride = bw * planes;
            rec.srcColumnStride = planes;
        }
        pointOutput();
        return noErr;
    }

    void pointOutput()
    {
        const Rect &d = rec.dstRect;
        rec.dstPixels = RectIsEmpty(d) ? nullptr : &out[size_t((d.top * w + d.left) * planes)];
        rec.dstRowStride = w * planes;
        rec.dstColumnStride = planes;
    }
};

// The state for a lattice over `area` of the host's image.
inline pixelate::CellState MakeState(Host &host, pixelate::CellKind kind, int16_t cellSize, Rect area,
                                     bool preview)
{
    pixelate::CellState s{};
    s.record = &host.rec;
    s.kind = kind;
    s.cellSize = cellSize;
    s.area = area;
    s.inDialog = preview ? 1 : 0;
    s.planeCount = host.planes;
    s.tileWidth = RectWidth(host.rec.targetRect) < pixelate::kCellTile ? RectWidth(host.rec.targetRect)
                                                                         : pixelate::kCellTile;
    s.tileHeight = RectHeight(host.rec.targetRect) < pixelate::kCellTile ? RectHeight(host.rec.targetRect)
                                                                           : pixelate::kCellTile;
    s.total = 1 << 30;
    return s;
}

// Every pixel of the area from a search over every filled point, nearest
// first, ties to the lower slot; the blend as the filter defines it.
inline std::vector<uint8_t> BruteForce(const pixelate::CellState &s)
{
    const pixelate::LatticeShape &L = s.shape;
    const bool dots = s.kind == pixelate::CellKind::dot;
    const int32_t filled = 2 * L.nCols * s.bandRow;
    std::vector<uint8_t> result(size_t(s.width * s.height * s.planeCount));
    for (int32_t y = 0; y < s.height; ++y)
        for (int32_t x = 0; x < s.width; ++x) {
            int32_t d[3], k[3];
            for (int i = 0; i < 3; ++i) {
                d[i] = dots ? 8 * s.cellSize : 64 * s.cellSize;
                k[i] = dots ? L.backgroundSlot : 0;
            }
            for (int32_t slot = 0; slot < filled; ++slot) {
                const int32_t dist = pixelate::InlineHypot(s.pointX[slot] - 16 * x, s.pointY[slot] - 16 * y);
                int at = dist < d[0] ? 0 : dist < d[1] ? 1 : dist < d[2] ? 2 : 3;
                for (int i = 2; i > at; --i) {
                    d[i] = d[i - 1];
                    k[i] = k[i - 1];
                }
                if (at < 3) {
                    d[at] = dist;
                    k[at] = slot;
                }
            }
            for (int32_t j = 0; j < s.planeCount; ++j) {
                auto colour = [&](int32_t slot) { return int32_t(s.colours[slot + j * L.planeStride]); };
                int32_t v = colour(k[0]);
                if (d[1] - d[0] <= 15) {
                    const int32_t t = d[1] - d[0], u = d[2] - d[0];
                    v = ((16 - t) * colour(k[1]) + (t + 16) * colour(k[0])) / 32;
                    if (u <= 15) v = ((16 - u) * colour(k[2]) + (u + 16) * v) / 32;
                }
                result[size_t((y * s.width + x) * s.planeCount + j)] = uint8_t(v);
            }
        }
    return result;
}

// Every pixel of the area searched the filter's way, one pixel at a time
// with no shortcut: the points of the nine cells around the pixel's own
// (fewer at the lattice's last row and column), nearest first by the table
// hypotenuse, ties to the point met first; the blend as above.
inline std::vector<uint8_t> NeighbourSearch(const pixelate::CellState &s)
{
    const pixelate::LatticeShape &L = s.shape;
    const bool dots = s.kind == pixelate::CellKind::dot;
    const int32_t c = s.cellSize;
    std::vector<uint8_t> result(size_t(s.width * s.height * s.planeCount));
    for (int32_t y = 0; y < s.height; ++y)
        for (int32_t x = 0; x < s.width; ++x) {
            int32_t d[3], k[3];
            for (int i = 0; i < 3; ++i) {
                d[i] = dots ? 8 * c : 64 * c;
                k[i] = dots ? L.backgroundSlot : 0;
            }
            const int32_t cr = y / c, cc = x / c;
            for (int32_t rr = cr > 0 ? cr - 1 : 0; rr <= std::min(cr + 1, L.lastRow); ++rr)
                for (int32_t ci = cc > 0 ? cc - 1 : 0; ci <= std::min(cc + 1, L.lastCol); ++ci)
                    for (int32_t slot = 2 * (L.nCols * rr + ci), e = slot + 2; slot < e; ++slot) {
                        const int32_t dist = pixelate::InlineHypot(s.pointX[slot] - 16 * x, s.pointY[slot] - 16 * y);
                        int at = dist < d[0] ? 0 : dist < d[1] ? 1 : dist < d[2] ? 2 : 3;
                        for (int i = 2; i > at; --i) {
                            d[i] = d[i - 1];
                            k[i] = k[i - 1];
                        }
                        if (at < 3) {
                            d[at] = dist;
                            k[at] = slot;
                        }
                    }
            for (int32_t j = 0; j < s.planeCount; ++j) {
                auto colour = [&](int32_t slot) { return int32_t(s.colours[slot + j * L.planeStride]); };
                int32_t v = colour(k[0]);
                if (d[1] - d[0] <= 15) {
                    const int32_t t = d[1] - d[0], u = d[2] - d[0];
                    v = ((16 - t) * colour(k[1]) + (t + 16) * colour(k[0])) / 32;
                    if (u <= 15) v = ((16 - u) * colour(k[2]) + (u + 16) * v) / 32;
                }
                result[size_t((y * s.width + x) * s.planeCount + j)] = uint8_t(v);
            }
        }
    return result;
}

}  // namespace celltest
