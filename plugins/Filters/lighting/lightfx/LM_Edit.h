// Editing lights on the work area: where a light's figure and handles
// lie, which part a point hits, and the arithmetic of moving a light and
// dragging its handles. Pure: the dialog (LM_Dialog.cpp) draws and tracks.
#pragma once

#include <cstdint>

#include "LM_Model.h"
#include "protocol/Types.h"

// Parts of a light: the centre handle and the grab handles.
enum : int {
    kLM_PartNone = 0,
    kLM_PartCenter = 1,
    // Omni: left, top, right, bottom of the circle. Spot: centre - handleA,
    // centre - handleB, centre + handleA, centre + handleB. Directional:
    // its one handle, at centre + handleA, is part 4.
    kLM_PartFirstGrab = 2,
    kLM_PartLastGrab = 5,
};

// The light's screen position: origin + center (dialog pixels).
Point LM_LightPosition(const LM_light_UI &l);
// The 7 x 7 centre handle and a 5 x 5 grab handle around a point.
Rect LM_CenterHandleRect(Point p);
Rect LM_GrabHandleRect(Point p);
// Where grab handle `part` (2..5) of the light lies; false when the light
// has no such handle.
bool LM_GrabHandlePoint(const LM_light_UI &l, int part, Point *out);
// The part of the light under p: grab handles only when `current`.
int LM_HitTestLight(const LM_light_UI &l, Point p, bool current);
// The work rectangle: the work area inset by 1 pixel.
Rect LM_WorkRect(const Rect &workArea);
// p held inside r (right and bottom exclusive).
Point LM_ClampToRect(Point p, const Rect &r);

// The modifiers a handle drag reads at every step.
struct LM_DragKeys {
    bool shift = false;    // keep the handle's direction
    bool command = false;  // keep its length (Shift wins)
};

// One step of a grab handle drag of `part` to the clamped mouse m, from
// the handles the drag began with. Single precision; scaled components
// truncated toward zero, the perpendicular handle rounded half away from
// zero. A step that would divide by a zero length leaves what it cannot
// compute as it is.
void LM_SetNewHandlePosition(LM_light_UI &l, int part, Point m, LM_vectori2 startA, LM_vectori2 startB,
                             LM_DragKeys keys);
// The centre at mouse m.
void LM_SetNewPosition(LM_light_UI &l, Point m);

// Turns a light on or off: a light that is off keeps no caches (the
// preview allocates them again when it is turned on).
void LM_SetLightOn(LM_light_UI &l, bool on);
