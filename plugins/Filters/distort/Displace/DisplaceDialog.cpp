// Displace's dialog: the two scales, how the map covers the target and
// what happens at the edges. No preview: the map is chosen at start.
#include "DisplaceSettings.h"
#include "DisplaceState.h"
#include "protocol/Results.h"
#include "ridedu/quickdraw/QuickDraw.h"
#include "ridedu/windows/Dialogs.h"
#include "ridedu/windows/Windows.h"
#include "utils/DialogUtilities.h"

// Runs the modal dialog until OK with both scales in range, or Cancel. Only OK writes the settings
// record, so a cancelled dialog leaves the stored values as they were.
bool ReallyDoParameters(DisplaceState &s)
{
    FilterRecord *r = s.common.record;
    InitCursor();
    Handle dlog = nullptr;
    DialogPtr dialog = distort::OpenFilterDialog(r, kDisplaceDialogID, &s, &dlog);
    if (!dialog) {
        s.common.resultCode = resultNoMemory;
        return false;
    }
    SetOutlineOKHook(dialog, kDisplaceOutline);
    // The dialog starts from the values as DisplaceSettingsValues reads them, not from the raw
    // stored fields.
    const DisplaceValues v = DisplaceSettingsValues(*distort::SettingsOf<DisplaceSettings>(r));
    // The modes are kept in the state while the dialog is up, so a radio click changes only these
    // copies until OK.
    s.dialogMapMode = v.mapMode;
    s.dialogEdgeMode = v.edgeMode;
    StuffNumber(dialog, kDisplaceHorizontalField, v.horizontalScale);
    StuffNumber(dialog, kDisplaceVerticalField, v.verticalScale);
    SelectTextItem(dialog, kDisplaceHorizontalField);
    ShowWindow(dialog);

    int32_t horizontal = v.horizontalScale, vertical = v.verticalScale;
    int16_t hit = 0;
    do {
        // The radios are reset from the state on every pass. Each button is the first button plus
        // the mode, which relies on the modes being 0 and 1 in button order: tile (1) is 4 + 1 =
        // 5, and hand on (1) is 12 + 1 = 13.
        distort::SetRadioGroup(dialog, kDisplaceStretchButton, kDisplaceTileButton,
                               int16_t(kDisplaceStretchButton + s.dialogMapMode));
        distort::SetRadioGroup(dialog, kDisplaceWrapButton, kDisplaceHandOnButton,
                               int16_t(kDisplaceWrapButton + s.dialogEdgeMode));
        MoveableModalDialog(dialog, r->eventProc, nullptr, &hit);
        switch (hit) {
        case kDisplaceStretchButton: s.dialogMapMode = kDisplaceStretch; break;
        case kDisplaceTileButton: s.dialogMapMode = kDisplaceTile; break;
        case kDisplaceWrapButton: s.dialogEdgeMode = kDisplaceWrap; break;
        case kDisplaceHandOnButton: s.dialogEdgeMode = kDisplaceHandOn; break;
        case kDisplaceOK:
            // Either number out of range keeps the dialog open (FetchNumber
            // has told the user).
            if (!FetchNumber(dialog, kDisplaceHorizontalField, kDisplaceScaleMin, kDisplaceScaleMax, &horizontal) ||
                !FetchNumber(dialog, kDisplaceVerticalField, kDisplaceScaleMin, kDisplaceScaleMax, &vertical))
                hit = 0;
            break;
        default: break;
        }
    } while (hit != kDisplaceOK && hit != kDisplaceCancel);
    // The dialog is closed before the result is looked at, so OK and Cancel both close it.
    distort::CloseFilterDialog(dialog, dlog);

    if (hit == kDisplaceCancel) {
        s.common.resultCode = resultCancelled;
        return false;
    }
    // Dereferenced again: the handle may have moved while the dialog was up.
    DisplaceSettings &settings = *distort::SettingsOf<DisplaceSettings>(r);
    // The numbers written here are the ones FetchNumber accepted on the final OK.
    settings.mapMode = s.dialogMapMode;
    settings.horizontalScale = horizontal;
    settings.verticalScale = vertical;
    settings.edgeMode = s.dialogEdgeMode;
    return true;
}
