// Fore and back colours, background patterns, single pixels, pixel map
// handles and colour patterns (made in code or from 'ppat' bytes).
#include <cstring>

#include "ridedu/memory/Memory.h"
#include "ridedu/memory/MemoryControl.h"
#include "ridedu/quickdraw/QdInternal.h"
#include "ridedu/quickdraw/QuickDrawHost.h"

using namespace ridedu::qd;

namespace {

// Null, a handle the memory layer does not know, and a handle whose master pointer is null all
// fail. After a pass, callers may dereference twice.
bool LiveHandle(const void *h)
{
    Handle handle = reinterpret_cast<Handle>(const_cast<void *>(h));
    return handle && ridedu::memory::IsValidHandle(handle) && *handle;
}

// Classic colour numbers: bit 5 black; bits 6, 7, 8 yellow, magenta and
// cyan ink on white paper.
RGBColor ClassicColor(int32_t color)
{
    // Bit 5 wins over the ink bits. Otherwise each set ink bit clears one channel: 0 gives white,
    // and 384 (bits 7 and 8) clears red and green, giving {0, 0, 0xFFFF}.
    if (color & (1 << 5)) return {0, 0, 0};
    const uint16_t r = (color & (1 << 8)) ? 0 : 0xFFFF;
    const uint16_t g = (color & (1 << 7)) ? 0 : 0xFFFF;
    const uint16_t b = (color & (1 << 6)) ? 0 : 0xFFFF;
    return {r, g, b};
}

int32_t PixelValueOn(GrafPtr port, const RGBColor &c)
{
    // With no usable surface on the port, the packed RGB value stands in for a matched pixel.
    const Surface s = PortSurface(port);
    if (!s.Valid()) return int32_t(PackRgb(ToRgb8(c)));
    ColorMatcher m(s);
    return int32_t(m.PixelFor(ToRgb8(c)));
}

void DescribeDirect8x8(PixMap &pm)
{
    // Resetting the whole struct also nulls pmTable and baseAddr, so any old table must be
    // disposed before this call. rowBytes 32 is 8 pixels of 4 bytes, and 72 << 16 is 72 in 16.16
    // fixed point.
    pm = PixMap{};
    pm.rowBytes = int16_t(kPixMapFlag | 32);
    pm.bounds = {0, 0, 8, 8};
    pm.hRes = pm.vRes = 72 << 16;
    pm.pixelType = RGBDirect;
    pm.pixelSize = 32;
    pm.cmpCount = 3;
    pm.cmpSize = 8;
    pm.pixelFormat = k32ARGBPixelFormat;
}

// A power of two has one set bit, so v & (v - 1) is zero: 64 passes, 96 fails (96 & 95 = 64), and
// 0 fails the range test.
bool PowerOfTwoUpTo128(int32_t v) { return v >= 1 && v <= 128 && (v & (v - 1)) == 0; }

}  // namespace

namespace ridedu::qd {

bool PixPatColors(PixPatHandle pp, std::vector<Rgb8> &cells, int &w, int &h)
{
    // Type 0 patterns have only pat1Data, so there are no cells to read.
    if (!LiveHandle(pp) || (**pp).patType == 0) return false;
    PixMapHandle pmh = (**pp).patMap;
    Handle data = (**pp).patData;
    if (!LiveHandle(pmh) || !LiveHandle(data)) return false;
    if (GetHandleSize(reinterpret_cast<Handle>(pmh)) < Size(sizeof(PixMap))) return false;
    // This works on a copy, so the pattern's own PixMap is never changed by the fixes below.
    PixMap pm = **pmh;
    // A dead table handle is dropped from the copy only, so the matcher does not read it.
    if (pm.pmTable && !LiveHandle(pm.pmTable)) pm.pmTable = nullptr;
    pm.baseAddr = *data;
    // The flag makes SurfaceFromBitMap read the struct as a PixMap, not a 1-bit BitMap.
    pm.rowBytes = int16_t(pm.rowBytes | kPixMapFlag);
    Surface s;
    if (!SurfaceFromBitMap(reinterpret_cast<const BitMap *>(&pm), s)) return false;
    w = s.bounds.right - s.bounds.left;
    h = s.bounds.bottom - s.bounds.top;
    if (w > 256 || h > 256) return false;
    // The 64-bit product keeps a large rowBytes times h from overflowing before it is checked
    // against the data size.
    if (int64_t(s.rowBytes) * h > GetHandleSize(data)) return false;
    ColorMatcher m(s);
    cells.resize(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            cells[size_t(y * w + x)] = m.ColorOf(s.Get(s.bounds.left + x, s.bounds.top + y));
    return true;
}

PixPatHandle PixPatFromBytes(const uint8_t *bytes, size_t size)
{
    // The layout is S16 type at 0, U32 map offset at 2, U32 data offset at 6 and the 8-byte 1-bit
    // pattern at 20. The map has rowBytes at +4, bounds at +6, depth at +32 and table offset at
    // +42.
    const BytesIn in(bytes, size);
    if (!in.Has(0, 28)) return nullptr;
    const int16_t type = in.S16(0);
    Pattern pat1{};
    std::memcpy(pat1.pat, in.At(20), 8);
    if (type < 0 || type > 2) return nullptr;
    PixPatHandle pp = NewPixPat();
    if (!pp) return nullptr;
    (**pp).patType = type;
    (**pp).pat1Data = pat1;
    // Type 0 keeps the 8 x 8 map and the all-zero (black) data from NewPixPat.
    if (type == 0) return pp;

    const size_t mapAt = in.U32(2), dataAt = in.U32(6);
    // The comma expression disposes the new pattern and then returns null, so each failure after
    // allocation frees what was made.
    if (!in.Has(mapAt, 50)) return DisposePixPat(pp), nullptr;
    const int32_t rowBytes = in.U16(mapAt + 4) & kRowBytesMask;
    const Rect bounds = in.RectAt(mapAt + 6);
    const int16_t depth = in.S16(mapAt + 32);
    const int32_t w = RectWidth(bounds), h = RectHeight(bounds);
    // Each side must be 1 to 128 and a power of two, for example 8 x 8 or 16 x 32; 12 is rejected.
    if (!PowerOfTwoUpTo128(w) || !PowerOfTwoUpTo128(h)) return DisposePixPat(pp), nullptr;
    if (depth != 1 && depth != 2 && depth != 4 && depth != 8 && depth != 32) return DisposePixPat(pp), nullptr;
    // A row must hold w pixels: 8 pixels at depth 4 need 32 bits, so rowBytes must be at least 4.
    // The data must cover rowBytes * h bytes from dataAt.
    if (int64_t(rowBytes) * 8 < int64_t(w) * depth || !in.Has(dataAt, size_t(rowBytes) * size_t(h)))
        return DisposePixPat(pp), nullptr;
    CTabHandle table = nullptr;
    if (depth != 32) {
        const size_t tableAt = in.U32(mapAt + 42);
        // An offset of 0 means no table, so pmTable stays null.
        if (tableAt != 0) {
            if (!in.Has(tableAt, 8)) return DisposePixPat(pp), nullptr;
            table = ColorTableFromBytes(in.At(tableAt), in.Size() - tableAt);
            if (!table) return DisposePixPat(pp), nullptr;
        }
    }
    Handle data = (**pp).patData;
    // This resizes the 256-byte default data to the pattern's size. On failure the table is
    // disposed separately because it is not yet attached to the map.
    SetHandleSize(data, rowBytes * h);
    if (MemError() != noErr) {
        DisposeCTable(table);
        DisposePixPat(pp);
        return nullptr;
    }
    std::memcpy(*data, in.At(dataAt), size_t(rowBytes) * size_t(h));
    PixMap &pm = **(**pp).patMap;
    pm.rowBytes = int16_t(kPixMapFlag | rowBytes);
    // The Rect order is top, left, bottom, right, so h comes before w.
    pm.bounds = {0, 0, int16_t(h), int16_t(w)};
    pm.pixelType = depth == 32 ? RGBDirect : 0;
    pm.pixelSize = depth;
    pm.cmpCount = depth == 32 ? 3 : 1;
    pm.cmpSize = int16_t(depth == 32 ? 8 : depth);
    pm.pixelFormat = depth == 32 ? k32ARGBPixelFormat : OSType(depth);
    // The map now owns the table, and DisposePixPat frees it through DisposePixMap.
    pm.pmTable = table;
    return pp;
}

}  // namespace ridedu::qd

extern "C" {

void RGBForeColor(const RGBColor *color)
{
    GrafPtr port = ::qd.thePort;
    if (!port || !color) return;
    port->rgbFgColor = *color;
    // The RGB value and the pixel value matched to the port's depth and table are stored together.
    port->fgColor = PixelValueOn(port, *color);
}

void RGBBackColor(const RGBColor *color)
{
    GrafPtr port = ::qd.thePort;
    if (!port || !color) return;
    port->rgbBkColor = *color;
    port->bkColor = PixelValueOn(port, *color);
}

void OpColor(const RGBColor *color)
{
    GrafPtr port = ::qd.thePort;
    // Only the RGB value is stored; no pixel value is derived.
    if (port && color) port->opColor = *color;
}

void HiliteColor(const RGBColor *color)
{
    GrafPtr port = ::qd.thePort;
    if (port && color) port->hiliteColor = *color;
}

void GetForeColor(RGBColor *color)
{
    if (!color) return;
    *color = ::qd.thePort ? ::qd.thePort->rgbFgColor : RGBColor{0, 0, 0};
}

void GetBackColor(RGBColor *color)
{
    if (!color) return;
    *color = ::qd.thePort ? ::qd.thePort->rgbBkColor : RGBColor{0xFFFF, 0xFFFF, 0xFFFF};
}

void ForeColor(int32_t color)
{
    GrafPtr port = ::qd.thePort;
    if (!port) return;
    port->rgbFgColor = ClassicColor(color);
    // fgColor keeps the classic number as given, not a pixel value matched to the port as
    // RGBForeColor stores.
    port->fgColor = color;
}

void BackColor(int32_t color)
{
    GrafPtr port = ::qd.thePort;
    if (!port) return;
    port->rgbBkColor = ClassicColor(color);
    port->bkColor = color;
}

void BackPat(const Pattern *pat)
{
    if (!::qd.thePort || !pat) return;
    ::qd.thePort->bkPat = *pat;
    ::qd.thePort->bkPixPat = nullptr;
}

void BackPixPat(PixPatHandle pp)
{
    if (!::qd.thePort || !pp || !*pp) return;
    ::qd.thePort->bkPixPat = pp;
    ::qd.thePort->bkPat = (**pp).pat1Data;
}

// Pixels outside the port's map read as white.
void GetCPixel(int16_t h, int16_t v, RGBColor *color)
{
    if (!color) return;
    *color = {0xFFFF, 0xFFFF, 0xFFFF};
    const Surface s = PortSurface(::qd.thePort);
    // The bounds test uses the map's bounds, not the port's clip, unlike SetCPixel.
    if (!s.Valid() || h < s.bounds.left || h >= s.bounds.right || v < s.bounds.top || v >= s.bounds.bottom) return;
    ColorMatcher m(s);
    *color = ToRGBColor(m.ColorOf(s.Get(h, v)));
}

void SetCPixel(int16_t h, int16_t v, const RGBColor *color)
{
    GrafPtr port = ::qd.thePort;
    if (!color) return;
    const Surface s = PortSurface(port);
    const IRect clip = PortClip(port);
    // The pixel must lie inside the clip rectangle and, when ClipShapeOf reports a non-rectangular
    // clip, inside that shape too.
    if (!s.Valid() || h < clip.left || h >= clip.right || v < clip.top || v >= clip.bottom) return;
    RegionShape clipShape;
    if (ClipShapeOf(port, clip, clipShape) && !clipShape.Contains(h, v)) return;
    ColorMatcher m(s);
    s.Set(h, v, m.PixelFor(ToRgb8(*color)));
}

// True when the pixel is not white.
Boolean GetPixel(int16_t h, int16_t v)
{
    RGBColor c;
    GetCPixel(h, v, &c);
    // Only exact white reads as 0, so near-white and pixels outside the map behave differently:
    // near-white gives 1, and outside gives 0.
    return c.red == 0xFFFF && c.green == 0xFFFF && c.blue == 0xFFFF ? 0 : 1;
}

PixMapHandle NewPixMap()
{
    Handle h = NewHandleClear(sizeof(PixMap));
    if (!h) {
        SetQDError(resultNoMemory);
        return nullptr;
    }
    SetQDError(noErr);
    PixMapHandle pm = reinterpret_cast<PixMapHandle>(h);
    // The direct description is kept, but bounds are emptied and rowBytes is reduced to the flag
    // alone, that is, 0 bytes per row.
    DescribeDirect8x8(**pm);
    (**pm).bounds = {0, 0, 0, 0};
    (**pm).rowBytes = kPixMapFlag;
    return pm;
}

void DisposePixMap(PixMapHandle pm)
{
    if (!pm) return;
    // The table is freed only when it is live. The PixMap handle itself is always passed to
    // DisposeHandle.
    if (LiveHandle(pm) && (**pm).pmTable && LiveHandle((**pm).pmTable)) DisposeCTable((**pm).pmTable);
    DisposeHandle(reinterpret_cast<Handle>(pm));
}

// Copies the description; dst gets its own copy of src's colour table.
void CopyPixMap(PixMapHandle src, PixMapHandle dst)
{
    // The same handle is skipped; otherwise disposing dst's table would free src's table before it
    // is copied.
    if (!LiveHandle(src) || !LiveHandle(dst) || src == dst) return;
    Handle table = nullptr;
    if ((**src).pmTable && LiveHandle((**src).pmTable)) {
        table = reinterpret_cast<Handle>((**src).pmTable);
        // The table is duplicated before dst is touched, so a memory failure leaves dst unchanged.
        if (HandToHand(&table) != noErr) {
            SetQDError(resultNoMemory);
            return;
        }
    }
    if ((**dst).pmTable && LiveHandle((**dst).pmTable)) DisposeCTable((**dst).pmTable);
    **dst = **src;
    (**dst).pmTable = reinterpret_cast<CTabHandle>(table);
}

// A null handle or a null master pointer gives 0.
int32_t GetPixRowBytes(PixMapHandle pm) { return pm && *pm ? PixMapRowBytes(*pm) : 0; }

// An 8 x 8 full-colour pattern of 32-bit pixels, all black, for the caller
// to fill in (then PixPatChanged), or for MakeRGBPat.
PixPatHandle NewPixPat()
{
    Handle h = NewHandleClear(sizeof(PixPat));
    PixMapHandle map = NewPixMap();
    Handle data = NewHandleClear(8 * 8 * 4);
    // If any of the three allocations fails, the others are released, so nothing leaks.
    if (!h || !map || !data) {
        if (h) DisposeHandle(h);
        if (map) DisposePixMap(map);
        if (data) DisposeHandle(data);
        SetQDError(resultNoMemory);
        return nullptr;
    }
    SetQDError(noErr);
    // NewPixMap left bounds empty and rowBytes 0, so this restores the 8 x 8, 32-byte-row
    // description.
    DescribeDirect8x8(**map);
    PixPatHandle pp = reinterpret_cast<PixPatHandle>(h);
    (**pp).patType = 1;
    (**pp).patMap = map;
    (**pp).patData = data;
    (**pp).patXValid = -1;
    (**pp).pat1Data = ::qd.black;
    return pp;
}

void DisposePixPat(PixPatHandle pp)
{
    if (!pp) return;
    if (LiveHandle(pp)) {
        // DisposePixMap also frees the map's colour table.
        if ((**pp).patMap) DisposePixMap((**pp).patMap);
        if ((**pp).patData) DisposeHandle((**pp).patData);
        if ((**pp).patXData) DisposeHandle((**pp).patXData);
        if ((**pp).patXMap) DisposeHandle((**pp).patXMap);
    }
    DisposeHandle(reinterpret_cast<Handle>(pp));
}

void CopyPixPat(PixPatHandle src, PixPatHandle dst)
{
    if (!LiveHandle(src) || !LiveHandle(dst) || src == dst) return;
    if (!LiveHandle((**src).patMap) || !LiveHandle((**src).patData) || !LiveHandle((**dst).patMap) ||
        !LiveHandle((**dst).patData))
        return;
    // Errors from CopyPixMap are not checked here.
    CopyPixMap((**src).patMap, (**dst).patMap);
    const Size n = GetHandleSize((**src).patData);
    SetHandleSize((**dst).patData, n);
    if (MemError() != noErr) {
        SetQDError(resultNoMemory);
        return;
    }
    std::memcpy(*(**dst).patData, *(**src).patData, size_t(n));
    (**dst).patType = (**src).patType;
    (**dst).pat1Data = (**src).pat1Data;
    (**dst).patXValid = -1;
}

// One colour, exactly: an 8 x 8 map of 32-bit pixels of that colour. On a
// 1-bit map it draws black unless the colour is white.
void MakeRGBPat(PixPatHandle pp, const RGBColor *color)
{
    if (!LiveHandle(pp) || !color || !LiveHandle((**pp).patMap) || !LiveHandle((**pp).patData)) return;
    Handle data = (**pp).patData;
    SetHandleSize(data, 8 * 8 * 4);
    if (MemError() != noErr) {
        SetQDError(resultNoMemory);
        return;
    }
    PixMap &pm = **(**pp).patMap;
    // The old table must be freed here, because DescribeDirect8x8 zeroes pmTable and would
    // otherwise lose it.
    if (pm.pmTable && LiveHandle(pm.pmTable)) DisposeCTable(pm.pmTable);
    DescribeDirect8x8(**(**pp).patMap);
    const Rgb8 c = ToRgb8(*color);
    uint8_t *p = reinterpret_cast<uint8_t *>(*data);
    for (int i = 0; i < 64; ++i) {
        // Each pixel is 4 bytes: alpha 0, then red, green and blue.
        p[4 * i] = 0;
        p[4 * i + 1] = c.r;
        p[4 * i + 2] = c.g;
        p[4 * i + 3] = c.b;
    }
    (**pp).patType = 2;
    (**pp).patXValid = -1;
    (**pp).pat1Data = IsWhite(c) ? ::qd.white : ::qd.black;
}

void PixPatChanged(PixPatHandle pp)
{
    // Callers run this after changing the pixel data, so the expanded copy counts as stale.
    if (LiveHandle(pp)) (**pp).patXValid = -1;
}

}  // extern "C"
