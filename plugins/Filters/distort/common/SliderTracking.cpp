// Following the mouse in a slider item.
#include "SliderTracking.h"

#include "ridedu/events/Events.h"
#include "ridedu/quickdraw/QuickDraw.h"

namespace distort {

void TrackSlider(DialogPtr dialog, const Rect &slider, int16_t field, const std::function<int16_t(int32_t)> &valueAt,
                 const std::function<void(int16_t)> &moved)
{
    SetPort(dialog);  // GetMouse answers in the current port's coordinates
    SelectDialogItemText(dialog, field, 0, 0);
    Point mouse;
    GetMouse(&mouse);
    int16_t lastH = int16_t(mouse.h - 1);
    while (StillDown()) {
        GetMouse(&mouse);
        if (mouse.h == lastH) continue;
        lastH = mouse.h;
        moved(valueAt(mouse.h - slider.left - 74));
        SetPort(dialog);
    }
}

}  // namespace distort
