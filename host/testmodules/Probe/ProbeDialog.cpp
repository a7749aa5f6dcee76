/*
 * Runs Probe's moveable-modal settings dialog from DLOG 16001, with an output proxy when the
 * host's pixelDisplayProc supports one, a tile-size field and an own-mask check box. The local
 * copies tile and ownMask hold the edits, and they are written back into ProbeSettings only on OK,
 * so Cancel leaves the settings untouched.
 */
#include "ProbeDialog.h"

#include "ridedu/windows/Dialogs.h"
#include "ridedu/resources/Resources.h"
#include "utils/DialogUtilities.h"
#include "utils/Proxies.h"

ProbeDialogResult RunProbeDialog(FilterRecord *r, ProbeSettings *s)
{
    Handle tmpl = GetResource(FourCC("DLOG"), 16001);
    if (!tmpl) return ProbeDialogResult::failed;
    CenterDialog(tmpl);
    SetUpMoveableModal(tmpl, r->hostSignature);
    DialogPtr dialog = GetNewDialog(16001, nullptr, reinterpret_cast<WindowPtr>(-1));
    if (!dialog) return ProbeDialogResult::failed;

    // A stored tile width of zero or less is shown as kProbeDefaultTile.
    int32_t tile = int16_t(s->tileWidth) > 0 ? int16_t(s->tileWidth) : kProbeDefaultTile;
    bool ownMask = (int16_t(s->option) & kProbeOptionOwnMask) != 0;
    if (CheckProxiesSupported(r->pixelDisplayProc)) {
        SetUpDialogForProxies(dialog, r);
        MakeOutputProxy(dialog, kProbeItemPreview);
    }
    SetOutlineOKHook(dialog, kProbeItemOutline);
    StuffNumber(dialog, kProbeItemTileSize, tile);
    SetCheckBoxState(dialog, kProbeItemOwnMask, ownMask);
    SelectTextItem(dialog, kProbeItemTileSize);
    ShowWindow(dialog);

    ProbeDialogResult result = ProbeDialogResult::cancelled;
    for (;;) {
        int16_t item = 0;
        MoveableModalDialog(dialog, r->eventProc, nullptr, &item);
        if (item == kProbeItemOK) {
            // When FetchNumber fails (its bounds here are 1 and kProbeMaxTile), the dialog stays
            // open.
            if (!FetchNumber(dialog, kProbeItemTileSize, 1, kProbeMaxTile, &tile)) continue;
            result = ProbeDialogResult::ok;
            break;
        }
        if (item == kProbeItemCancel) break;
        if (item == kProbeItemOwnMask) {
            // The Dialog Manager only reports the click: the check box is ours to toggle.
            ownMask = !ownMask;
            SetCheckBoxState(dialog, kProbeItemOwnMask, ownMask);
        }
    }
    DisposeDialog(dialog);
    if (result == ProbeDialogResult::ok) {
        s->tileWidth = int16_t(tile);
        // One number sets both sides, so tiles are square.
        s->tileHeight = int16_t(tile);
        int16_t option = int16_t(s->option);
        // Only the own-mask bit changes; the other option bits are kept.
        option = int16_t(ownMask ? (option | kProbeOptionOwnMask) : (option & ~kProbeOptionOwnMask));
        s->option = option;
    }
    return result;
}
