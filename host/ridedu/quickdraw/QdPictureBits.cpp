// The bit and pixel map opcodes of pictures: BitsRect, BitsRgn,
// PackBitsRect, PackBitsRgn (1-bit bit maps, 1 to 8-bit indexed pixel maps
// with their colour tables) and DirectBitsRect, DirectBitsRgn (16 and 32
// bits, pack types 0 to 4). Everything is read against the picture's
// bytes: rows are first walked by their byte counts (so a map's end is
// known without unpacking it), then only the rows that reach the clip are
// unpacked, a bounded chunk at a time, and drawn through CopyPixels.
#include <bit>
#include <algorithm>
#include <cstring>
#include <vector>

#include "ridedu/memory/Memory.h"
#include "ridedu/quickdraw/QdPictureInternal.h"

namespace ridedu::qd::pict {

namespace {

// Runs are short in photographs (a few bytes): a call to memcpy or memset
// per run costs more than the copy. These write exactly [d, d + len), by
// two overlapping fixed-size moves where the length allows.
template <size_t N> inline void Move2(uint8_t *d, const uint8_t *s, size_t len)
{
    uint8_t head[N], tail[N];
    std::memcpy(head, s, N);
    std::memcpy(tail, s + len - N, N);
    std::memcpy(d, head, N);
    std::memcpy(d + len - N, tail, N);
}

inline void CopyRun(uint8_t *d, const uint8_t *s, size_t len)
{
    if (len >= 16) {
        if (len <= 32) Move2<16>(d, s, len);
        else std::memcpy(d, s, len);
    } else if (len >= 8) {
        Move2<8>(d, s, len);
    } else if (len >= 4) {
        Move2<4>(d, s, len);
    } else {
        for (size_t k = 0; k < len; ++k) d[k] = s[k];
    }
}

inline void FillRun(uint8_t *d, uint8_t v, size_t count)
{
    if (count >= 16) {
        if (count <= 32) {
            std::memset(d, v, 16);
            std::memset(d + count - 16, v, 16);
        } else {
            std::memset(d, v, count);
        }
    } else if (count >= 8) {
        std::memset(d, v, 8);
        std::memset(d + count - 8, v, 8);
    } else {
        for (size_t k = 0; k < count; ++k) d[k] = v;
    }
}

}  // namespace

bool UnpackBits(const uint8_t *src, size_t n, uint8_t *dst, size_t dstLen, size_t unit)
{
    size_t i = 0, o = 0;
    while (i < n && o < dstLen) {
        const int8_t flag = int8_t(src[i++]);
        if (flag >= 0) {
            const size_t len = (size_t(flag) + 1) * unit;
            if (len > n - i || len > dstLen - o) return false;
            CopyRun(dst + o, src + i, len);
            i += len;
            o += len;
        } else if (flag != -128) {
            const size_t count = size_t(1 - flag);
            if (unit > n - i || count * unit > dstLen - o) return false;
            if (unit == 1) {
                FillRun(dst + o, src[i], count);
                o += count;
            } else if (unit == 2) {
                for (size_t k = 0; k < count; ++k, o += 2) std::memcpy(dst + o, src + i, 2);
            } else {
                for (size_t k = 0; k < count; ++k, o += unit) std::memcpy(dst + o, src + i, unit);
            }
            i += unit;
        }
    }
    return true;
}

namespace {

// How each row of a map is stored.
struct RowLayout {
    bool counted = false;   // a byte count (1 byte, or 2 when rowBytes > 250) precedes packed data
    size_t rawLen = 0;      // otherwise each row is this many bytes
    size_t unit = 1;        // PackBits unit
};

struct MapInfo {
    bool pixMap = false, direct = false;
    int32_t rowBytes = 0;
    IRect bounds{};
    int packType = 0, pixelSize = 1, cmpCount = 1;
    int32_t Width() const { return bounds.right - bounds.left; }
    int32_t Height() const { return bounds.bottom - bounds.top; }
};

bool LayoutOf(uint16_t op, const MapInfo &mi, RowLayout &l)
{
    const bool packedOp = op >= 0x98;
    if (!packedOp || mi.rowBytes < 8) {
        l.rawLen = size_t(mi.rowBytes);
        return true;
    }
    if (!mi.direct) {
        l.counted = true;
        return true;
    }
    const int32_t w = mi.Width();
    switch (mi.packType) {
    case 1: l.rawLen = size_t(mi.rowBytes); return true;
    case 2:
        if (mi.pixelSize != 32) return false;
        l.rawLen = size_t(w) * 3;
        return true;
    case 0: case 3: case 4:
        if (mi.pixelSize == 16 && mi.packType != 4) {
            l.counted = true;
            l.unit = 2;
            return true;
        }
        if (mi.pixelSize == 32 && mi.packType != 3) {
            l.counted = true;
            return true;
        }
        return false;
    default: return false;
    }
}

uint8_t Widen5(uint32_t v) { return uint8_t((v * 255 + 15) / 31); }

// One row of the picture's map made into the temporary map's row:
// indexed rows as they are, direct rows as xRGB.
// xRGB pixels from three component rows, a pixel a word.
void WidenToXrgb(const uint8_t *r, const uint8_t *g, const uint8_t *b, uint8_t *out, size_t w)
{
    constexpr bool little = std::endian::native == std::endian::little;
    constexpr int shiftR = little ? 8 : 16, shiftG = little ? 16 : 8, shiftB = little ? 24 : 0;
    for (size_t x = 0; x < w; ++x) {
        const uint32_t v = uint32_t(r[x]) << shiftR | uint32_t(g[x]) << shiftG | uint32_t(b[x]) << shiftB;
        std::memcpy(out + 4 * x, &v, 4);
    }
}

bool DecodeRow(const MapInfo &mi, const RowLayout &l, const uint8_t *data, size_t n, uint8_t *out,
               std::vector<uint8_t> &scratch)
{
    const int32_t w = mi.Width();
    if (!mi.direct) {
        if (!l.counted) {
            std::memcpy(out, data, std::min(n, size_t(mi.rowBytes)));
            return true;
        }
        return UnpackBits(data, n, out, size_t(mi.rowBytes), 1);
    }
    if (mi.pixelSize == 16) {
        scratch.assign(size_t(w) * 2, 0);
        if (l.counted) {
            if (!UnpackBits(data, n, scratch.data(), scratch.size(), 2)) return false;
        } else {
            std::memcpy(scratch.data(), data, std::min(n, scratch.size()));
        }
        for (int32_t x = 0; x < w; ++x) {
            const uint32_t v = (uint32_t(scratch[2 * size_t(x)]) << 8) | scratch[2 * size_t(x) + 1];
            uint8_t *p = out + 4 * size_t(x);
            p[0] = 0;
            p[1] = Widen5((v >> 10) & 31);
            p[2] = Widen5((v >> 5) & 31);
            p[3] = Widen5(v & 31);
        }
        return true;
    }
    if (!l.counted && mi.packType != 2) {   // xRGB as stored
        std::memcpy(out, data, std::min(n, size_t(w) * 4));
        for (int32_t x = 0; x < w; ++x) out[4 * size_t(x)] = 0;
        return true;
    }
    if (!l.counted) {   // pack type 2: RGB triples
        for (int32_t x = 0; x < w; ++x) {
            uint8_t *p = out + 4 * size_t(x);
            p[0] = 0;
            std::memcpy(p + 1, data + 3 * size_t(x), 3);
        }
        return true;
    }
    // Component planes, alpha first when there are four.
    const size_t planes = size_t(mi.cmpCount);
    scratch.assign(size_t(w) * planes, 0);
    if (!UnpackBits(data, n, scratch.data(), scratch.size(), 1)) return false;
    const uint8_t *r = scratch.data() + (planes - 3) * size_t(w);
    WidenToXrgb(r, r + w, r + 2 * size_t(w), out, size_t(w));
    return true;
}

struct TableHandle {
    CTabHandle h = nullptr;
    ~TableHandle()
    {
        if (h) DisposeHandle(reinterpret_cast<Handle>(h));
    }
};

// Rounds a lengths' division up or down, in 64 bits.
int64_t DivDown(int64_t a, int64_t b) { return Mapper::FloorDiv(a, b); }
int64_t DivUp(int64_t a, int64_t b) { return -Mapper::FloorDiv(-a, b); }

constexpr size_t kChunkBytes = size_t(4) << 20;

}  // namespace

size_t PlayBits(uint16_t op, const BytesIn &in, size_t at, bool v2, const Mapper &m)
{
    MapInfo mi;
    mi.direct = op == 0x9A || op == 0x9B;
    const bool hasRgn = (op & 1) != 0;
    size_t p = at;
    if (mi.direct) {
        if (!in.Has(p, 4)) return 0;
        p += 4;   // baseAddr
    }
    if (!in.Has(p, 10)) return 0;
    const uint16_t rowBytesField = in.U16(p);
    mi.pixMap = mi.direct || (v2 && (rowBytesField & 0x8000));
    mi.rowBytes = rowBytesField & 0x3FFF;
    mi.bounds = ToIRect(in.RectAt(p + 2));
    TableHandle table;
    if (mi.pixMap) {
        if (!in.Has(p, 46)) return 0;
        mi.packType = in.S16(p + 12);
        mi.pixelSize = in.S16(p + 28);
        mi.cmpCount = in.S16(p + 30);
        p += 46;
        if (mi.direct) {
            if (mi.pixelSize == 16 ? mi.cmpCount != 3 : mi.pixelSize != 32 || (mi.cmpCount != 3 && mi.cmpCount != 4))
                return 0;
        } else {
            if (mi.pixelSize != 1 && mi.pixelSize != 2 && mi.pixelSize != 4 && mi.pixelSize != 8) return 0;
            if (!in.Has(p, 8)) return 0;
            const uint16_t flags = in.U16(p + 4);
            const int32_t ctSize = in.S16(p + 6);
            if (ctSize < -1 || ctSize > 255) return 0;
            const int32_t entries = ctSize + 1;
            if (!in.Has(p + 8, size_t(entries) * 8)) return 0;
            table.h = reinterpret_cast<CTabHandle>(NewHandleClear(ColorTableBytes(entries)));
            if (!table.h) return 0;
            ColorTable &t = **table.h;
            t.ctFlags = int16_t(flags);
            t.ctSize = int16_t(ctSize);
            for (int32_t i = 0; i < entries; ++i) {
                const size_t e = p + 8 + 8 * size_t(i);
                t.ctTable[i].value = int16_t(in.S16(e) & 0xFF);
                t.ctTable[i].rgb = {in.U16(e + 2), in.U16(e + 4), in.U16(e + 6)};
            }
            p += 8 + 8 * size_t(entries);
        }
    } else {
        p += 10;
    }
    if (mi.bounds.Empty() || mi.rowBytes < 1 || int64_t(mi.rowBytes) * 8 < int64_t(mi.Width()) * mi.pixelSize)
        return 0;
    if (mi.direct && int64_t(mi.Width()) * 4 > kRowBytesMask) return 0;
    if (!in.Has(p, 18)) return 0;
    const IRect sr = ToIRect(in.RectAt(p));
    const IRect picDst = ToIRect(in.RectAt(p + 8));
    const int16_t mode = in.S16(p + 16);
    p += 18;
    IRect maskBox{};
    RegionShape mask;
    if (hasRgn) {
        if (!in.Has(p, 2)) return 0;
        const uint16_t rgnSize = in.U16(p);
        if (rgnSize < 10 || !in.Has(p, rgnSize)) return 0;
        RegionShape raw;
        if (!ParseRegion(in.At(p), rgnSize, true, raw)) return 0;
        mask = MapShape(raw, [&](int32_t x) { return m.X(x); }, [&](int32_t y) { return m.Y(y); });
        maskBox = mask.Box();
        p += rgnSize;
    }
    RowLayout layout;
    if (!LayoutOf(op, mi, layout)) return 0;

    // Walk the rows: where each one's data lies. Every row takes at least
    // one byte, so the table is bounded by the picture's size.
    const int32_t height = mi.Height();
    std::vector<std::pair<size_t, size_t>> rows;
    if (size_t(height) > in.Size() - p) return 0;
    rows.reserve(size_t(height));
    auto walkRows = [&](size_t countBytes, size_t from) -> size_t {
        rows.clear();
        size_t q = from;
        for (int32_t y = 0; y < height; ++y) {
            size_t len = layout.rawLen;
            if (layout.counted) {
                if (!in.Has(q, countBytes)) return 0;
                len = countBytes == 2 ? in.U16(q) : *in.At(q);
                q += countBytes;
            }
            if (!in.Has(q, len)) return 0;
            rows.emplace_back(q, len);
            q += len;
        }
        return q;
    };
    // Row counts are words when rowBytes passes 250. Some writers decide by
    // the packed direct row (three components) instead, and give 64-pixel
    // 32-bit rows (rowBytes 256) byte counts: such a walk runs off its data
    // with words, so it is taken with bytes.
    const size_t countBytes = mi.rowBytes > 250 ? 2 : 1;
    size_t walked = walkRows(countBytes, p);
    if (!walked && layout.counted && countBytes == 2) walked = walkRows(1, p);
    if (!walked) return 0;
    p = walked;
    const size_t end = p;
    const size_t dataBytes = end - rows.front().first + 2;

    GrafPtr port = ::qd.thePort;
    if (!port || sr.Empty()) return end;
    const IRect dr = m.Map(Rect{Clamp16(picDst.top), Clamp16(picDst.left), Clamp16(picDst.bottom), Clamp16(picDst.right)});
    if (dr.Empty()) return end;
    IRect clip = Intersect(Intersect(PortClip(port), dr), ToIRect(port->portBits.bounds));
    if (hasRgn) clip = Intersect(clip, maskBox);
    if (clip.Empty()) return end;
    // A mask region of any other shape than a rectangle goes to CopyBits.
    struct RgnOwner {
        RgnHandle h = nullptr;
        ~RgnOwner() { if (h) DisposeRgn(h); }
    } maskRgn;
    if (hasRgn && !mask.IsRect()) {
        maskRgn.h = NewRgn();
        if (!maskRgn.h || !StoreShape(maskRgn.h, mask)) return 0;
    }

    // The temporary map: a band of the picture's rows, indexed as stored or
    // direct widened to xRGB.
    const int32_t tmpRowBytes = mi.direct ? mi.Width() * 4 : mi.rowBytes;
    PixMap pm{};
    pm.rowBytes = int16_t(tmpRowBytes | (mi.pixMap ? kPixMapFlag : 0));
    pm.hRes = pm.vRes = 0x00480000;
    pm.pixelType = mi.direct ? RGBDirect : 0;
    pm.pixelSize = int16_t(mi.direct ? 32 : mi.pixelSize);
    pm.cmpCount = int16_t(mi.direct ? 3 : 1);
    pm.cmpSize = int16_t(mi.direct ? 8 : mi.pixelSize);
    pm.pixelFormat = mi.direct ? k32ARGBPixelFormat : OSType(mi.pixelSize);
    pm.pmTable = table.h;
    const Rect srcRect = ToRect(sr), dstRect = ToRect(dr);
    const IRect copySrc = ToIRect(srcRect), copyDst = ToIRect(dstRect);  // as CopyPixels takes them
    const int64_t sh = sr.bottom - sr.top, dh = dr.bottom - dr.top;
    const int64_t chunkSrcRows = std::max<int64_t>(1, int64_t(kChunkBytes / size_t(tmpRowBytes)));
    const int64_t chunkDstRows = std::max<int64_t>(1, (chunkSrcRows - 2) * dh / sh);
    std::vector<uint8_t> band, scratch, needed;
    for (int64_t y0 = clip.top; y0 < clip.bottom;) {
        const int64_t y1 = std::min<int64_t>(clip.bottom, y0 + chunkDstRows);
        // Source rows under destination rows [y0, y1), with a row's margin.
        int64_t a = sr.top + DivDown((y0 - dr.top) * sh, dh) - 1;
        int64_t b = sr.top + DivUp((y1 - dr.top) * sh, dh) + 1;
        a = std::max<int64_t>(a, mi.bounds.top);
        b = std::min<int64_t>(b, mi.bounds.bottom);
        if (a < b) {
            // Unpacking cannot honestly give more than 128 bytes a data
            // byte; a map that asks for more (empty rows of a huge map
            // shrunk to a line) is refused rather than allocated.
            if (size_t(b - a) * size_t(tmpRowBytes) > std::max(kChunkBytes, dataBytes * 128)) {
                SetQDError(paramErr);
                return 0;
            }
            band.assign(size_t(b - a) * size_t(tmpRowBytes), 0);
            // Only the rows CopyPixels reads for these destination rows
            // are unpacked: all of them at the picture's size, one in
            // several when it is drawn smaller (a preview).
            needed.assign(size_t(b - a), 0);
            for (int64_t y = y0; y < y1 && !copyDst.Empty() && !copySrc.Empty(); ++y) {
                if (y < copyDst.top || y >= copyDst.bottom) continue;
                int32_t first = 0, count = 0;
                SourceSpan(copySrc.top, copySrc.bottom - copySrc.top, copyDst.bottom - copyDst.top,
                           int32_t(y - copyDst.top), &first, &count);
                for (int64_t k = std::max<int64_t>(first, a); k < std::min<int64_t>(int64_t(first) + count, b); ++k)
                    needed[size_t(k - a)] = 1;
            }
            for (int64_t y = a; y < b; ++y) {
                if (!needed[size_t(y - a)]) continue;
                const auto &row = rows[size_t(y - mi.bounds.top)];
                if (!DecodeRow(mi, layout, in.At(row.first), row.second, band.data() + size_t(y - a) * size_t(tmpRowBytes),
                               scratch)) {
                    SetQDError(paramErr);
                    return 0;
                }
            }
            pm.baseAddr = reinterpret_cast<Ptr>(band.data());
            pm.bounds = ToRect(IRect{int32_t(a), mi.bounds.left, int32_t(b), mi.bounds.right});
            const IRect limit{int32_t(y0), clip.left, int32_t(y1), clip.right};
            CopyPixels(reinterpret_cast<const BitMap *>(&pm), &port->portBits, &srcRect, &dstRect, mode, maskRgn.h,
                       nullptr, nullptr, &limit);
        }
        y0 = y1;
    }
    return end;
}

size_t PixPatLength(const BytesIn &in, size_t at, RGBColor *rgb, bool *isRgb)
{
    *isRgb = false;
    if (!in.Has(at, 10)) return 0;
    const int16_t type = in.S16(at);
    size_t p = at + 10;
    if (type == 0) return p;
    if (type == 2) {
        if (!in.Has(p, 6)) return 0;
        *rgb = {in.U16(p), in.U16(p + 2), in.U16(p + 4)};
        *isRgb = true;
        return p + 6;
    }
    if (type != 1) return 0;
    // A full-colour pattern: its pixel map, colour table and packed rows,
    // laid out as a PackBitsRect without rectangles and mode.
    if (!in.Has(p, 46)) return 0;
    MapInfo mi;
    mi.pixMap = true;
    mi.rowBytes = in.U16(p) & 0x3FFF;
    mi.bounds = ToIRect(in.RectAt(p + 2));
    mi.pixelSize = in.S16(p + 28);
    p += 46;
    if (mi.pixelSize != 1 && mi.pixelSize != 2 && mi.pixelSize != 4 && mi.pixelSize != 8) return 0;
    if (!in.Has(p, 8)) return 0;
    const int32_t ctSize = in.S16(p + 6);
    if (ctSize < -1 || ctSize > 255 || !in.Has(p + 8, size_t(ctSize + 1) * 8)) return 0;
    p += 8 + 8 * size_t(ctSize + 1);
    if (mi.bounds.Empty() || mi.rowBytes < 1 || int64_t(mi.rowBytes) * 8 < int64_t(mi.Width()) * mi.pixelSize)
        return 0;
    RowLayout l;
    LayoutOf(0x98, mi, l);
    const size_t countBytes = mi.rowBytes > 250 ? 2 : 1;
    for (int32_t y = 0; y < mi.Height(); ++y) {
        size_t len = l.rawLen;
        if (l.counted) {
            if (!in.Has(p, countBytes)) return 0;
            len = countBytes == 2 ? in.U16(p) : *in.At(p);
            p += countBytes;
        }
        if (!in.Has(p, len)) return 0;
        p += len;
    }
    return p;
}

}  // namespace ridedu::qd::pict
