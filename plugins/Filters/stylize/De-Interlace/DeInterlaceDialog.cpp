// De-Interlace's dialog: the field to drop and how to rebuild it, two
// pairs of radio buttons in a plain modal dialog.
#include "ClassicDialogFilter.h"
#include "DeInterlaceState.h"
#include "protocol/Results.h"
#include "ridedu/memory/Memory.h"
#include "ridedu/quickdraw/QuickDraw.h"
#include "ridedu/resources/Resources.h"
#include "ridedu/windows/Dialogs.h"
#include "ridedu/windows/Windows.h"
#include "utils/DialogUtilities.h"

namespace {

// Sets all four radio buttons from the two chosen values, so each pair shows one button checked
// while its value is one of its two items; the loop below calls it before every wait so a click
// shows at once.
void ShowChoices(DialogPtr dialog, int16_t eliminate, int16_t create)
{
    SetCheckBoxState(dialog, kDeInterlaceOddLines, eliminate == kDeInterlaceOddLines);
    SetCheckBoxState(dialog, kDeInterlaceEvenLines, eliminate == kDeInterlaceEvenLines);
    SetCheckBoxState(dialog, kDeInterlaceDuplication, create == kDeInterlaceDuplication);
    SetCheckBoxState(dialog, kDeInterlaceInterpolation, create == kDeInterlaceInterpolation);
}

}  // namespace

int16_t ReallyDoParameters(FilterRecord *record, DeInterlaceSettings &settings)
{
    InitCursor();
    // The DLOG resource is fetched first so CenterDialog can move its rectangle before
    // GetNewDialog builds the window from it; a failure with no ResError is reported as
    // resultNoMemory.
    Handle dlog = GetResource(FourCC("DLOG"), kDeInterlaceDialogID);
    if (!dlog) return ResError() ? ResError() : resultNoMemory;
    CenterDialog(dlog);
    // A behind-window of -1 puts the new dialog in front of all other windows.
    DialogPtr dialog = GetNewDialog(kDeInterlaceDialogID, nullptr, reinterpret_cast<WindowPtr>(-1));
    if (!dialog) {
        const OSErr err = ResError() ? ResError() : MemError();
        return err ? err : resultNoMemory;
    }
    SetOutlineOKHook(dialog, kDeInterlaceOutline);
    // Read through the settings declaration, so a stored value outside its pair arrives as the
    // nearest choice; the working copies leave `settings` untouched until OK.
    const DeInterlaceValues v = DeInterlaceSettingsValues(settings);
    int16_t eliminate = v.eliminate, create = v.create;
    ShowWindow(dialog);

    int16_t hit = 0;
    do {
        ShowChoices(dialog, eliminate, create);
        filters::ClassicModalDialog(record->eventProc, &hit);
        // A click on 4 or 5 changes only the dropped field, and one on 6 or 7 only the method; any
        // other item just loops.
        if (hit == kDeInterlaceOddLines || hit == kDeInterlaceEvenLines) eliminate = hit;
        if (hit == kDeInterlaceDuplication || hit == kDeInterlaceInterpolation) create = hit;
    } while (hit != kDeInterlaceOK && hit != kDeInterlaceCancel);
    DisposeDialog(dialog);
    // Cancel returns before the copies are stored, so the host's record keeps its old values.
    if (hit == kDeInterlaceCancel) return resultCancelled;
    settings.eliminate = eliminate;
    settings.create = create;
    return noErr;
}
