// Ports: opening and closing, the current port, origin and size, clipping,
// coordinate conversion, and the pixels a port draws into.
#include <cstring>
#include <limits>
#include <unordered_set>

#include "ridedu/memory/Memory.h"
#include "ridedu/memory/MemoryControl.h"
#include "ridedu/quickdraw/QdInternal.h"
#include "ridedu/quickdraw/QuickDrawHost.h"

namespace ridedu::qd {

namespace {

enum : uint32_t {
    kOwnsPixels = 1u << 0,
    kOwnsTable = 1u << 1,
};

constexpr Rect kWideOpen{-32767, -32767, 32767, 32767};
// A new port's hilite colour: a light highlight.
constexpr RGBColor kDefaultHilite{0xFFFF, 0xFFFF, 0x9999};

std::unordered_set<GrafPtr> &OpenPorts()
{
    static std::unordered_set<GrafPtr> ports;
    return ports;
}

void SetRgnBox(RgnHandle rgn, const Rect &r)
{
    if (!rgn || !*rgn) return;
    (**rgn).rgnSize = sizeof(Region);
    (**rgn).rgnBBox = RectIsEmpty(r) ? Rect{0, 0, 0, 0} : r;
}

void OffsetRgnBox(RgnHandle rgn, int32_t dh, int32_t dv)
{
    if (!rgn || !*rgn || RectIsEmpty((**rgn).rgnBBox)) return;
    if ((**rgn).rgnSize > int16_t(sizeof(Region))) {
        StoreShape(rgn, OffsetShape(ShapeOf(rgn), dh, dv));
        return;
    }
    IRect b = ToIRect((**rgn).rgnBBox);
    b = {b.top + dv, b.left + dh, b.bottom + dv, b.right + dh};
    SetRgnBox(rgn, ToRect(b));
}

// The pixel value of white on a freshly made map.
void ClearToWhite(const Surface &s)
{
    const size_t bytes = size_t(s.rowBytes) * size_t(s.bounds.bottom - s.bounds.top);
    if (s.depth == 1) {
        std::memset(s.base, 0, bytes);
        return;
    }
    if (s.depth == 32) {
        // 0, 255, 255, 255 in every pixel, a word at a time.
        static constexpr uint8_t kWhite[4] = {0, 0xFF, 0xFF, 0xFF};
        uint32_t word;
        std::memcpy(&word, kWhite, 4);
        for (size_t i = 0; i + 3 < bytes; i += 4) std::memcpy(s.base + i, &word, 4);
        return;
    }
    ColorMatcher m(s);
    const uint32_t white = m.PixelFor({255, 255, 255});
    for (int32_t y = s.bounds.top; y < s.bounds.bottom; ++y)
        for (int32_t x = s.bounds.left; x < s.bounds.right; ++x) s.Set(x, y, white);
}

void DescribeMap(PixMap &pm, Ptr base, int32_t rowBytes, const Rect &bounds, int depth, CTabHandle table)
{
    pm = PixMap{};
    pm.baseAddr = base;
    pm.rowBytes = int16_t(depth == 1 ? rowBytes : (rowBytes | kPixMapFlag));
    pm.bounds = bounds;
    pm.hRes = pm.vRes = 72 << 16;
    pm.pixelType = depth == 32 ? RGBDirect : 0;
    pm.pixelSize = int16_t(depth);
    pm.cmpCount = depth == 32 ? 3 : 1;
    pm.cmpSize = int16_t(depth == 32 ? 8 : depth);
    pm.pixelFormat = depth == 32 ? k32ARGBPixelFormat : OSType(depth);
    pm.pmTable = table;
}

}  // namespace

void SyncPortPixMap(GrafPtr port)
{
    if (!port) return;
    port->portPixMapMaster = &port->portMap;
    port->portPixMap = &port->portPixMapMaster;
}

bool IsOpenPort(GrafPtr port) { return port && OpenPorts().count(port) != 0; }

IRect RgnBox(RgnHandle rgn)
{
    if (!rgn || !*rgn) return ToIRect(kWideOpen);
    return ToIRect((**rgn).rgnBBox);
}

Surface PortSurface(GrafPtr port)
{
    Surface s;
    if (port) SurfaceFromBitMap(&port->portBits, s);
    return s;
}

IRect PortClip(GrafPtr port)
{
    if (!port) return {};
    IRect c = Intersect(ToIRect(port->portBits.bounds), ToIRect(port->portRect));
    c = Intersect(c, RgnBox(port->visRgn));
    return Intersect(c, RgnBox(port->clipRgn));
}

OSErr NewPortPixels(GrafPtr port, int16_t depth, const Rect &bounds, CTabHandle table)
{
    if (!port) return paramErr;
    if (depth != 1 && depth != 2 && depth != 4 && depth != 8 && depth != 32) return paramErr;
    if (RectIsEmpty(bounds)) return paramErr;
    const int64_t width = RectWidth(bounds), height = RectHeight(bounds);
    const int64_t rowBytes = (width * depth + 31) / 32 * 4;
    if (rowBytes > 0x3FFE) return paramErr;
    const int64_t bytes = rowBytes * height;
    if (bytes > std::numeric_limits<Size>::max()) return resultNoMemory;
    if (table && !memory::IsValidHandle(reinterpret_cast<Handle>(table))) return paramErr;

    Ptr pixels = NewPtr(Size(bytes));
    if (!pixels) return resultNoMemory;
    CTabHandle ownTable = nullptr;
    if (depth != 1 && depth != 32) {
        if (table) {
            Handle copy = reinterpret_cast<Handle>(table);
            if (HandToHand(&copy) == noErr) ownTable = reinterpret_cast<CTabHandle>(copy);
        } else {
            ownTable = NewStandardColorTable(depth);
        }
        if (!ownTable) {
            DisposePtr(pixels);
            return resultNoMemory;
        }
    }
    FreePortPixels(port);
    DescribeMap(port->portMap, pixels, int32_t(rowBytes), bounds, depth, ownTable);
    port->portFlags |= kOwnsPixels | (ownTable ? kOwnsTable : 0u);
    port->portRect = bounds;
    SetRgnBox(port->visRgn, bounds);
    SyncPortPixMap(port);
    Surface s;
    if (SurfaceFromBitMap(&port->portBits, s)) ClearToWhite(s);
    return noErr;
}

void UsePortPixels(GrafPtr port, const PixMap &map, const Rect *portRect)
{
    if (!port) return;
    FreePortPixels(port);
    port->portMap = map;
    port->portRect = portRect ? *portRect : map.bounds;
    SetRgnBox(port->visRgn, port->portRect);
    SyncPortPixMap(port);
}

void FreePortPixels(GrafPtr port)
{
    if (!port) return;
    if ((port->portFlags & kOwnsPixels) && port->portMap.baseAddr) DisposePtr(port->portMap.baseAddr);
    if ((port->portFlags & kOwnsTable) && port->portMap.pmTable)
        DisposeHandle(reinterpret_cast<Handle>(port->portMap.pmTable));
    const Rect bounds = port->portMap.bounds;
    DescribeMap(port->portMap, nullptr, 0, bounds, 1, nullptr);
    port->portFlags &= ~(kOwnsPixels | kOwnsTable);
}

}  // namespace ridedu::qd

using namespace ridedu::qd;

extern "C" {

// Sets every field to its initial value. A port with pixels of its own
// keeps them (portRect becomes their bounds); any other port shows the
// screen's bit map, which has no pixels here.
void InitPort(GrafPtr port)
{
    if (!port) return;
    port->device = 0;
    if (!(port->portFlags & kOwnsPixels)) {
        port->portMap = PixMap{};
        port->portBits = ::qd.screenBits;
    }
    port->portRect = port->portBits.bounds;
    SetRgnBox(port->visRgn, port->portRect);
    SetRgnBox(port->clipRgn, kWideOpen);
    port->bkPat = ::qd.white;
    port->fillPat = ::qd.black;
    port->pnLoc = {0, 0};
    port->pnSize = {1, 1};
    port->pnMode = patCopy;
    port->pnPat = ::qd.black;
    port->pnVis = 0;
    port->txFont = 0;
    port->txFace = normal;
    port->txMode = srcOr;
    port->txSize = 0;
    port->spExtra = 0;
    port->fgColor = blackColor;
    port->bkColor = whiteColor;
    port->rgbFgColor = {0, 0, 0};
    port->rgbBkColor = {0xFFFF, 0xFFFF, 0xFFFF};
    port->opColor = {0, 0, 0};
    port->hiliteColor = kDefaultHilite;
    port->pnPixPat = port->bkPixPat = port->fillPixPat = nullptr;
    port->colrBit = 0;
    port->patStretch = 0;
    port->chExtra = 0;
    port->picSave = nullptr;
    port->rgnSave = nullptr;
    port->polySave = nullptr;
    port->grafProcs = nullptr;
    SyncPortPixMap(port);
}

// Always starts afresh: the memory handed in may hold anything, even the
// remains of an earlier port at the same address.
void OpenPort(GrafPtr port)
{
    if (!port) return;
    port->portFlags = 0;
    port->portRefCon = nullptr;
    port->visRgn = NewRgn();
    port->clipRgn = NewRgn();
    if (!port->visRgn || !port->clipRgn) SetQDError(resultNoMemory);
    OpenPorts().insert(port);
    InitPort(port);
    SetPort(port);
}

// Frees the port's regions and whatever pixels and table it owns. A port
// that is not open is left alone; the current port becomes none when it
// was this one.
void ClosePort(GrafPtr port)
{
    if (!IsOpenPort(port)) return;
    if (port->polySave) {
        KillPoly(port->polySave);
        port->polySave = nullptr;
    }
    FreePortPixels(port);
    DisposeRgn(port->visRgn);
    DisposeRgn(port->clipRgn);
    port->visRgn = port->clipRgn = nullptr;
    OpenPorts().erase(port);
    if (::qd.thePort == port) ::qd.thePort = nullptr;
}

void OpenCPort(CGrafPtr port) { OpenPort(port); }
void InitCPort(CGrafPtr port) { InitPort(port); }
void CloseCPort(CGrafPtr port) { ClosePort(port); }

// Only records the pointer: the port is not touched.
void SetPort(GrafPtr port) { ::qd.thePort = port; }

void GetPort(GrafPtr *port)
{
    if (port) *port = ::qd.thePort;
}

// Points the current port at another bit map (not owned by the port).
void SetPortBits(const BitMap *bm)
{
    GrafPtr port = ::qd.thePort;
    if (!port || !bm) return;
    PixMap map{};
    if (bm->rowBytes & kPixMapFlag) map = *reinterpret_cast<const PixMap *>(bm);
    else {
        map.baseAddr = bm->baseAddr;
        map.rowBytes = bm->rowBytes;
        map.bounds = bm->bounds;
        map.pixelSize = 1;
        map.cmpCount = 1;
        map.cmpSize = 1;
        map.pixelFormat = k1MonochromePixelFormat;
    }
    const Rect portRect = port->portRect;
    FreePortPixels(port);
    port->portMap = map;
    port->portRect = portRect;
    SyncPortPixMap(port);
}

// Moves the local coordinate system so that the top-left of portRect is
// (h, v). portRect, the map's bounds and visRgn move together; clipRgn
// keeps its local coordinates.
void SetOrigin(int16_t h, int16_t v)
{
    GrafPtr port = ::qd.thePort;
    if (!port) return;
    const int32_t dh = int32_t(h) - port->portRect.left, dv = int32_t(v) - port->portRect.top;
    if (!dh && !dv) return;
    auto shift = [&](Rect &r) {
        r = ToRect({r.top + dv, r.left + dh, r.bottom + dv, r.right + dh});
    };
    shift(port->portRect);
    shift(port->portBits.bounds);
    OffsetRgnBox(port->visRgn, dh, dv);
}

void PortSize(int16_t width, int16_t height)
{
    GrafPtr port = ::qd.thePort;
    if (!port) return;
    port->portRect.right = Clamp16(int32_t(port->portRect.left) + width);
    port->portRect.bottom = Clamp16(int32_t(port->portRect.top) + height);
}

// Places the port so that the top-left of portRect is at the given global
// point: the map's bounds move, local coordinates stay.
void MovePortTo(int16_t leftGlobal, int16_t topGlobal)
{
    GrafPtr port = ::qd.thePort;
    if (!port) return;
    Rect &b = port->portBits.bounds;
    const int32_t w = RectWidth(b), hgt = RectHeight(b);
    const int32_t left = int32_t(port->portRect.left) - leftGlobal, top = int32_t(port->portRect.top) - topGlobal;
    b = ToRect({top, left, top + hgt, left + w});
}

void ClipRect(const Rect *r)
{
    GrafPtr port = ::qd.thePort;
    if (!port || !r) return;
    if (!port->clipRgn) port->clipRgn = NewRgn();
    SetRgnBox(port->clipRgn, *r);
}

void GetClip(RgnHandle rgn)
{
    GrafPtr port = ::qd.thePort;
    if (!port || !rgn) return;
    if (port->clipRgn) CopyRgn(port->clipRgn, rgn);
    else SetRgnBox(rgn, kWideOpen);
}

void SetClip(RgnHandle rgn)
{
    GrafPtr port = ::qd.thePort;
    if (!port || !rgn || !*rgn) return;
    if (!port->clipRgn) port->clipRgn = NewRgn();
    CopyRgn(rgn, port->clipRgn);
}

void LocalToGlobal(Point *pt)
{
    GrafPtr port = ::qd.thePort;
    if (!port || !pt) return;
    pt->h = Clamp16(int32_t(pt->h) - port->portBits.bounds.left);
    pt->v = Clamp16(int32_t(pt->v) - port->portBits.bounds.top);
}

void GlobalToLocal(Point *pt)
{
    GrafPtr port = ::qd.thePort;
    if (!port || !pt) return;
    pt->h = Clamp16(int32_t(pt->h) + port->portBits.bounds.left);
    pt->v = Clamp16(int32_t(pt->v) + port->portBits.bounds.top);
}

const BitMap *GetPortBitMapForCopyBits(CGrafPtr port) { return port ? &port->portBits : nullptr; }

Boolean IsPortColor(CGrafPtr port) { return port && (port->portBits.rowBytes & kPixMapFlag) ? 1 : 0; }

}  // extern "C"
