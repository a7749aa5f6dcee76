// The format modules' dialogs: the about box, alerts, the centring rule of
// their dialog and alert templates, and the outline of the default button.
#pragma once

#include "protocol/Types.h"
#include "ridedu/windows/Dialogs.h"

namespace fmtcommon {

constexpr int16_t kAboutDialogID = 16000;

// Shows dialog 16000 centred on the main screen until ModalDialog answers
// with its OK button.
void DoAbout();
// Centres alert `alertID` and shows it with CautionAlert; the item hit.
int16_t ShowAlert(int16_t alertID);
// Centres a 'DLOG' or 'ALRT' template (its first eight bytes are the
// bounds) on the main screen: centred horizontally, one third of the free
// space above it, at least 20 pixels below the top of the screen.
void CenterDialog(Handle dialogTemplate);
// The bounds CenterDialog gives a rectangle on a screen.
Rect CenteredBounds(const Rect &bounds, const Rect &screen);
// Frames item 1 with a 3-pixel round rectangle (corner 16) 4 pixels
// outside it.
void OutlineOK(DialogPtr dialog);

}  // namespace fmtcommon
