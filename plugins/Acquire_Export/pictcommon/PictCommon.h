// What the picture acquire modules share: their dialog conventions, the
// about box and the colour planes of a 32-bit world.
#pragma once

#include <cstdint>

#include "protocol/AcquireExport.h"
#include "ridedu/files/StandardFile.h"
#include "ridedu/quickdraw/QuickDraw.h"
#include "ridedu/windows/Dialogs.h"

namespace pictc {

constexpr int16_t kAboutDialog = 16000;
constexpr int16_t kItemOK = 1, kItemCancel = 2, kItemOutline = 3;

// The keyboard filter of the modules' dialogs: Return and Enter are OK,
// Escape and Command-period Cancel, each with the button flashed; typed
// characters other than digits and editing keys are refused with a beep
// unless Command is held.
Boolean DialogFilter(DialogPtr dialog, EventRecord *event, int16_t *item);

// Opens dialog `id` centred, with the OK outline in item 3; null when the
// dialog cannot be made.
DialogPtr OpenDialog(int16_t id, const AcquireRecord *record);
// The next item hit, through the filter; events for other windows go to
// the host's eventProc.
int16_t NextItem(DialogPtr dialog, const AcquireRecord *record);

// The about box, dismissed by OK, Return or Enter.
void ShowAboutBox();

// Asks for a file (of type PICT when pictOnly); false when cancelled.
bool ChooseFile(bool pictOnly, StandardFileReply &reply);

// The dialog item's handle and box.
Handle ItemHandle(DialogPtr dialog, int16_t item, Rect *box = nullptr);
void EnableButton(DialogPtr dialog, int16_t item, bool on);

// The width and height of a picture's frame (bytes 2 to 9, big-endian);
// false when the picture is shorter than its 10-byte header.
bool PictureSize(Handle picture, int32_t &width, int32_t &height);

// Red, green and blue planes (each width x rows bytes, one after the
// other) from rows [top, top + rows) of a 32-bit world; the planes are
// exchanged when the map holds its components reversed.
void WorldPlanes(GWorldPtr world, int32_t top, int32_t rows, int32_t width, uint8_t *planes);
// Grey (3R + 6G + B) / 10 of the same rows.
void WorldGrey(GWorldPtr world, int32_t top, int32_t rows, int32_t width, uint8_t *grey);

}  // namespace pictc
