/*
 * Centres dialog and alert templates on the main screen before they are built. Then shows the
 * about box and caution alerts from those templates, and can frame a dialog's first item.
 */
#include "FormatDialogs.h"

#include "protocol/Endian.h"
#include "ridedu/memory/Memory.h"
#include "ridedu/quickdraw/QuickDraw.h"
#include "ridedu/resources/Resources.h"

namespace fmtcommon {

Rect CenteredBounds(const Rect &bounds, const Rect &screen)
{
    const int32_t w = RectWidth(bounds), h = RectHeight(bounds);
    // On a 640 x 480 screen, a 340 x 120 box goes to left 150 and top 120. A box 470 pixels high
    // would get top 3 and is pushed down to 20.
    const int32_t left = screen.left + (RectWidth(screen) - w) / 2;
    int32_t top = screen.top + (RectHeight(screen) - h) / 3;
    if (top < screen.top + 20) top = screen.top + 20;
    return Rect{int16_t(top), int16_t(left), int16_t(top + h), int16_t(left + w)};
}

void CenterDialog(Handle dialogTemplate)
{
    if (!dialogTemplate || !*dialogTemplate || GetHandleSize(dialogTemplate) < Size(sizeof(be_Rect))) return;
    auto *b = reinterpret_cast<be_Rect *>(*dialogTemplate);
    // The centred bounds are written back into the template's own memory, in place of the ones
    // read from it.
    Rect r = CenteredBounds(Rect{b->top, b->left, b->bottom, b->right}, qd.screenBits.bounds);
    b->top = r.top;
    b->left = r.left;
    b->bottom = r.bottom;
    b->right = r.right;
}

void OutlineOK(DialogPtr dialog)
{
    int16_t type = 0;
    Handle item = nullptr;
    Rect box{};
    GetDialogItem(dialog, 1, &type, &item, &box);
    GrafPtr saved = nullptr;
    // The current port is saved and restored around the drawing in the dialog's port.
    GetPort(&saved);
    SetPort(dialog);
    PenSize(3, 3);
    InsetRect(&box, -4, -4);
    FrameRoundRect(&box, 16, 16);
    PenNormal();
    SetPort(saved);
}

void DoAbout()
{
    CenterDialog(GetResource(FourCC("DLOG"), kAboutDialogID));
    // A window pointer of -1 places the dialog in front of all windows.
    DialogPtr dialog = GetNewDialog(kAboutDialogID, nullptr, reinterpret_cast<WindowPtr>(-1));
    if (!dialog) return;
    SetDialogDefaultItem(dialog, 1);  // outlined by the Dialog Manager whenever it draws
    ShowWindow(dialog);
    int16_t item = 0;
    do {
        ModalDialog(nullptr, &item);
    } while (item != 1);
    DisposeDialog(dialog);
}

int16_t ShowAlert(int16_t alertID)
{
    CenterDialog(GetResource(FourCC("ALRT"), alertID));
    return CautionAlert(alertID, nullptr);
}

}  // namespace fmtcommon
