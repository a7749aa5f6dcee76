// The host's control definitions. Not part of the public interface.
#pragma once

#include "ridedu/windows/Controls.h"

namespace ridedu::controls {

// Definition 0: push buttons, check boxes and radio buttons.
intptr_t ButtonDefinition(int16_t varCode, ControlHandle control, int16_t message, intptr_t param);
// Definition 1: scroll bars (vertical when taller than wide).
intptr_t ScrollBarDefinition(int16_t varCode, ControlHandle control, int16_t message, intptr_t param);
// Definition 63: pop-up menus.
intptr_t PopUpDefinition(int16_t varCode, ControlHandle control, int16_t message, intptr_t param);

// Controls draw in the system font at 12 points unless their variation asks
// for the window's font.
void UseControlFont(bool windowFont);
constexpr RGBColor kDimmedColor{0x8888, 0x8888, 0x8888};

}  // namespace ridedu::controls
