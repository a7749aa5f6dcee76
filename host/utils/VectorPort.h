// The bitmap vector port: a module strokes paths of Fixed points into an
// off-screen port (CreateOffscreenBitMap) through these routines, the port
// living in memory the module hands out.
//
// Strokes are QuickDraw lines: one pixel wide, in the port's colour, not
// anti-aliased. A point is transformed by the matrix, then rounded to the
// nearest pixel (halves up); a segment is clipped to the clip rectangle
// before it is rounded, so points far outside the bitmap draw nothing and
// overflow nothing.
//
// With RIDEDU_NO_VECTOR_PORT set in the environment ZGMNewBitmapPort makes
// no port, as on a host without the service, so that the plain line
// drawing callers fall back to can be exercised.
#pragma once

#include "protocol/HostProcs.h"

extern "C" {

// A new port drawing into `offscreen`: identity matrix, clipped to the
// bitmap, black, an empty path. Null when the service is off, the port or
// the allocation procedures are missing, or the allocation fails.
ZGMPortPtr ZGMNewBitmapPort(GrafPort *offscreen, const ZGMMemProcs *mem);
void ZGMSetMatrix(ZGMPortPtr port, const Fixed matrix[6]);
// The clip rectangle becomes the whole bitmap.
void ZGMInitClip(ZGMPortPtr port);
void ZGMSetRGBColor(ZGMPortPtr port, Fixed red, Fixed green, Fixed blue);
// Starts a new subpath at (h, v).
void ZGMMoveTo(ZGMPortPtr port, Fixed h, Fixed v);
// A segment from the current point; without one, the same as ZGMMoveTo.
void ZGMLineTo(ZGMPortPtr port, Fixed h, Fixed v);
// Draws the path into the bitmap and empties it. The off-screen port's own
// pen, colour, clip and the current port are left as they were.
void ZGMStroke(ZGMPortPtr port);
// A bitmap port has no screen behind it, so strokes reach the bitmap at
// once whatever this says; the flag is kept (ZGMPortModalUpdate) so that
// callers written for ports with a screen run unchanged.
void ZGMSetPortModalUpdate(ZGMPortPtr port, Boolean on);
Boolean ZGMPortModalUpdate(ZGMPortPtr port);
// Frees the path and the port through the module's procedure. Null is
// allowed.
void ZGMDeletePort(ZGMPortPtr port);

}  // extern "C"
