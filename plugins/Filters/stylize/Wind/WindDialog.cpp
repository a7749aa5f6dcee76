// Wind's dialog: method, the four check boxes, direction, and a preview
// that is drawn again with fresh streaks whenever the method or the
// direction changes.
#include "WindSettings.h"
#include "WindState.h"
#include "protocol/Results.h"
#include "ridedu/memory/Memory.h"
#include "ridedu/quickdraw/QuickDraw.h"
#include "ridedu/resources/ResourceGraphics.h"
#include "ridedu/resources/Resources.h"
#include "ridedu/windows/Dialogs.h"
#include "ridedu/windows/Windows.h"
#include "utils/DialogUtilities.h"
#include "utils/Proxies.h"

namespace {

// Cursor resource ID that Refilter shows while the preview is redrawn.
constexpr int16_t kWatchCursor = 4;

// The handle is dereferenced on every call, so each use gets the block's current address instead
// of one kept across calls that may move it.
WindSettings &Settings(FilterRecord *r) { return *reinterpret_cast<WindSettings *>(*r->parameterHandle); }

void ShowRadios(DialogPtr dialog, int16_t first, int16_t last, int16_t on)
{
    // Only the item equal to `on` ends up checked; if `on` lies outside first..last, every item in
    // the range is cleared.
    for (int16_t i = first; i <= last; ++i) SetCheckBoxState(dialog, i, i == on);
}

// The preview again, under the watch cursor.
void Refilter(WindState &s, DialogPtr dialog)
{
    if (CursHandle watch = GetCursor(kWatchCursor)) SetCursor(*watch);
    // doFilterRect copies the input rows back before drawing, so the old streaks do not pile up;
    // the seed left by the previous run gives new streaks.
    doFilterRect(s);
    InitCursor();
    InvalItem(dialog, kWindPreview);
}

void Cancelled(WindState &s)
{
    FilterRecord *r = s.record;
    // Zero-height source and destination rectangles mean no rows are requested, and doFilterRect
    // returns early on an empty dstRect.
    r->srcRect.bottom = r->srcRect.top;
    r->dstRect.bottom = r->dstRect.top;
    s.resultCode = resultCancelled;
}

}  // namespace

// DoContinue runs this while inDialog is set. On OK it returns true with the first band of the
// target set up; on Cancel or a missing dialog it returns false.
bool ReallyDoParameters(WindState &s)
{
    FilterRecord *r = s.record;
    InitCursor();
    // The record as it came: the check boxes write into it while the dialog
    // is up, and Cancel puts it back.
    const WindSettings before = Settings(r);
    WindValues v = WindSettingsValues(Settings(r));
    // A stored "all" turns on all three options, in the local values and in the record, so the
    // check boxes agree from the start.
    if (v.all) {
        for (int k = 0; k < 3; ++k) v.options[k] = 1;
        Settings(r).option1 = Settings(r).option2 = Settings(r).option3 = int16_t(1);
    }
    s.method = v.method;
    s.direction = v.direction;
    // Draws the first preview before the dialog is shown.
    doFilterRect(s);

    Handle dlog = GetResource(FourCC("DLOG"), kWindDialogID);
    DialogPtr dialog = nullptr;
    if (dlog) {
        HNoPurge(dlog);
        CenterDialog(dlog);
        SetUpMoveableModal(dlog, r->hostSignature);
        // A window pointer of -1 puts the dialog in front of all other windows.
        dialog = GetNewDialog(kWindDialogID, nullptr, reinterpret_cast<WindowPtr>(-1));
    }
    if (!dialog) {
        if (dlog) HPurge(dlog);
        Cancelled(s);
        return false;
    }
    SetUpDialogForProxies(dialog, r);
    MakeOutputProxy(dialog, kWindPreview);
    SetOutlineOKHook(dialog, kWindOutline);
    // These local values follow the check boxes and are written to the record only on OK.
    int16_t all = v.all, options[3] = {v.options[0], v.options[1], v.options[2]};
    SetCheckBoxState(dialog, kWindAll, all != 0);
    for (int k = 0; k < 3; ++k) SetCheckBoxState(dialog, int16_t(kWindFirstOption + k), options[k] != 0);
    ShowRadios(dialog, kWindFirstMethod, kWindLastMethod, s.method);
    ShowRadios(dialog, kWindFirstDirection, kWindLastDirection, s.direction);
    ShowWindow(dialog);

    int16_t hit = 0;
    do {
        MoveableModalDialog(dialog, r->eventProc, nullptr, &hit);
        if (hit >= kWindFirstMethod && hit <= kWindLastMethod) {
            s.method = hit;
            ShowRadios(dialog, kWindFirstMethod, kWindLastMethod, hit);
            Refilter(s, dialog);
        } else if (hit >= kWindFirstDirection && hit <= kWindLastDirection) {
            s.direction = hit;
            ShowRadios(dialog, kWindFirstDirection, kWindLastDirection, hit);
            Refilter(s, dialog);
        } else if (hit == kWindAll) {
            all = !all;
            SetCheckBoxState(dialog, kWindAll, all != 0);
            for (int k = 0; k < 3; ++k) {
                options[k] = all;
                SetCheckBoxState(dialog, int16_t(kWindFirstOption + k), all != 0);
            }
            Settings(r).option1 = Settings(r).option2 = Settings(r).option3 = all;
        } else if (hit >= kWindFirstOption && hit <= kWindLastOption) {
            int16_t &o = options[hit - kWindFirstOption];
            o = !o;
            SetCheckBoxState(dialog, hit, o != 0);
            if (!o) {
                all = 0;
                // Unchecking any option also unchecks All.
                Settings(r).all = int16_t(0);
                SetCheckBoxState(dialog, kWindAll, false);
            }
        }
        // Checked after every hit, so checking the last remaining option by hand also checks All.
        // For example, options 1,1,0 plus a hit on the third give 1,1,1 and all = 1.
        if (options[0] && options[1] && options[2]) {
            all = 1;
            Settings(r).all = int16_t(1);
            SetCheckBoxState(dialog, kWindAll, true);
        }
    } while (hit != kWindOK && hit != kWindCancel);
    DisposeDialog(dialog);
    HPurge(dlog);

    if (hit == kWindCancel) {
        // Undoes the option and all fields written while the dialog was up.
        Settings(r) = before;
        Cancelled(s);
        return false;
    }
    // Dereferenced again: the handle may have moved while the dialog was up.
    WindSettings &settings = Settings(r);
    settings.method = s.method;
    settings.all = all;
    settings.option1 = options[0];
    settings.option2 = options[1];
    settings.option3 = options[2];
    settings.direction = s.direction;
    // The real run samples at full rate and starts from the top band of the target.
    r->srcSampleRate = r->maskSampleRate = kFixed1;
    r->srcRect = r->dstRect = WindBand(r->targetRect, r->targetRect.top);
    if (!RectIsEmpty(r->maskArea)) r->maskArea = r->srcRect;
    s.inDialog = 0;
    // The band's width becomes the area width that doFilterRect uses for each later band.
    doSetup(s, RectWidth(r->srcRect));
    return true;
}
