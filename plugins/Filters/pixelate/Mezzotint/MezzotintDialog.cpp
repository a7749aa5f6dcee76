// Mezzotint's dialog: the pop-up menu of pattern types and a full-size
// preview of the middle of the selection.
#include "MezzotintState.h"
#include "MezzotintTables.h"
#include "protocol/Results.h"
#include "ridedu/windows/Dialogs.h"
#include "ridedu/memory/Memory.h"
#include "ridedu/quickdraw/QuickDraw.h"
#include "ridedu/resources/Resources.h"
#include "ridedu/windows/Windows.h"
#include "utils/DialogUtilities.h"
#include "utils/Proxies.h"

namespace {

// Zero-height source and destination rectangles and an equally empty mask leave the host nothing
// to process after the dialog ends.
void EmptyRectangles(FilterRecord *r)
{
    r->srcRect.bottom = r->srcRect.top;
    r->dstRect.bottom = r->dstRect.top;
    r->maskArea = r->srcRect;
}

}  // namespace

// This returns true only on OK. On Cancel or a failed preview it empties the rectangles and
// returns false, setting resultCancelled itself only for Cancel, because a failed DoFilterRect has
// already set its own code.
bool ReallyDoParameters(MezzotintGlobals &g)
{
    FilterRecord *r = g.record;
    InitCursor();
    Handle dlog = GetResource(FourCC("DLOG"), kMezzotintDialogID);
    DialogPtr dialog = nullptr;
    if (dlog) {
        HNoPurge(dlog);
        CenterDialog(dlog);
        SetUpMoveableModal(dlog, r->hostSignature);
        // Passing -1 as the behind-window opens the dialog in front of all other windows.
        dialog = GetNewDialog(kMezzotintDialogID, nullptr, reinterpret_cast<WindowPtr>(-1));
    }
    if (!dialog) {
        if (dlog) HPurge(dlog);
        EmptyRectangles(r);
        g.resultCode = resultCancelled;
        return false;
    }
    SetUpDialogForProxies(dialog, r);
    MakeOutputProxy(dialog, kMezzotintPreview);
    SetOutlineOKHook(dialog, kMezzotintOutline);
    SetPopUpMenuValue(dialog, kMezzotintTypeMenu, g.patternType);
    ShowWindow(dialog);

    int16_t hit = 0;
    bool failed = false;
    do {
        MoveableModalDialog(dialog, r->eventProc, nullptr, &hit);
        if (hit == kMezzotintTypeMenu) {
            const int16_t type = GetPopUpMenuValue(dialog, kMezzotintTypeMenu);
            // The preview is refiltered and redrawn only when the type actually changes. Its
            // smoothing and kind are updated first, so EnsureBump rebuilds the noise it needs.
            if (type != g.patternType) {
                g.patternType = uint8_t(type);
                const mezzotint::Pattern p = mezzotint::PatternFor(type);
                g.smoothing = p.smoothing;
                g.kind = p.kind;
                failed = !DoFilterRect(g);
                InvalItem(dialog, kMezzotintPreview);
            }
        }
    } while (!failed && hit != kMezzotintOK && hit != kMezzotintCancel);
    DisposeDialog(dialog);
    // dlog was made unpurgeable while the dialog was open and becomes purgeable again once the
    // dialog is disposed.
    HPurge(dlog);

    if (failed || hit == kMezzotintCancel) {
        EmptyRectangles(r);
        if (!failed) g.resultCode = resultCancelled;
        return false;
    }
    return true;
}
