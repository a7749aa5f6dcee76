/*
 * Asks for a scenario number in a moveable-modal dialog built from template kProbeDialogID, which
 * is centred and set up for the host before GetNewDialog makes it, and disposes of the dialog
 * before returning.
 */
#include "ProbeScenario.h"

#include "ridedu/windows/Dialogs.h"
#include "ridedu/resources/Resources.h"
#include "utils/DialogUtilities.h"

int ProbeAskScenario(OSType hostSignature, EventProc eventProc)
{
    Handle tmpl = GetResource(FourCC("DLOG"), kProbeDialogID);
    if (!tmpl) return -1;
    CenterDialog(tmpl);
    SetUpMoveableModal(tmpl, hostSignature);
    DialogPtr dialog = GetNewDialog(kProbeDialogID, nullptr, reinterpret_cast<WindowPtr>(-1));
    if (!dialog) return -1;
    SetOutlineOKHook(dialog, kProbeItemOutline);
    SelectTextItem(dialog, kProbeItemScenario);
    ShowWindow(dialog);
    int32_t scenario = -1;
    for (;;) {
        int16_t item = 0;
        MoveableModalDialog(dialog, eventProc, nullptr, &item);
        if (item == kProbeItemOK) {
            int32_t value = 0;
            // When FetchNumber fails (its bounds here are 0 and 99), the dialog stays up for
            // another try; only OK with a number or Cancel ends the loop.
            if (!FetchNumber(dialog, kProbeItemScenario, 0, 99, &value)) continue;
            scenario = value;
            break;
        }
        if (item == kProbeItemCancel) break;
    }
    DisposeDialog(dialog);
    return int(scenario);
}
