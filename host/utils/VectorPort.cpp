// The bitmap vector port: paths of Fixed points, transformed by the port's
// matrix and stroked as one-pixel QuickDraw lines into an off-screen port.
#include "utils/VectorPort.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "ridedu/quickdraw/QuickDraw.h"

// The port lives in memory from the module's memAlloc and is zeroed at creation. path is a
// growable array of count nodes, with room for capacity; a node with move set starts a subpath,
// and strokes never join it to the node before.
struct ZGMBitmapPort {
    GrafPort *offscreen;
    ZGMMemProcs mem;
    Fixed matrix[6];
    Rect clip;
    RGBColor color;
    Boolean modalUpdate;
    struct Node {
        Fixed h, v;
        bool move;
    } *path;
    int32_t count, capacity;
};

namespace {

// The path's first allocation; each later growth doubles it.
constexpr int32_t kFirstCapacity = 64;
// Rounded coordinates inside this bound are handed to QuickDraw as they
// are (its clip does the rest); a segment reaching beyond it is cut to the
// clip rectangle first, so that every coordinate fits 16 bits.
constexpr double kPlainBound = 8192.0;

// Makes room for one more node by doubling, copying and freeing the old array through the module's
// memDelete. It refuses once capacity passes 1 << 24, and on any failure the old path stays as it
// was.
bool Grow(ZGMBitmapPort &p)
{
    if (p.count < p.capacity) return true;
    if (p.capacity > (1 << 24)) return false;
    const int32_t capacity = p.capacity ? p.capacity * 2 : kFirstCapacity;
    auto *bigger = static_cast<ZGMBitmapPort::Node *>(
        p.mem.memAlloc(int32_t(capacity * sizeof(ZGMBitmapPort::Node)), p.mem.refCon));
    if (!bigger) return false;
    if (p.path) {
        std::memcpy(bigger, p.path, size_t(p.count) * sizeof(ZGMBitmapPort::Node));
        p.mem.memDelete(p.path, p.mem.refCon);
    }
    p.path = bigger;
    p.capacity = capacity;
    return true;
}

void Append(ZGMBitmapPort *p, Fixed h, Fixed v, bool move)
{
    if (!p || !Grow(*p)) return;  // a point that finds no room is dropped
    p->path[p->count++] = {h, v, move};
}

struct PointD {
    double x, y;
};

// The matrix is in 16.16: x' = m0·x + m2·y + m4, with m4 and m5 as Fixed offsets. With the
// identity (m0 = m3 = 65536), h = 10 << 16 gives x = 10, then 655360 / 65536 = 10.
PointD Transform(const ZGMBitmapPort &p, Fixed h, Fixed v)
{
    const double x = h / 65536.0, y = v / 65536.0;
    const Fixed *m = p.matrix;
    return {(m[0] * x + m[2] * y + m[4]) / 65536.0, (m[1] * x + m[3] * y + m[5]) / 65536.0};
}

// Cuts the segment a-b to the rectangle (Liang-Barsky); false when nothing
// of it lies inside.
bool ClipSegment(PointD &a, PointD &b, double left, double top, double right, double bottom)
{
    // The kept part of the segment is the parameter range t0..t1. For each edge, p is the
    // direction and q the distance inside. An edge parallel to the segment (p = 0) rejects the
    // segment when q < 0.
    double t0 = 0, t1 = 1;
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {a.x - left, right - a.x, a.y - top, bottom - a.y};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0) {
            if (q[i] < 0) return false;
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0) {
            if (t > t1) return false;
            if (t > t0) t0 = t;
        } else {
            if (t < t0) return false;
            if (t < t1) t1 = t;
        }
    }
    // A copy of a is kept because a is overwritten before b is computed from the same start.
    const PointD from = a;
    a = {from.x + t0 * dx, from.y + t0 * dy};
    b = {from.x + t1 * dx, from.y + t1 * dy};
    return true;
}

// Halves round up: 2.5 becomes 3 and -2.5 becomes -2.
int16_t Pixel(double v) { return int16_t(std::floor(v + 0.5)); }

bool Plain(const PointD &q) { return std::fabs(q.x) < kPlainBound && std::fabs(q.y) < kPlainBound; }

void DrawSegment(const ZGMBitmapPort &p, PointD a, PointD b)
{
    // A segment with any non-finite coordinate is skipped whole.
    if (!std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(b.x) || !std::isfinite(b.y)) return;
    if (!Plain(a) || !Plain(b)) {
        const Rect &c = p.clip;
        // The clip is widened by a pixel on each side so that rounding at the border still reaches
        // the edge pixels. The cut points then lie within clip ± 1, which fits 16 bits.
        if (!ClipSegment(a, b, c.left - 1.0, c.top - 1.0, c.right + 1.0, c.bottom + 1.0)) return;
    }
    MoveTo(Pixel(a.x), Pixel(a.y));
    LineTo(Pixel(b.x), Pixel(b.y));
}

}  // namespace

extern "C" {

ZGMPortPtr ZGMNewBitmapPort(GrafPort *offscreen, const ZGMMemProcs *mem)
{
    if (std::getenv("RIDEDU_NO_VECTOR_PORT")) return nullptr;
    if (!offscreen || !mem || !mem->memAlloc || !mem->memDelete) return nullptr;
    auto *p = static_cast<ZGMBitmapPort *>(mem->memAlloc(int32_t(sizeof(ZGMBitmapPort)), mem->refCon));
    if (!p) return nullptr;
    // Zeroing leaves an empty path, black, modal update off and no translation. Only the diagonal
    // of the identity matrix needs setting.
    std::memset(static_cast<void *>(p), 0, sizeof *p);
    p->offscreen = offscreen;
    p->mem = *mem;
    p->matrix[0] = p->matrix[3] = kFixed1;
    p->clip = offscreen->portRect;
    return p;
}

void ZGMSetMatrix(ZGMPortPtr port, const Fixed matrix[6])
{
    if (port && matrix) std::memcpy(port->matrix, matrix, sizeof port->matrix);
}

void ZGMInitClip(ZGMPortPtr port)
{
    if (port) port->clip = port->offscreen->portRect;
}

void ZGMSetRGBColor(ZGMPortPtr port, Fixed red, Fixed green, Fixed blue)
{
    if (!port) return;
    auto component = [](Fixed f) {
        // Fixed 0..1 is scaled to 0..0xFFFF with rounding: 0x8000 gives (32768·65535 + 32768) >>
        // 16 = 32768. Values outside the range are clamped.
        return uint16_t(f <= 0 ? 0 : f >= kFixed1 ? 0xFFFF : (int64_t(f) * 0xFFFF + 0x8000) >> 16);
    };
    port->color = {component(red), component(green), component(blue)};
}

void ZGMMoveTo(ZGMPortPtr port, Fixed h, Fixed v) { Append(port, h, v, true); }

// On an empty path a line-to becomes a move, so the first point draws nothing.
void ZGMLineTo(ZGMPortPtr port, Fixed h, Fixed v) { Append(port, h, v, !port || port->count == 0); }

void ZGMStroke(ZGMPortPtr port)
{
    if (!port) return;
    GrafPtr saved;
    GetPort(&saved);
    SetPort(port->offscreen);
    PenState pen;
    GetPenState(&pen);
    RGBColor fore;
    GetForeColor(&fore);
    RgnHandle clip = NewRgn();
    if (clip) GetClip(clip);

    // The pen is reset to one pixel in copy mode; the module's earlier pen settings on this port
    // do not show in strokes.
    PenNormal();
    RGBForeColor(&port->color);
    ClipRect(&port->clip);
    // Starting at 1 pairs each node with the one before it; a node marked as a move opens a new
    // subpath and draws no segment.
    for (int32_t i = 1; i < port->count; ++i) {
        const ZGMBitmapPort::Node &to = port->path[i];
        if (to.move) continue;
        const ZGMBitmapPort::Node &from = port->path[i - 1];
        DrawSegment(*port, Transform(*port, from.h, from.v), Transform(*port, to.h, to.v));
    }
    // The path is emptied, but its allocation is kept for the next path.
    port->count = 0;

    if (clip) {
        SetClip(clip);
        DisposeRgn(clip);
    }
    RGBForeColor(&fore);
    SetPenState(&pen);
    SetPort(saved);
}

void ZGMSetPortModalUpdate(ZGMPortPtr port, Boolean on)
{
    if (port) port->modalUpdate = on ? 1 : 0;
}

Boolean ZGMPortModalUpdate(ZGMPortPtr port) { return port ? port->modalUpdate : 0; }

void ZGMDeletePort(ZGMPortPtr port)
{
    if (!port) return;
    // mem is copied out because port->mem goes away when the port itself is freed.
    const ZGMMemProcs mem = port->mem;
    if (port->path) mem.memDelete(port->path, mem.refCon);
    mem.memDelete(port, mem.refCon);
}

}  // extern "C"
