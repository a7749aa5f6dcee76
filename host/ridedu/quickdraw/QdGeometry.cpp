// Rectangles, points and angles. Regions are in QdRegions.cpp.
#include "ridedu/memory/Memory.h"
#include "ridedu/quickdraw/QdInternal.h"

using namespace ridedu::qd;


extern "C" {

void SetRect(Rect *r, int16_t left, int16_t top, int16_t right, int16_t bottom)
{
    if (r) *r = {top, left, bottom, right};
}

void OffsetRect(Rect *r, int16_t dh, int16_t dv)
{
    if (!r) return;
    r->left = int16_t(r->left + dh);
    r->right = int16_t(r->right + dh);
    r->top = int16_t(r->top + dv);
    r->bottom = int16_t(r->bottom + dv);
}

// An inset that leaves nothing gives the empty rectangle (0, 0, 0, 0).
void InsetRect(Rect *r, int16_t dh, int16_t dv)
{
    if (!r) return;
    IRect i{r->top + dv, r->left + dh, r->bottom - dv, r->right - dh};
    *r = i.Empty() ? Rect{0, 0, 0, 0} : ToRect(i);
}

Boolean SectRect(const Rect *a, const Rect *b, Rect *dst)
{
    if (!a || !b) return 0;
    const IRect r = Intersect(ToIRect(*a), ToIRect(*b));
    if (dst) *dst = ToRect(r);
    return r.Empty() ? 0 : 1;
}

void UnionRect(const Rect *a, const Rect *b, Rect *dst)
{
    if (!a || !b || !dst) return;
    *dst = {a->top < b->top ? a->top : b->top, a->left < b->left ? a->left : b->left,
            a->bottom > b->bottom ? a->bottom : b->bottom, a->right > b->right ? a->right : b->right};
}

Boolean PtInRect(Point pt, const Rect *r)
{
    return r && pt.h >= r->left && pt.h < r->right && pt.v >= r->top && pt.v < r->bottom ? 1 : 0;
}

Boolean EqualRect(const Rect *a, const Rect *b) { return a && b && *a == *b ? 1 : 0; }

Boolean EmptyRect(const Rect *r) { return !r || RectIsEmpty(*r) ? 1 : 0; }

void Pt2Rect(Point a, Point b, Rect *dst)
{
    if (!dst) return;
    *dst = {a.v < b.v ? a.v : b.v, a.h < b.h ? a.h : b.h, a.v > b.v ? a.v : b.v, a.h > b.h ? a.h : b.h};
}

// The angle of pt seen from the rectangle's centre, in whole degrees
// clockwise from 12 o'clock, measured relative to the rectangle (a corner
// is at 45 degrees), rounded to the nearest degree.
void PtToAngle(const Rect *r, Point pt, int16_t *angle)
{
    if (!angle) return;
    *angle = 0;
    if (!r) return;
    const int32_t w = RectWidth(*r) > 0 ? RectWidth(*r) : 1;
    const int32_t h = RectHeight(*r) > 0 ? RectHeight(*r) : 1;
    const int64_t x = 2 * int64_t(pt.h) - (int64_t(r->left) + r->right);
    const int64_t y = 2 * int64_t(pt.v) - (int64_t(r->top) + r->bottom);
    if (x == 0 && y == 0) return;
    // The largest half degree not beyond the point's angle.
    int32_t lo = 0, hi = 719;
    while (lo < hi) {
        const int32_t mid = (lo + hi + 1) / 2;
        if (AngleLess(x, y, w, h, mid)) hi = mid - 1;
        else lo = mid;
    }
    const int32_t degrees = (lo + 1) / 2;
    *angle = int16_t(degrees == 360 ? 0 : degrees);
}

void SetPt(Point *pt, int16_t h, int16_t v)
{
    if (pt) *pt = {v, h};
}

void AddPt(Point src, Point *dst)
{
    if (!dst) return;
    dst->h = int16_t(dst->h + src.h);
    dst->v = int16_t(dst->v + src.v);
}

void SubPt(Point src, Point *dst)
{
    if (!dst) return;
    dst->h = int16_t(dst->h - src.h);
    dst->v = int16_t(dst->v - src.v);
}

Boolean EqualPt(Point a, Point b) { return a.h == b.h && a.v == b.v ? 1 : 0; }

}  // extern "C"
