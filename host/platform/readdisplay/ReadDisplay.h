// Reading the screen's pixels: a rectangle of the root window as a 32-bit
// image whose every pixel holds red in its low byte, green in the next and
// blue in the third, whatever the server's visual. The capture module
// calls these two routines; any server that Xlib opens serves.
#pragma once

#include <X11/Xlib.h>

extern "C" {

// True on any open display (the pixels come through the core protocol,
// and MIT-SHM where the server offers it). The bases are set to 0.
Bool XReadDisplayQueryExtension(Display *display, int *eventBase, int *errorBase);

// The rectangle (x, y, width, height) of the root window `d` belongs to:
// a ZPixmap image of 32 bits a pixel, rows contiguous (bytes_per_line =
// width x 4), byte order LSBFirst, depth 24, to be freed with
// XDestroyImage. Null when the rectangle is empty or not inside the root
// (nothing is then sent to the server) or memory runs out. The data may
// lie in a shared memory segment that XDestroyImage releases: free it only
// through XDestroyImage. `hints` are accepted and ignored; *hintsReturn,
// when given, is set to 0.
XImage *XReadDisplay(Display *display, Drawable d, int x, int y, unsigned int width, unsigned int height,
                     unsigned long hints, unsigned long *hintsReturn);

}  // extern "C"
