// Tiles' dialog: the number of tiles, the largest offset and the ground.
// No preview: it runs in the parameters step.
#include "TilesSettings.h"
#include "TilesState.h"
#include "protocol/Results.h"
#include "ridedu/memory/Memory.h"
#include "ridedu/quickdraw/QuickDraw.h"
#include "ridedu/resources/Resources.h"
#include "ridedu/windows/Dialogs.h"
#include "ridedu/windows/Windows.h"
#include "utils/DialogUtilities.h"

namespace {

void ShowGround(DialogPtr dialog, int16_t ground)
{
    for (int16_t i = kTilesFirstGround; i <= kTilesLastGround; ++i) SetCheckBoxState(dialog, i, i == ground);
}

}  // namespace

bool ReallyDoParameters(TilesState &s)
{
    FilterRecord *r = s.record;
    InitCursor();
    Handle dlog = GetResource(FourCC("DLOG"), kTilesDialogID);
    DialogPtr dialog = nullptr;
    if (dlog) {
        HNoPurge(dlog);
        CenterDialog(dlog);
        SetUpMoveableModal(dlog, r->hostSignature);
        dialog = GetNewDialog(kTilesDialogID, nullptr, reinterpret_cast<WindowPtr>(-1));
    }
    if (!dialog) {
        if (dlog) HPurge(dlog);
        s.resultCode = resultNoMemory;
        return false;
    }
    SetOutlineOKHook(dialog, kTilesOutline);
    const TilesValues v = TilesSettingsValues(*reinterpret_cast<TilesSettings *>(*r->parameterHandle));
    StuffNumber(dialog, kTilesNumberField, v.numberOfTiles);
    StuffNumber(dialog, kTilesOffsetField, v.maxOffset);
    SelectTextItem(dialog, kTilesNumberField);
    ShowWindow(dialog);

    int16_t ground = v.ground;
    int32_t number = v.numberOfTiles, offset = v.maxOffset;
    int16_t hit = 0;
    do {
        ShowGround(dialog, ground);
        MoveableModalDialog(dialog, r->eventProc, nullptr, &hit);
        if (hit >= kTilesFirstGround && hit <= kTilesLastGround) ground = hit;
        // Either number out of range keeps the dialog open (FetchNumber has
        // told the user).
        if (hit == kTilesOK && (!FetchNumber(dialog, kTilesNumberField, kTilesNumberMin, kTilesNumberMax, &number) ||
                                !FetchNumber(dialog, kTilesOffsetField, kTilesOffsetMin, kTilesOffsetMax, &offset)))
            hit = 0;
    } while (hit != kTilesOK && hit != kTilesCancel);
    DisposeDialog(dialog);
    HPurge(dlog);

    if (hit == kTilesCancel) {
        s.resultCode = resultCancelled;
        return false;
    }
    // Dereferenced again: the handle may have moved while the dialog was up.
    TilesSettings &settings = *reinterpret_cast<TilesSettings *>(*r->parameterHandle);
    settings.numberOfTiles = int16_t(number);
    settings.maxOffset = int16_t(offset);
    settings.ground = ground;
    return true;
}
