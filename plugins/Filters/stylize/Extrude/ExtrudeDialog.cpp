// Extrude's settings dialog: blocks or pyramids, size and depth, random or
// level-based heights, solid front faces (blocks only) and the masking of
// incomplete blocks. No preview: the settings are kept on OK.
#include "ExtrudeSettings.h"
#include "ExtrudeState.h"
#include "protocol/Results.h"
#include "ridedu/memory/Memory.h"
#include "ridedu/quickdraw/QuickDraw.h"
#include "ridedu/resources/Resources.h"
#include "ridedu/windows/Controls.h"
#include "ridedu/windows/Dialogs.h"
#include "ridedu/windows/Windows.h"
#include "utils/DialogUtilities.h"

namespace {

// The resource error of a dialog that cannot be built, or -1.
void CannotBuild(ExtrudeState &s)
{
    const OSErr err = ResError();
    s.resultCode = err != noErr ? err : OSErr(-1);
}

// The number typed in an edit item, when it is one within [min, max].
bool TypedNumber(DialogPtr dialog, int16_t item, int32_t min, int32_t max, int32_t &value)
{
    Str255 text;
    FetchText(dialog, item, text);
    int32_t n = 0;
    if (!StringToNumber(text, &n) || n < min || n > max) return false;
    value = n;
    return true;
}

void Dim(DialogPtr dialog, int16_t item, bool dimmed)
{
    int16_t type;
    Handle handle;
    Rect box;
    GetDialogItem(dialog, item, &type, &handle, &box);
    if (handle) HiliteControl(reinterpret_cast<ControlHandle>(handle), int16_t(dimmed ? 255 : 0));
}

}  // namespace

bool ReallyDoParameters(ExtrudeState &s)
{
    FilterRecord *r = s.record;
    InitCursor();
    Handle dlog = GetResource(FourCC("DLOG"), kExtrudeDialogID);
    if (!dlog) {
        CannotBuild(s);
        return false;
    }
    HNoPurge(dlog);
    CenterDialog(dlog);
    SetUpMoveableModal(dlog, r->hostSignature);
    DialogPtr dialog = GetNewDialog(kExtrudeDialogID, nullptr, reinterpret_cast<WindowPtr>(-1));
    if (!dialog) {
        CannotBuild(s);
        HPurge(dlog);
        return false;
    }
    SetOutlineOKHook(dialog, kExtrudeOutline);

    const ExtrudeValues v = ExtrudeSettingsValues(*reinterpret_cast<ExtrudeSettings *>(*r->parameterHandle));
    int16_t type = v.type;
    bool random = v.random != 0, solid = v.solid != 0, mask = v.mask != 0;
    int32_t size = v.size, depth = v.depth;
    StuffNumber(dialog, kExtrudeSizeField, size);
    StuffNumber(dialog, kExtrudeDepthField, depth);
    SelectTextItem(dialog, kExtrudeSizeField);
    ShowWindow(dialog);

    int16_t hit = 0;
    do {
        SetCheckBoxState(dialog, kExtrudeBlocksButton, type == kExtrudeBlocks);
        SetCheckBoxState(dialog, kExtrudePyramidsButton, type == kExtrudePyramids);
        SetCheckBoxState(dialog, kExtrudeRandomButton, random);
        SetCheckBoxState(dialog, kExtrudeLevelButton, !random);
        SetCheckBoxState(dialog, kExtrudeSolidBox, solid);
        SetCheckBoxState(dialog, kExtrudeMaskBox, mask);
        // Pyramids have no front face.
        Dim(dialog, kExtrudeSolidBox, type == kExtrudePyramids);
        MoveableModalDialog(dialog, r->eventProc, nullptr, &hit);
        switch (hit) {
        case kExtrudeBlocksButton: type = kExtrudeBlocks; break;
        case kExtrudePyramidsButton: type = kExtrudePyramids; break;
        case kExtrudeRandomButton: random = true; break;
        case kExtrudeLevelButton: random = false; break;
        case kExtrudeSolidBox:
            if (type == kExtrudeBlocks) solid = !solid;
            break;
        case kExtrudeMaskBox: mask = !mask; break;
        case kExtrudeSizeField: TypedNumber(dialog, hit, kExtrudeSizeMin, kExtrudeSizeMax, size); break;
        case kExtrudeDepthField: TypedNumber(dialog, hit, kExtrudeDepthMin, kExtrudeDepthMax, depth); break;
        case kExtrudeOK:
            // Either number out of range keeps the dialog open (FetchNumber
            // has told the user).
            if (!FetchNumber(dialog, kExtrudeSizeField, kExtrudeSizeMin, kExtrudeSizeMax, &size) ||
                !FetchNumber(dialog, kExtrudeDepthField, kExtrudeDepthMin, kExtrudeDepthMax, &depth))
                hit = 0;
            break;
        default: break;
        }
    } while (hit != kExtrudeOK && hit != kExtrudeCancel);
    DisposeDialog(dialog);
    HPurge(dlog);

    if (hit == kExtrudeCancel) {
        s.resultCode = resultCancelled;
        return false;
    }
    // Dereferenced again: the handle may have moved while the dialog was up.
    ExtrudeSettings &settings = *reinterpret_cast<ExtrudeSettings *>(*r->parameterHandle);
    settings.size = int16_t(size);
    settings.depth = int16_t(depth);
    settings.type = type;
    settings.random = random ? 1 : 0;
    settings.solid = solid ? 1 : 0;
    settings.mask = mask ? 1 : 0;
    return true;
}
