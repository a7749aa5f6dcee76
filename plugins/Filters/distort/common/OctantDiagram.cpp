// The radial diagrams of the distortion dialogs.
#include "OctantDiagram.h"

#include "DistortCommon.h"
#include "ridedu/os/FixMath.h"

namespace distort {

// The item rectangle is in dialog coordinates, and the local copy has the same size at the origin
// for the offscreen bitmap. If creation fails, open stays false and CloseDiagram skips the
// destroy.
bool OpenDiagram(Diagram &d, const Rect &item)
{
    d.rect = item;
    d.local = item;
    OffsetRect(&d.local, int16_t(-item.left), int16_t(-item.top));
    d.open = CreateOffscreenBitMap(&d.port, &d.local) != 0;
    return d.open;
}

void CloseDiagram(Diagram &d)
{
    if (d.open) DestroyOffscreenBitMap(&d.port);
    d.open = false;
}

// Call BeginDiagram, then draw, then EndDiagram. EndDiagram restores the saved port and copies the
// drawing into the dialog.
void BeginDiagram(Diagram &d, GrafPtr *saved)
{
    GetPort(saved);
    SetPort(&d.port);
    EraseRect(&d.local);
}

void EndDiagram(Diagram &d, GrafPtr saved, DialogPtr dialog)
{
    SetPort(saved);
    CopyBits(&d.port.portBits, &reinterpret_cast<GrafPtr>(dialog)->portBits, &d.local, &d.rect, srcCopy, nullptr);
}

void FrameDiagram(const Diagram &d)
{
    Rect frame = d.rect;
    // The frame lies one pixel outside the item, so it does not cover the copied image.
    InsetRect(&frame, -1, -1);
    FrameRect(&frame);
}

Point OctantPoint(int32_t n, int32_t i, const Fixed factor[kDiagramEntries])
{
    int32_t r = InlineHypot(n, i);
    // The factor table is indexed by radius, and larger radii use its last entry.
    if (r >= kDiagramEntries) r = kDiagramEntries - 1;
    const Fixed t = factor[r];
    Point p;
    // The Fixed product is rounded to whole pixels by adding 0x8000 and shifting right by 16, then
    // moved to the centre.
    p.h = int16_t(((FixMulInline(n << 16, t) + 0x8000) >> 16) + kDiagramCentre);
    p.v = int16_t(((FixMulInline(i << 16, t) + 0x8000) >> 16) + kDiagramCentre);
    return p;
}

void DrawOctantCurves(const Fixed factor[kDiagramEntries])
{
    // Seven rings, at n = -8, -16 and so on down to -56.
    for (int32_t n = -8; n >= -56; n -= 8) {
        // The octant where |i| <= |n| on the left side, then its seven mirror
        // images: swapping the axes and changing their signs.
        for (int octant = 0; octant < 8; ++octant) {
            bool first = true;
            // Points along one ring's octant are taken every 2 pixels, from the diagonal (i = n)
            // to the axis (i = 0).
            for (int32_t i = n; i <= 0; i += 2) {
                Point p = OctantPoint(n, i, factor);
                int32_t h = p.h - kDiagramCentre, v = p.v - kDiagramCentre;
                if (octant & 1) v = -v;
                if (octant & 2) h = -h;
                if (octant & 4) {
                    int32_t t = h;
                    h = v;
                    v = t;
                }
                h += kDiagramCentre;
                v += kDiagramCentre;
                if (first)
                    MoveTo(int16_t(h), int16_t(v));
                else
                    LineTo(int16_t(h), int16_t(v));
                first = false;
            }
        }
    }
}

void DrawScaledLines(const Fixed factor[kDiagramEntries], bool vertical)
{
    // Fifteen lines, at offsets -56..56 in steps of 8, each scaled by the factor for its distance
    // and drawn across 0..127.
    for (int32_t n = -56; n <= 56; n += 8) {
        const int32_t a = n < 0 ? -n : n;
        const int16_t at = int16_t(((FixMulInline(n << 16, factor[a]) + 0x8000) >> 16) + kDiagramCentre);
        if (vertical) {
            MoveTo(at, 0);
            LineTo(at, 127);
        } else {
            MoveTo(0, at);
            LineTo(127, at);
        }
    }
}

}  // namespace distort
