// The pen, lines, and the drawing verbs of rectangles, ovals, round
// rectangles, arcs, regions and polygons: frame and paint use the pen
// (pattern, mode, size; nothing while the pen is hidden), erase uses the
// background pattern, invert flips every pixel, fill copies a pattern.
#include <vector>

#include "ridedu/quickdraw/QdInternal.h"

using namespace ridedu::qd;

namespace {

// Frame and Paint draw with the pen; Erase, Invert and Fill take their ink from elsewhere, as Draw
// shows.
enum class Verb { Frame, Paint, Erase, Invert, Fill };

// Runs `shape(sink, clip, port)` with the ink of `verb` in the current port.
template <typename F>
void Draw(Verb verb, const Pattern *pat, PixPatHandle pp, F &&shape)
{
    GrafPtr port = ::qd.thePort;
    if (!port) return;
    // A hidden pen, with pnVis below zero, stops only the pen verbs; erase, invert and fill still
    // draw.
    if ((verb == Verb::Frame || verb == Verb::Paint) && port->pnVis < 0) return;
    // Fill with neither a pattern nor a pixel pattern has no ink, so it draws nothing.
    if (verb == Verb::Fill && !pat && !pp) return;
    const Surface s = PortSurface(port);
    if (!s.Valid()) return;
    const IRect clip = PortClip(port);
    if (clip.Empty()) return;
    Ink ink;
    switch (verb) {
    case Verb::Frame:
    case Verb::Paint:
        ink = PixPatInk(port, port->pnPixPat, port->pnPat, port->pnMode);
        break;
    case Verb::Erase:
        ink = PixPatInk(port, port->bkPixPat, port->bkPat, patCopy);
        break;
    case Verb::Invert:
        ink = InvertInk();
        break;
    case Verb::Fill:
        // A pixel pattern wins over a plain one, and black is passed with it as the plain
        // fallback.
        ink = pp ? PixPatInk(port, pp, ::qd.black, patCopy) : PatternInk(port, *pat, patCopy);
        break;
    }
    Painter painter(s, clip, ink);
    RegionShape clipShape;
    // With a shaped visRgn or clipRgn, spans go through RegionClipSink, which trims them to the
    // shape before the painter sees them. Otherwise the rectangular clip alone applies.
    if (ClipShapeOf(port, clip, clipShape)) {
        RegionClipSink clipped(clipShape, painter);
        shape(clipped, clip, port);
        return;
    }
    shape(painter, clip, port);
}

void RectVerb(Verb verb, const Rect *r, const Pattern *pat = nullptr, PixPatHandle pp = nullptr)
{
    if (!r) return;
    const IRect rect = ToIRect(*r);
    Draw(verb, pat, pp, [&](SpanSink &sink, const IRect &clip, GrafPtr port) {
        // Frame draws a border pnSize.h columns wide and pnSize.v rows high; the other verbs fill
        // the rectangle.
        if (verb == Verb::Frame) FrameRectSpans(rect, port->pnSize.h, port->pnSize.v, clip, sink);
        else RectSpans(rect, clip, sink);
    });
}

void OvalVerb(Verb verb, const Rect *r, const Pattern *pat = nullptr, PixPatHandle pp = nullptr)
{
    if (!r) return;
    const IRect rect = ToIRect(*r);
    Draw(verb, pat, pp, [&](SpanSink &sink, const IRect &clip, GrafPtr port) {
        if (verb == Verb::Frame) FrameOvalSpans(rect, port->pnSize.h, port->pnSize.v, clip, sink);
        else OvalSpans(rect, clip, sink);
    });
}

void RoundRectVerb(Verb verb, const Rect *r, int16_t ow, int16_t oh, const Pattern *pat = nullptr,
                   PixPatHandle pp = nullptr)
{
    if (!r) return;
    const IRect rect = ToIRect(*r);
    Draw(verb, pat, pp, [&](SpanSink &sink, const IRect &clip, GrafPtr port) {
        if (verb == Verb::Frame) FrameRoundRectSpans(rect, ow, oh, port->pnSize.h, port->pnSize.v, clip, sink);
        else RoundRectSpans(rect, ow, oh, clip, sink);
    });
}

void ArcVerb(Verb verb, const Rect *r, int16_t start, int16_t arc, const Pattern *pat = nullptr,
             PixPatHandle pp = nullptr)
{
    if (!r) return;
    const IRect rect = ToIRect(*r);
    Draw(verb, pat, pp, [&](SpanSink &sink, const IRect &clip, GrafPtr port) {
        // One call serves all verbs; the flag asks for the pen-sized outline of the arc when the
        // verb is Frame.
        ArcSpans(rect, start, arc, verb == Verb::Frame, port->pnSize.h, port->pnSize.v, clip, sink);
    });
}

// Frame: the region less the region inset by the pen size.
void RgnVerb(Verb verb, RgnHandle rgn, const Pattern *pat = nullptr, PixPatHandle pp = nullptr)
{
    if (!rgn || !*rgn) return;
    // The region is decoded once, before the drawing callback, and an empty one draws nothing.
    const RegionShape shape = ShapeOf(rgn);
    if (shape.bands.empty()) return;
    Draw(verb, pat, pp, [&](SpanSink &sink, const IRect &clip, GrafPtr port) {
        if (verb == Verb::Frame) {
            // A pen with a zero or negative side frames nothing.
            if (port->pnSize.h <= 0 || port->pnSize.v <= 0) return;
            // Insetting by the pen size and subtracting leaves a ring exactly that thick. Example:
            // a square from 0 to 10 with a 1 by 1 pen insets to 1 to 9, leaving a one-pixel
            // border.
            ShapeSpans(DiffShapes(shape, InsetShape(shape, port->pnSize.h, port->pnSize.v)), clip, sink);
        } else {
            ShapeSpans(shape, clip, sink);
        }
    });
}

// The polygon's points, copied out of its handle.
std::vector<Point> PolyPoints(PolyHandle poly)
{
    std::vector<Point> pts;
    if (!poly || !*poly) return pts;
    // The count comes from PolygonPointCount. The points are copied so that drawing reads a vector
    // and not the handle.
    const int32_t n = PolygonPointCount(*poly);
    pts.assign((**poly).polyPoints, (**poly).polyPoints + n);
    return pts;
}

// Frame: the pen along each recorded edge (an open polygon stays open);
// the other verbs fill the closed polygon.
void PolyVerb(Verb verb, PolyHandle poly, const Pattern *pat = nullptr, PixPatHandle pp = nullptr)
{
    const std::vector<Point> pts = PolyPoints(poly);
    if (pts.empty()) return;
    Draw(verb, pat, pp, [&](SpanSink &sink, const IRect &clip, GrafPtr port) {
        if (verb == Verb::Frame) {
            // Only consecutive points are joined, and no closing edge is added.
            for (size_t i = 1; i < pts.size(); ++i)
                LineSpans(pts[i - 1], pts[i], port->pnSize.h, port->pnSize.v, clip, sink);
        } else {
            // The filling verbs hand the whole point list to PolygonSpans.
            PolygonSpans(pts.data(), int32_t(pts.size()), clip, sink);
        }
    });
}

}  // namespace

extern "C" {

void PenSize(int16_t width, int16_t height)
{
    // Point holds v before h, so height is given first.
    if (::qd.thePort) ::qd.thePort->pnSize = {height, width};
}

void PenMode(int16_t mode)
{
    if (::qd.thePort) ::qd.thePort->pnMode = mode;
}

void PenPat(const Pattern *pat)
{
    // A plain pattern replaces any pixel pattern, which is cleared.
    if (!::qd.thePort || !pat) return;
    ::qd.thePort->pnPat = *pat;
    ::qd.thePort->pnPixPat = nullptr;
}

void PenPixPat(PixPatHandle pp)
{
    // The pixel pattern's one-bit pattern becomes pnPat as well.
    if (!::qd.thePort || !pp || !*pp) return;
    ::qd.thePort->pnPixPat = pp;
    ::qd.thePort->pnPat = (**pp).pat1Data;
}

void PenNormal()
{
    GrafPtr port = ::qd.thePort;
    if (!port) return;
    // Resets size, mode and pattern but leaves pnLoc and pnVis as they are.
    port->pnSize = {1, 1};
    port->pnMode = patCopy;
    port->pnPat = ::qd.black;
    port->pnPixPat = nullptr;
}

void HidePen()
{
    // pnVis is a counter, so HidePen and ShowPen calls nest, and the pen draws only while pnVis is
    // zero or above.
    if (::qd.thePort) --::qd.thePort->pnVis;
}

void ShowPen()
{
    if (::qd.thePort) ++::qd.thePort->pnVis;
}

void GetPen(Point *pt)
{
    if (pt && ::qd.thePort) *pt = ::qd.thePort->pnLoc;
}

void GetPenState(PenState *state)
{
    GrafPtr port = ::qd.thePort;
    // pnPixPat is not part of the saved state.
    if (!port || !state) return;
    *state = {port->pnLoc, port->pnSize, port->pnMode, port->pnPat};
}

void SetPenState(const PenState *state)
{
    GrafPtr port = ::qd.thePort;
    if (!port || !state) return;
    port->pnLoc = state->pnLoc;
    port->pnSize = state->pnSize;
    port->pnMode = state->pnMode;
    // Going through PenPat also clears pnPixPat.
    PenPat(&state->pnPat);
}

void MoveTo(int16_t h, int16_t v)
{
    if (::qd.thePort) ::qd.thePort->pnLoc = {v, h};
}

void Move(int16_t dh, int16_t dv)
{
    GrafPtr port = ::qd.thePort;
    // The sum is computed in 32 bits and passed through Clamp16.
    if (port) MoveTo(Clamp16(int32_t(port->pnLoc.h) + dh), Clamp16(int32_t(port->pnLoc.v) + dv));
}

void LineTo(int16_t h, int16_t v)
{
    GrafPtr port = ::qd.thePort;
    if (!port) return;
    const Point from = port->pnLoc, to{v, h};
    // The segment is recorded for any polygon being built, even when a hidden pen draws nothing.
    RecordPolygonLine(port, from, to);
    Draw(Verb::Frame, nullptr, nullptr, [&](SpanSink &sink, const IRect &clip, GrafPtr p) {
        LineSpans(from, to, p->pnSize.h, p->pnSize.v, clip, sink);
    });
    // The pen moves whether or not anything was drawn.
    port->pnLoc = to;
}

void Line(int16_t dh, int16_t dv)
{
    GrafPtr port = ::qd.thePort;
    if (port) LineTo(Clamp16(int32_t(port->pnLoc.h) + dh), Clamp16(int32_t(port->pnLoc.v) + dv));
}

// Each verb routine below only selects the Verb and, for fills, the pattern or pixel pattern.
void FrameRect(const Rect *r) { RectVerb(Verb::Frame, r); }
void PaintRect(const Rect *r) { RectVerb(Verb::Paint, r); }
void EraseRect(const Rect *r) { RectVerb(Verb::Erase, r); }
void InvertRect(const Rect *r) { RectVerb(Verb::Invert, r); }
void FillRect(const Rect *r, const Pattern *pat) { RectVerb(Verb::Fill, r, pat); }
void FillCRect(const Rect *r, PixPatHandle pp) { RectVerb(Verb::Fill, r, nullptr, pp); }

void FrameOval(const Rect *r) { OvalVerb(Verb::Frame, r); }
void PaintOval(const Rect *r) { OvalVerb(Verb::Paint, r); }
void EraseOval(const Rect *r) { OvalVerb(Verb::Erase, r); }
void InvertOval(const Rect *r) { OvalVerb(Verb::Invert, r); }
void FillOval(const Rect *r, const Pattern *pat) { OvalVerb(Verb::Fill, r, pat); }
void FillCOval(const Rect *r, PixPatHandle pp) { OvalVerb(Verb::Fill, r, nullptr, pp); }

void FrameRoundRect(const Rect *r, int16_t ow, int16_t oh) { RoundRectVerb(Verb::Frame, r, ow, oh); }
void PaintRoundRect(const Rect *r, int16_t ow, int16_t oh) { RoundRectVerb(Verb::Paint, r, ow, oh); }
void EraseRoundRect(const Rect *r, int16_t ow, int16_t oh) { RoundRectVerb(Verb::Erase, r, ow, oh); }
void InvertRoundRect(const Rect *r, int16_t ow, int16_t oh) { RoundRectVerb(Verb::Invert, r, ow, oh); }
void FillRoundRect(const Rect *r, int16_t ow, int16_t oh, const Pattern *pat)
{
    RoundRectVerb(Verb::Fill, r, ow, oh, pat);
}
void FillCRoundRect(const Rect *r, int16_t ow, int16_t oh, PixPatHandle pp)
{
    RoundRectVerb(Verb::Fill, r, ow, oh, nullptr, pp);
}

void FrameArc(const Rect *r, int16_t start, int16_t arc) { ArcVerb(Verb::Frame, r, start, arc); }
void PaintArc(const Rect *r, int16_t start, int16_t arc) { ArcVerb(Verb::Paint, r, start, arc); }
void EraseArc(const Rect *r, int16_t start, int16_t arc) { ArcVerb(Verb::Erase, r, start, arc); }
void InvertArc(const Rect *r, int16_t start, int16_t arc) { ArcVerb(Verb::Invert, r, start, arc); }
void FillArc(const Rect *r, int16_t start, int16_t arc, const Pattern *pat) { ArcVerb(Verb::Fill, r, start, arc, pat); }
void FillCArc(const Rect *r, int16_t start, int16_t arc, PixPatHandle pp)
{
    ArcVerb(Verb::Fill, r, start, arc, nullptr, pp);
}

void FrameRgn(RgnHandle rgn) { RgnVerb(Verb::Frame, rgn); }
void PaintRgn(RgnHandle rgn) { RgnVerb(Verb::Paint, rgn); }
void EraseRgn(RgnHandle rgn) { RgnVerb(Verb::Erase, rgn); }
void InvertRgn(RgnHandle rgn) { RgnVerb(Verb::Invert, rgn); }
void FillRgn(RgnHandle rgn, const Pattern *pat) { RgnVerb(Verb::Fill, rgn, pat); }
void FillCRgn(RgnHandle rgn, PixPatHandle pp) { RgnVerb(Verb::Fill, rgn, nullptr, pp); }

void FramePoly(PolyHandle poly) { PolyVerb(Verb::Frame, poly); }
void PaintPoly(PolyHandle poly) { PolyVerb(Verb::Paint, poly); }
void ErasePoly(PolyHandle poly) { PolyVerb(Verb::Erase, poly); }
void InvertPoly(PolyHandle poly) { PolyVerb(Verb::Invert, poly); }
void FillPoly(PolyHandle poly, const Pattern *pat) { PolyVerb(Verb::Fill, poly, pat); }
void FillCPoly(PolyHandle poly, PixPatHandle pp) { PolyVerb(Verb::Fill, poly, nullptr, pp); }

}  // extern "C"
