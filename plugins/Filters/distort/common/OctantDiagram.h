// The 128 x 128 diagrams of the radial distortion dialogs: drawn into an
// off-screen image and copied into the dialog's item. A radial diagram shows
// the squares of half-side 8, 16, ... 56 pixels around the centre moved by a
// radius table: the point at offset (n, i) moves to (n, i) x factor[r], r the
// integer hypotenuse of the offset.
#pragma once

#include <cstdint>

#include "protocol/Types.h"
#include "ridedu/windows/Dialogs.h"
#include "ridedu/quickdraw/QuickDraw.h"

namespace distort {

constexpr int32_t kDiagramCentre = 64;
// Radii reached by the squares' corners (56 x sqrt 2 < 80) fit this table.
constexpr int32_t kDiagramEntries = 101;

struct Diagram {
    GrafPort port;
    bool open;
    Rect rect;   // the dialog item
    Rect local;  // the same, moved to the origin
};

// Makes the off-screen image for the item's rectangle; false when memory
// runs out.
bool OpenDiagram(Diagram &d, const Rect &item);
void CloseDiagram(Diagram &d);
// Drawing goes to the erased off-screen image between these two; End copies
// it into the dialog.
void BeginDiagram(Diagram &d, GrafPtr *saved);
void EndDiagram(Diagram &d, GrafPtr saved, DialogPtr dialog);
// Frames the item one pixel outside.
void FrameDiagram(const Diagram &d);

// Where the point at offset (n, i) from the centre is drawn.
Point OctantPoint(int32_t n, int32_t i, const Fixed factor[kDiagramEntries]);
// The seven squares, each drawn as eight mirrored polylines sampled every two
// pixels, in the current port.
void DrawOctantCurves(const Fixed factor[kDiagramEntries]);
// Straight lines 8 pixels apart whose spacing follows the table (offset n at
// n x factor[|n|]): vertical lines when `vertical`, else horizontal ones.
void DrawScaledLines(const Fixed factor[kDiagramEntries], bool vertical);

}  // namespace distort
