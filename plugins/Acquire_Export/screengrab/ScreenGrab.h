// screengrab's parts: the capture (a window over the whole screen on which
// the user drags out, moves and confirms a rectangle, then the screen's
// pixels under it), and its Motif boxes. Include without the Toolbox
// headers (X and the Toolbox both declare Boolean and Cursor).
#pragma once

#include <X11/Xlib.h>

#include <string>

namespace screengrab {

// The display a person sees: the one $PLUGHOST_DISPLAY names, else
// $DISPLAY, when it is the host's display; null otherwise (a run's private
// server has nobody in front of it) or when none opens.
Display *PersonsDisplay();

// The rectangle a capture ended with, in root coordinates.
struct Rectangle {
    int x = 0, y = 0, width = 0, height = 0;
};

enum class Outcome { captured, cancelled, failed };

// Runs the capture window on `display` until it is confirmed, cancelled or
// closed. On a confirm, *image holds the screen's pixels under the
// rectangle clipped to the screen (32 bits a pixel, red in the low byte),
// null when nothing of it lies on the screen; *rect the rectangle before
// clipping. `failed` after an error box.
Outcome RunCapture(Display *display, XImage **image, Rectangle *rect);

// The part of `r` on a screen of w x h (empty: width or height 0).
Rectangle ClipToScreen(Rectangle r, int w, int h);

// The about box: the module and its three buttons; its own loop until OK
// or the window manager's close.
void ShowAbout();

// The error box "Error Dialog" with `message`; its own loop until a press,
// OK or the window manager's close.
void DoErrorBox(const std::string &message);

}  // namespace screengrab
