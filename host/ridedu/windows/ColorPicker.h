// The colour picker: a dialog from the system file (dialog -3996) with the
// prompt, red, green and blue as whole numbers from 0 to 255 in edit items
// 3, 4 and 5, and a swatch of the new colour above the original one.
// Components are 16-bit: a field's value v stands for v * 257, and the
// fields start at the nearest value of the colour given.
//
// Headless runs: the event source's colour answer (the script's
// `color R,G,B`) answers the picker that is open when it arrives, or the
// next one; the script may also type into the fields and click OK (`ok`)
// or Cancel (`cancel`). A field that does not hold a number from 0 to 255
// when OK is clicked brings up an alert and the picker stays open.
#pragma once

#include "protocol/Types.h"
#include "ridedu/quickdraw/QuickDraw.h"

enum : int16_t {
    kColorPickerDialogID = -3996,
    kColorPickerRedItem = 3,
    kColorPickerGreenItem = 4,
    kColorPickerBlueItem = 5,
    kColorPickerPromptItem = 6,
    kColorPickerSwatchItem = 10,
};

extern "C" {

// where: the dialog's top-left, global; (0, 0) or a negative coordinate
// centres it on the screen. True when the person clicked OK (outColor is
// then the colour chosen); false for Cancel, with outColor = inColor.
Boolean GetColor(Point where, ConstStr255Param prompt, const RGBColor *inColor, RGBColor *outColor);

}  // extern "C"
