// Host-side controls of QuickDraw: pixels for ports, the screen's size,
// objects made from the byte layouts of classic resources, the cursor state
// for a display backend, reading pixels back, and the pixel display routine
// the host puts in parameter records. Not for modules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "protocol/HostProcs.h"
#include "ridedu/quickdraw/QuickDraw.h"

namespace ridedu::qd {

// The main screen's rectangle in global coordinates (qd.screenBits.bounds
// and the main device's gdRect). 1024 x 768 until changed. The screen's
// pixels belong to the window layer; qd.screenBits has no pixels.
void SetScreenBounds(const Rect &bounds);

// Gives an open port pixels of its own: depth 1, 2, 4, 8 or 32, cleared to
// white, bounds = portRect = visRgn = `bounds`. An indexed map uses a copy
// of `table` (null: the standard colours of its depth). Frees pixels the
// port owned before. paramErr for a bad depth or size (rows wider than
// 0x3FFE bytes), resultNoMemory (-108) when memory runs out (the port is
// then unchanged).
OSErr NewPortPixels(GrafPtr port, int16_t depth, const Rect &bounds, CTabHandle table);
// Points an open port at pixels it does not own (a window on a screen
// buffer: map.bounds placed so that the window's content is where it
// shows). `map` must describe 1, 2, 4, 8 or 32 bits; portRect and visRgn
// become *portRect, or map.bounds when it is null.
void UsePortPixels(GrafPtr port, const PixMap &map, const Rect *portRect = nullptr);
// Frees what NewPortPixels gave the port; the port then has no pixels.
void FreePortPixels(GrafPtr port);

// The host's port, standing for the editor's window: open, without pixels
// (what is drawn into it goes nowhere), never closed. The host makes it
// current around a module call when no port is, so that a module that
// records polygons or regions without a window of its own has a port.
GrafPtr HostPort();

// Colour tables: depth 1 (white, black), 2, 4 (grey ramps) or 8 (the
// standard 256 colours: the 6x6x6 cube, ramps of red, green, blue and grey,
// black last). Null when memory runs out or the depth is not one of these.
CTabHandle NewStandardColorTable(int16_t depth);

// Objects from the byte layouts of classic resources (big-endian). Each
// checks every length and offset and returns false / null on bad data.
// 'CURS': 68 bytes (data, mask, hot spot v, h).
bool CursorFromBytes(const uint8_t *bytes, size_t size, Cursor *out);
// 'clut': seed, flags, size, entries of value and RGB.
CTabHandle ColorTableFromBytes(const uint8_t *bytes, size_t size);
// 'cicn': pixel map, mask and bit map headers, icon data handle slot, mask
// bits, bitmap bits, colour table, pixels. Indexed pixel maps of 1, 2, 4 or
// 8 bits.
CIconHandle CIconFromBytes(const uint8_t *bytes, size_t size);
// 'ppat': the PixPat record with offsets to its pixel map, pixel data and
// the map's colour table. Sizes must be powers of two up to 128.
PixPatHandle PixPatFromBytes(const uint8_t *bytes, size_t size);

// Draws a square 1-bit icon (16 or 32 pixels a side, rows of size/8 bytes,
// leftmost pixel in bit 7) scaled into r in the current port: where the
// mask is set, set icon bits in the foreground colour and clear ones in the
// background colour. A null mask draws every pixel.
void PlotMonoIcon(const Rect &r, const uint8_t *bits, const uint8_t *mask, int size);

// The cursor as SetCursor/InitCursor left it, the hide level (0 shown,
// negative hidden) and whether ObscureCursor hid it until the mouse moves.
const Cursor &CurrentCursor();
int CursorLevel();
bool CursorObscured();
// The mouse moved: an obscured cursor shows again.
void RevealCursor();
// Grows by one on every change of cursor or visibility, for a display
// backend to know when to redraw the pointer.
uint32_t CursorChangeCount();

// Pixels of rectangle r (local coordinates) of a port or a map, as rows of
// R, G, B bytes. False when r is empty or not inside the map's bounds.
bool ReadPortRGB(GrafPtr port, const Rect &r, std::vector<uint8_t> &rgb);
bool ReadBitMapRGB(const BitMap *bits, const Rect &r, std::vector<uint8_t> &rgb);

// The pixel display routine: draws `area` (in the map's own row and column
// numbers) of `source` into the current port with its top-left at
// (dstRow, dstCol) in local coordinates, clipped like any drawing. Modes:
// 1 grey, 2 indexed (colorTable), 3 RGB, 4 CMYK (255 = no ink), 8 duotone
// (drawn as grey), 9 Lab. paramErr for missing or inconsistent arguments or
// another mode.
OSErr DisplayPixelMap(const LGPixelMap *source, const VRect *area, int32_t dstRow, int32_t dstCol,
                      void *platformContext);

// Where the DejaVu fonts are read from: $RIDEDU_FONT_DIR, or
// /usr/share/fonts/truetype/dejavu.
std::string FontDirectory();

}  // namespace ridedu::qd

// The same routine with C linkage, of the PixelDisplayProc type.
extern "C" OSErr RideduDisplayPixelMap(const LGPixelMap *source, const VRect *area, int32_t dstRow,
                                       int32_t dstCol, void *platformContext);
