// Polygons: OpenPoly records the lines drawn with LineTo and Line (the pen
// is hidden meanwhile), ClosePoly ends the recording and sets the bounding
// box. The point list stays readable in the handle: polySize, polyBBox,
// polyPoints[].
#include "ridedu/memory/Memory.h"
#include "ridedu/memory/MemoryControl.h"
#include "ridedu/quickdraw/QdInternal.h"

using namespace ridedu::qd;

namespace {

// The largest polySize allowed. It keeps the byte count within int16_t.
constexpr int32_t kMaxPolySize = 32766;

// The 10-byte header (polySize and polyBBox) comes before the points, so a polySize of 10 puts the
// new point at index 0 and 14 puts it at index 1. On failure the QuickDraw error is set and the
// polygon is left unchanged.
bool AppendPoint(PolyHandle poly, Point pt)
{
    const int32_t size = (**poly).polySize;
    if (size + 4 > kMaxPolySize) {
        SetQDError(paramErr);
        return false;
    }
    // Resizing can move the block, so the point is written through the handle afterwards rather
    // than through a saved pointer.
    SetHandleSize(reinterpret_cast<Handle>(poly), size + 4);
    if (MemError() != noErr) {
        SetQDError(resultNoMemory);
        return false;
    }
    (**poly).polyPoints[(size - 10) / 4] = pt;
    (**poly).polySize = int16_t(size + 4);
    return true;
}

void ComputeBox(PolyHandle poly)
{
    const int32_t n = PolygonPointCount(*poly);
    if (n == 0) {
        (**poly).polyBBox = {0, 0, 0, 0};
        return;
    }
    // The box starts as the degenerate rectangle at the first point and grows to take in the rest.
    Rect box{(**poly).polyPoints[0].v, (**poly).polyPoints[0].h, (**poly).polyPoints[0].v, (**poly).polyPoints[0].h};
    for (int32_t i = 1; i < n; ++i) {
        const Point p = (**poly).polyPoints[i];
        if (p.v < box.top) box.top = p.v;
        if (p.v > box.bottom) box.bottom = p.v;
        if (p.h < box.left) box.left = p.h;
        if (p.h > box.right) box.right = p.h;
    }
    (**poly).polyBBox = box;
}

}  // namespace

namespace ridedu::qd {

void RecordPolygonLine(GrafPtr port, Point from, Point to)
{
    if (!port || !port->polySave || !*port->polySave) return;
    PolyHandle poly = port->polySave;
    // The first recorded line also stores its start point, and later lines add only their end
    // points, so lines A to B and then B to C store A, B, C.
    if (PolygonPointCount(*poly) == 0 && !AppendPoint(poly, from)) return;
    AppendPoint(poly, to);
}

}  // namespace ridedu::qd

extern "C" {

PolyHandle OpenPoly()
{
    GrafPtr port = ::qd.thePort;
    if (!port) return nullptr;
    // Starting a new polygon discards any unfinished one held by the port.
    if (port->polySave) KillPoly(port->polySave);
    Handle h = NewHandle(10);
    if (!h) {
        SetQDError(resultNoMemory);
        return nullptr;
    }
    SetQDError(noErr);
    PolyHandle poly = reinterpret_cast<PolyHandle>(h);
    (**poly).polySize = 10;
    (**poly).polyBBox = {0, 0, 0, 0};
    port->polySave = poly;
    // Pen drawing is hidden while recording. ShowPen in ClosePoly, or in KillPoly for the polygon
    // being recorded, balances it.
    HidePen();
    return poly;
}

void ClosePoly()
{
    GrafPtr port = ::qd.thePort;
    if (!port || !port->polySave) return;
    ComputeBox(port->polySave);
    // Recording stops here; the handle stays with the caller, who disposes of it with KillPoly.
    port->polySave = nullptr;
    ShowPen();
}

void KillPoly(PolyHandle poly)
{
    if (!poly) return;
    GrafPtr port = ::qd.thePort;
    if (port && port->polySave == poly) {
        port->polySave = nullptr;
        ShowPen();
    }
    DisposeHandle(reinterpret_cast<Handle>(poly));
}

void OffsetPoly(PolyHandle poly, int16_t dh, int16_t dv)
{
    if (!poly || !*poly) return;
    const int32_t n = PolygonPointCount(*poly);
    for (int32_t i = 0; i < n; ++i) {
        Point &p = (**poly).polyPoints[i];
        // Coordinates wrap as int16_t. The bounding box is shifted by the same amounts rather than
        // recomputed.
        p.h = int16_t(p.h + dh);
        p.v = int16_t(p.v + dv);
    }
    OffsetRect(&(**poly).polyBBox, dh, dv);
}

}  // extern "C"
