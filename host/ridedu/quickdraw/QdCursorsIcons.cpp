// Cursors (the state a display backend shows) and icons: 1-bit icons with
// an optional mask, and colour icons made from 'cicn' bytes.
#include <cstddef>
#include <cstring>

#include "ridedu/memory/Memory.h"
#include "ridedu/memory/MemoryControl.h"
#include "ridedu/quickdraw/QdInternal.h"
#include "ridedu/quickdraw/QuickDrawHost.h"

using namespace ridedu::qd;

namespace {

// The cursor starts as a copy of ::qd.arrow. level is 0 when shown and negative after hides.
// changes grows on each state change, letting a reader of CursorChangeCount tell that something
// moved since it last looked.
struct CursorState {
    Cursor current = ::qd.arrow;
    int level = 0;
    bool obscured = false;
    uint32_t changes = 0;
};

CursorState &Cursors()
{
    // The state is a function-local static, so it is built on first use after ::qd.arrow is set
    // up.
    static CursorState state;
    return state;
}

int32_t NearestIndex(int32_t i, int32_t srcLen, int32_t dstLen)
{
    // The source index sits under the centre of destination index i. With srcLen 16 and dstLen 32,
    // i = 0, 1, 2 give 0, 0, 1, so each pixel is doubled; with 32 and 16, i = 0, 1 give 1, 3.
    return int32_t((int64_t(2 * i + 1) * srcLen) / (2 * int64_t(dstLen)));
}

// Draws `image` scaled into r in the current port where `mask` (if any) is
// set; `color` gives the colour of an image pixel value.
template <typename ColorFn>
void PlotMasked(const Rect &r, const Surface &image, const Surface *mask, ColorFn &&color)
{
    GrafPtr port = ::qd.thePort;
    const Surface d = PortSurface(port);
    const IRect dr = ToIRect(r);
    const IRect area = Intersect(dr, PortClip(port));
    // An empty r empties area, so the return happens before any division by dw or dh.
    if (!d.Valid() || area.Empty() || !image.Valid()) return;
    ColorMatcher dst(d);
    const int32_t dw = dr.right - dr.left, dh = dr.bottom - dr.top;
    const int32_t iw = image.bounds.right - image.bounds.left, ih = image.bounds.bottom - image.bounds.top;
    for (int32_t y = area.top; y < area.bottom; ++y)
        for (int32_t x = area.left; x < area.right; ++x) {
            if (mask) {
                const int32_t mw = mask->bounds.right - mask->bounds.left, mh = mask->bounds.bottom - mask->bounds.top;
                const int32_t mx = mask->bounds.left + NearestIndex(x - dr.left, mw, dw);
                const int32_t my = mask->bounds.top + NearestIndex(y - dr.top, mh, dh);
                // A zero mask value skips the pixel, leaving the port's pixel as it was.
                if (mask->Get(mx, my) == 0) continue;
            }
            const int32_t ix = image.bounds.left + NearestIndex(x - dr.left, iw, dw);
            const int32_t iy = image.bounds.top + NearestIndex(y - dr.top, ih, dh);
            // Clipping uses PortClip's rectangle only, not a clip region shape.
            d.Set(x, y, dst.PixelFor(color(image.Get(ix, iy))));
        }
}

Surface MonoSurface(const uint8_t *bits, int32_t rowBytes, const Rect &bounds)
{
    Surface s;
    // Without the PixMap flag in rowBytes, the bits are read as a 1-bit BitMap.
    BitMap bm{reinterpret_cast<Ptr>(const_cast<uint8_t *>(bits)), int16_t(rowBytes), bounds};
    SurfaceFromBitMap(&bm, s);
    return s;
}

bool SaneMap(int32_t rowBytes, const Rect &bounds, int32_t depth)
{
    const int32_t w = RectWidth(bounds), h = RectHeight(bounds);
    // A 32-wide map at depth 4 needs 128 bits per row, so rowBytes must be at least 16.
    return w >= 1 && w <= 256 && h >= 1 && h <= 256 && rowBytes <= 0x3FFE && int64_t(rowBytes) * 8 >= int64_t(w) * depth;
}

}  // namespace

namespace ridedu::qd {

const Cursor &CurrentCursor() { return Cursors().current; }
int CursorLevel() { return Cursors().level; }
bool CursorObscured() { return Cursors().obscured; }
uint32_t CursorChangeCount() { return Cursors().changes; }

void RevealCursor()
{
    // The change count grows only when the state actually flips.
    if (Cursors().obscured) {
        Cursors().obscured = false;
        ++Cursors().changes;
    }
}

bool CursorFromBytes(const uint8_t *bytes, size_t size, Cursor *out)
{
    const BytesIn in(bytes, size);
    // 68 bytes hold 16 data words, 16 mask words and the two hotspot words.
    if (!out || !in.Has(0, 68)) return false;
    for (int i = 0; i < 16; ++i) {
        out->data[i] = in.S16(size_t(2 * i));
        out->mask[i] = in.S16(size_t(32 + 2 * i));
    }
    // The hotspot takes the words at 64 and 66 in Point's field order.
    out->hotSpot = {in.S16(64), in.S16(66)};
    return true;
}

CIconHandle CIconFromBytes(const uint8_t *bytes, size_t size)
{
    const BytesIn in(bytes, size);
    // The 82-byte header holds the PixMap fields, then the mask BitMap (rowBytes 54, bounds 56)
    // and the 1-bit BitMap (rowBytes 68, bounds 70). Mask bits, 1-bit bits, the colour table and
    // the pixels follow in that order.
    if (!in.Has(0, 82)) return nullptr;
    const int32_t pmRowBytes = in.U16(4) & kRowBytesMask;
    const Rect pmBounds = in.RectAt(6);
    const int16_t depth = in.S16(32);
    const int32_t maskRowBytes = in.U16(54) & kRowBytesMask;
    const Rect maskBounds = in.RectAt(56);
    const int32_t bmapRowBytes = in.U16(68) & kRowBytesMask;
    const Rect bmapBounds = in.RectAt(70);
    if (depth != 1 && depth != 2 && depth != 4 && depth != 8) return nullptr;
    if (!SaneMap(pmRowBytes, pmBounds, depth) || !SaneMap(maskRowBytes, maskBounds, 1)) return nullptr;
    // A 1-bit image rowBytes of 0 means the icon has no 1-bit image.
    const bool hasBmap = bmapRowBytes != 0;
    if (hasBmap && !SaneMap(bmapRowBytes, bmapBounds, 1)) return nullptr;
    const size_t maskBytes = size_t(maskRowBytes) * size_t(RectHeight(maskBounds));
    const size_t bmapBytes = hasBmap ? size_t(bmapRowBytes) * size_t(RectHeight(bmapBounds)) : 0;
    const size_t tableAt = 82 + maskBytes + bmapBytes;
    if (!in.Has(82, maskBytes + bmapBytes) || !in.Has(tableAt, 8)) return nullptr;
    // The count word holds the entry count minus one, so -1 means no entries. Each entry takes 8
    // bytes after an 8-byte header.
    const int32_t entries = in.S16(tableAt + 6) + 1;
    if (entries < 0 || entries > 256) return nullptr;
    // For a 32 x 32 depth-4 icon with 16 entries, tableAt = 82 + 128 + 128 = 338 and pixelsAt =
    // 338 + 8 + 128 = 474. The 512 pixel bytes then need 986 bytes in all.
    const size_t pixelsAt = tableAt + 8 + 8 * size_t(entries);
    const size_t pixelBytes = size_t(pmRowBytes) * size_t(RectHeight(pmBounds));
    if (!in.Has(pixelsAt, pixelBytes)) return nullptr;

    // Mask and 1-bit image bits live inline after the CIcon fields. The pixels go in their own
    // handle.
    const Size total = Size(offsetof(CIcon, iconMaskData) + maskBytes + bmapBytes);
    Handle h = NewHandleClear(total);
    CTabHandle table = ColorTableFromBytes(in.At(tableAt), in.Size() - tableAt);
    Handle data = NewHandle(Size(pixelBytes));
    if (!h || !table || !data) {
        if (h) DisposeHandle(h);
        if (table) DisposeCTable(table);
        if (data) DisposeHandle(data);
        return nullptr;
    }
    std::memcpy(*data, in.At(pixelsAt), pixelBytes);
    CIconHandle icon = reinterpret_cast<CIconHandle>(h);
    CIcon &ci = **icon;
    ci.iconPMap.rowBytes = int16_t(kPixMapFlag | pmRowBytes);
    ci.iconPMap.bounds = pmBounds;
    ci.iconPMap.hRes = ci.iconPMap.vRes = 72 << 16;
    ci.iconPMap.pixelSize = depth;
    ci.iconPMap.cmpCount = 1;
    ci.iconPMap.cmpSize = depth;
    ci.iconPMap.pixelFormat = OSType(depth);
    ci.iconPMap.pmTable = table;
    // The base addresses stay null in storage; PlotCIcon sets them only while the handle is
    // locked.
    ci.iconMask = {nullptr, int16_t(maskRowBytes), maskBounds};
    ci.iconBMap = {nullptr, int16_t(bmapRowBytes), hasBmap ? bmapBounds : Rect{0, 0, 0, 0}};
    ci.iconData = data;
    std::memcpy(ci.iconMaskData, in.At(82), maskBytes + bmapBytes);
    return icon;
}

void PlotMonoIcon(const Rect &r, const uint8_t *bits, const uint8_t *mask, int size)
{
    if (!bits || (size != 16 && size != 32) || !::qd.thePort) return;
    const Rect bounds{0, 0, int16_t(size), int16_t(size)};
    // A 16-pixel icon has 2 bytes per row and a 32-pixel icon has 4.
    const Surface image = MonoSurface(bits, size / 8, bounds);
    const Surface maskSurface = mask ? MonoSurface(mask, size / 8, bounds) : Surface{};
    const Rgb8 fg = ToRgb8(::qd.thePort->rgbFgColor), bg = ToRgb8(::qd.thePort->rgbBkColor);
    PlotMasked(r, image, mask ? &maskSurface : nullptr, [&](uint32_t v) { return v ? fg : bg; });
}

}  // namespace ridedu::qd

extern "C" {

void InitCursor()
{
    CursorState &c = Cursors();
    // The cursor returns to the arrow, shown at level 0 and not obscured.
    c.current = ::qd.arrow;
    c.level = 0;
    c.obscured = false;
    ++c.changes;
}

void SetCursor(const Cursor *crsr)
{
    if (!crsr) return;
    Cursors().current = *crsr;
    ++Cursors().changes;
}

void HideCursor()
{
    // There is no lower bound, so each hide needs a matching ShowCursor.
    --Cursors().level;
    ++Cursors().changes;
}

void ShowCursor()
{
    CursorState &c = Cursors();
    // The level never rises above 0, so an extra show does not cancel a later hide.
    if (c.level < 0) ++c.level;
    c.obscured = false;
    ++c.changes;
}

void ObscureCursor()
{
    // Obscured stays set until ShowCursor, RevealCursor or InitCursor clears it.
    Cursors().obscured = true;
    ++Cursors().changes;
}

// A 32 x 32 'ICON' (128 bytes) drawn like CopyBits in source copy: set
// bits in the foreground colour, clear ones in the background colour.
void PlotIcon(const Rect *r, Handle icon)
{
    // 128 bytes are 32 rows of 4 bytes. With no mask, the whole square is drawn.
    if (!r || !icon || !ridedu::memory::IsValidHandle(icon) || !*icon || GetHandleSize(icon) < 128) return;
    PlotMonoIcon(*r, reinterpret_cast<const uint8_t *>(*icon), nullptr, 32);
}

// Where the mask is set: the colour pixels on a deep port, the 1-bit image
// (black and white) on a 1-bit port.
void PlotCIcon(const Rect *r, CIconHandle icon)
{
    Handle h = reinterpret_cast<Handle>(icon);
    if (!r || !h || !ridedu::memory::IsValidHandle(h) || !*h || !::qd.thePort) return;
    const int8_t state = HGetState(h);
    // The handle is locked because the base addresses below point into it. Its previous state is
    // restored at the end.
    HLock(h);
    CIcon &ci = **icon;
    const size_t maskBytes = size_t(ci.iconMask.rowBytes & kRowBytesMask) * size_t(RectHeight(ci.iconMask.bounds));
    ci.iconMask.baseAddr = reinterpret_cast<Ptr>(ci.iconMaskData);
    ci.iconBMap.baseAddr = reinterpret_cast<Ptr>(ci.iconMaskData + maskBytes);
    Surface mask;
    const bool hasMask = SurfaceFromBitMap(&ci.iconMask, mask);
    const Surface port = PortSurface(::qd.thePort);
    Surface image;
    // The colour path needs a port deeper than 1 bit and a pixel handle covering every row.
    if (port.depth > 1 && ci.iconData && ridedu::memory::IsValidHandle(ci.iconData) && *ci.iconData &&
        GetHandleSize(ci.iconData) >= Size(PixMapRowBytes(&ci.iconPMap)) * RectHeight(ci.iconPMap.bounds)) {
        ci.iconPMap.baseAddr = *ci.iconData;
        if (SurfaceFromBitMap(reinterpret_cast<const BitMap *>(&ci.iconPMap), image)) {
            ColorMatcher colors(image);
            PlotMasked(*r, image, hasMask ? &mask : nullptr, [&](uint32_t v) { return colors.ColorOf(v); });
        }
    } else if (SurfaceFromBitMap(&ci.iconBMap, image)) {
        PlotMasked(*r, image, hasMask ? &mask : nullptr,
                   [](uint32_t v) { return v ? Rgb8{0, 0, 0} : Rgb8{255, 255, 255}; });
    }
    // Clearing the base addresses keeps pointers into the handle from outliving the lock.
    ci.iconPMap.baseAddr = nullptr;
    ci.iconMask.baseAddr = nullptr;
    ci.iconBMap.baseAddr = nullptr;
    HSetState(h, state);
}

void DisposeCIcon(CIconHandle icon)
{
    Handle h = reinterpret_cast<Handle>(icon);
    if (!h) return;
    if (ridedu::memory::IsValidHandle(h) && *h) {
        if ((**icon).iconPMap.pmTable) DisposeCTable((**icon).iconPMap.pmTable);
        // The mask and 1-bit image are inline, so they go with the handle itself.
        if ((**icon).iconData) DisposeHandle((**icon).iconData);
    }
    DisposeHandle(h);
}

}  // extern "C"
