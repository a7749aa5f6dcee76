// Graphics made from resources: cursors ('CURS'; the watch is 4 in the
// system file), colour icons ('cicn'), colour patterns ('ppat') and icons
// by id (an icon family's 'ICN#', 'ics#' or 'icl8', a 'cicn' or an 'ICON').
// Resource bytes are big-endian; these calls make native objects of them.
#pragma once

#include "protocol/Types.h"
#include "ridedu/quickdraw/QuickDraw.h"

enum : int16_t {
    iBeamCursor = 1,
    crossCursor = 2,
    plusCursor = 3,
    watchCursor = 4,
};

// PlotIconID alignment and transform values (accepted; icons are drawn
// scaled into the rectangle without a transform).
enum : int16_t { kAlignNone = 0, kTransformNone = 0 };

extern "C" {

// The same handle for the same resource while it stays loaded. Null (with
// ResError) when there is none.
CursHandle GetCursor(int16_t cursorID);
// A new icon; free it with DisposeCIcon.
CIconHandle GetCIcon(int16_t iconID);
// A new pattern; free it with DisposePixPat.
PixPatHandle GetPixPat(int16_t patID);
// The 'ICON' resource (128 bytes), as PlotIcon draws it.
Handle GetIcon(int16_t iconID);
// Draws the icon with this id into theRect of the current port; nothing
// when there is none.
OSErr PlotIconID(const Rect *theRect, int16_t align, int16_t transform, int16_t theResID);

}  // extern "C"
