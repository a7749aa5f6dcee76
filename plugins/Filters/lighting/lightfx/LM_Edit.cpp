// Light editing arithmetic.
#include "LM_Edit.h"

#include <algorithm>
#include <cmath>

namespace {

int16_t Sat(int32_t v) { return LM_SaturateToInt16(v); }

// Truncated toward zero, saturated (a non-finite value is 0).
int16_t Trunc(float v)
{
    if (!std::isfinite(v)) return 0;
    return LM_SaturateToInt16(int64_t(std::clamp(v, -1e9f, 1e9f)));
}

// Rounded half away from zero, saturated.
int16_t Round(float v)
{
    if (!std::isfinite(v)) return 0;
    return LM_SaturateToInt16(int64_t(std::round(std::clamp(v, -1e9f, 1e9f))));
}

bool In(Point p, const Rect &r) { return p.h >= r.left && p.h < r.right && p.v >= r.top && p.v < r.bottom; }

// A handle set from the drag vector d, relative to the handle the drag
// began with: d itself; with Shift the start's direction at d's length;
// with Command d's direction at the start's length. A zero length to
// divide by leaves `now` as it is.
LM_vectori2 FromDrag(LM_vectori2 d, LM_vectori2 start, LM_vectori2 now, LM_DragKeys keys)
{
    if (keys.shift) {
        const float ms = start.Magnitude();
        if (!(ms > 0)) return now;
        const float r = d.Magnitude() / ms;
        return {Trunc(float(start.x) * r), Trunc(float(start.y) * r)};
    }
    if (keys.command) {
        const float md = d.Magnitude();
        if (!(md > 0)) return now;
        const float r = start.Magnitude() / md;
        return {Trunc(float(d.x) * r), Trunc(float(d.y) * r)};
    }
    return d;
}

}  // namespace

Point LM_LightPosition(const LM_light_UI &l)
{
    return Point{Sat(int32_t(l.origin.y) + l.center.y), Sat(int32_t(l.origin.x) + l.center.x)};
}

Rect LM_CenterHandleRect(Point p)
{
    return Rect{Sat(p.v - 3), Sat(p.h - 3), Sat(p.v + 4), Sat(p.h + 4)};
}

Rect LM_GrabHandleRect(Point p)
{
    return Rect{Sat(p.v - 2), Sat(p.h - 2), Sat(p.v + 3), Sat(p.h + 3)};
}

bool LM_GrabHandlePoint(const LM_light_UI &l, int part, Point *out)
{
    const Point c = LM_LightPosition(l);
    int32_t dx = 0, dy = 0;
    switch (l.type) {
    case 0: {  // omni: left, top, right, bottom
        const int32_t r = l.radius;
        if (part == 2) dx = -r;
        else if (part == 3) dy = -r;
        else if (part == 4) dx = r;
        else if (part == 5) dy = r;
        else return false;
        break;
    }
    case 1:  // directional: its one handle
        if (part != 4) return false;
        dx = l.handleA.x, dy = l.handleA.y;
        break;
    default:  // spot
        if (part == 2) dx = -l.handleA.x, dy = -l.handleA.y;
        else if (part == 3) dx = -l.handleB.x, dy = -l.handleB.y;
        else if (part == 4) dx = l.handleA.x, dy = l.handleA.y;
        else if (part == 5) dx = l.handleB.x, dy = l.handleB.y;
        else return false;
        break;
    }
    *out = Point{Sat(c.v + dy), Sat(c.h + dx)};
    return true;
}

int LM_HitTestLight(const LM_light_UI &l, Point p, bool current)
{
    if (current)
        for (int part = kLM_PartFirstGrab; part <= kLM_PartLastGrab; ++part) {
            Point g;
            if (LM_GrabHandlePoint(l, part, &g) && In(p, LM_GrabHandleRect(g))) return part;
        }
    return In(p, LM_CenterHandleRect(LM_LightPosition(l))) ? kLM_PartCenter : kLM_PartNone;
}

Rect LM_WorkRect(const Rect &a)
{
    return Rect{Sat(a.top + 1), Sat(a.left + 1), Sat(a.bottom - 1), Sat(a.right - 1)};
}

Point LM_ClampToRect(Point p, const Rect &r)
{
    const int32_t right = std::max<int32_t>(r.left, r.right - 1), bottom = std::max<int32_t>(r.top, r.bottom - 1);
    return Point{Sat(std::clamp<int32_t>(p.v, r.top, bottom)), Sat(std::clamp<int32_t>(p.h, r.left, right))};
}

void LM_SetNewPosition(LM_light_UI &l, Point m)
{
    l.center = {Sat(int32_t(m.h) - l.origin.x), Sat(int32_t(m.v) - l.origin.y)};
}

void LM_SetNewHandlePosition(LM_light_UI &l, int part, Point m, LM_vectori2 startA, LM_vectori2 startB,
                             LM_DragKeys keys)
{
    const Point c = LM_LightPosition(l);
    const int32_t mx = int32_t(m.h) - c.h, my = int32_t(m.v) - c.v;  // m - c
    if (l.type == 0) {
        int32_t r = part == 2 ? -mx : part == 3 ? -my : part == 4 ? mx : part == 5 ? my : l.radius;
        l.radius = Sat(std::max<int32_t>(r, 1));
        return;
    }
    // Parts 2 and 3 sit opposite their handle: d = c - m.
    const bool opposite = part == 2 || part == 3;
    const LM_vectori2 d{Sat(opposite ? -mx : mx), Sat(opposite ? -my : my)};
    if (l.type == 1) {
        l.handleA = FromDrag(d, startA, l.handleA, keys);
        return;
    }
    if (part == 2 || part == 4) {
        l.handleA = FromDrag(d, startA, l.handleA, keys);
        // The minor axis perpendicular, no longer than the major one; a
        // zero major axis makes it zero too.
        const float ma = l.handleA.Magnitude();
        const float r = ma > 0 ? std::min(startB.Magnitude() / ma, 1.0f) : 1.0f;
        l.handleB = {Round(-r * float(l.handleA.y)), Round(r * float(l.handleA.x))};
    } else if (part == 3 || part == 5) {
        l.handleB = FromDrag(d, startB, l.handleB, keys);
        // The major axis perpendicular, at least as long; a zero minor
        // axis has no direction to follow, so the major one stays.
        const float mb = l.handleB.Magnitude();
        if (!(mb > 0)) return;
        const float r = std::max(startA.Magnitude() / mb, 1.0f);
        l.handleA = {Round(r * float(l.handleB.y)), Round(-r * float(l.handleB.x))};
    }
}

void LM_SetLightOn(LM_light_UI &l, bool on)
{
    l.on = on ? 1 : 0;
    if (!on) l.FreeCaches();
    l.InvalidateCaches();
}
