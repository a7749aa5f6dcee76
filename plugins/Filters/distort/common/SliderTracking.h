// Following the mouse in a distortion dialog's slider item.
#pragma once

#include <functional>

#include "ridedu/windows/Dialogs.h"

namespace distort {

// While the button stays down in the slider item: each time the mouse's
// horizontal position changes, valueAt(d) gives the value for d pixels right
// of the slider's centre (left + 74) and moved(value) shows it (thumb,
// diagram, number field). The field's text is deselected meanwhile; the
// caller refreshes the preview and reselects the field on return.
void TrackSlider(DialogPtr dialog, const Rect &slider, int16_t field, const std::function<int16_t(int32_t)> &valueAt,
                 const std::function<void(int16_t)> &moved);

}  // namespace distort
