// Polar's dialog: the two mode buttons and the live preview.
#include "PolarSettings.h"
#include "PolarState.h"
#include "protocol/Results.h"
#include "ridedu/windows/Dialogs.h"
#include "ridedu/quickdraw/QuickDraw.h"
#include "ridedu/windows/Windows.h"
#include "utils/DialogUtilities.h"
#include "utils/Proxies.h"

namespace {

// Button item numbers run in mode order, so mode 0 checks kPolarToPolarButton (4) and mode 1
// checks kPolarToRectangularButton (5).
void ShowMode(PolarState &s, DialogPtr dialog)
{
    distort::SetRadioGroup(dialog, kPolarToPolarButton, kPolarToRectangularButton,
                           int16_t(kPolarToPolarButton + s.mode));
}

}  // namespace

// Previews on the dialog's own area, recomputing on each mode change, and stores the mode into the
// settings record only when OK ends the loop.
bool ReallyDoParameters(PolarState &s)
{
    FilterRecord *r = s.common.record;
    InitCursor();
    Handle dlog = nullptr;
    DialogPtr dialog = distort::OpenFilterDialog(r, kPolarDialogID, &s, &dlog);
    if (!dialog) {
        distort::PreviewCancelled(s.common);
        return false;
    }

    // The preview area is the dialog's; compute it before showing.
    s.common.width = RectWidth(r->dstRect);
    s.common.height = RectHeight(r->dstRect);
    s.mode = PolarSettingsMode(*reinterpret_cast<PolarSettings *>(*r->parameterHandle));
    // The angle tables must match the preview width before the pairs are computed from them.
    doSetup(s);
    doFilterRect(s);
    SetUpDialogForProxies(dialog, r);
    MakeOutputProxy(dialog, kPolarPreview);
    SetOutlineOKHook(dialog, kPolarOutline);
    ShowMode(s, dialog);
    ShowWindow(dialog);

    int16_t hit = 0;
    do {
        MoveableModalDialog(dialog, r->eventProc, nullptr, &hit);
        if (hit == kPolarToPolarButton || hit == kPolarToRectangularButton) {
            // Subtracting the first button maps the two buttons to 0 and 1, the PolarMode values.
            const int16_t mode = int16_t(hit - kPolarToPolarButton);
            // Clicking the already chosen button redoes nothing.
            if (mode != s.mode) {
                s.mode = mode;
                ShowMode(s, dialog);
                doFilterRect(s);
                InvalItem(dialog, kPolarPreview);
            }
        }
    } while (hit != kPolarOK && hit != kPolarCancel);

    // Closed before the result is decided, so Cancel and OK both release the dialog.
    distort::CloseFilterDialog(dialog, dlog);

    if (hit == kPolarCancel) {
        distort::PreviewCancelled(s.common);
        return false;
    }
    reinterpret_cast<PolarSettings *>(*r->parameterHandle)->mode = s.mode;
    distort::PreviewAccepted(s.common);
    return true;
}
