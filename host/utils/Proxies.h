// Plug-in utility routines for previews ("proxies") in filter dialogs:
// whether previews can be shown, the preview rectangle and sampling step
// for a dialog item, and a user item that shows the filter's output.
#pragma once

#include "protocol/FilterRecord.h"
#include "ridedu/windows/Dialogs.h"

extern "C" {

// Nonzero when the host can display pixels; otherwise tells the user that
// previews cannot be shown and returns 0.
Boolean CheckProxiesSupported(PixelDisplayProc displayProc);

// The preview of `target` for item `item` of dialog `dlogID`, read from the
// 'DITL' without making the dialog: the smallest whole sampling step s at
// which the target fits the item, and the part of the target the item
// shows, in sampled coordinates (the target's top-left divided by s, down),
// centred when the sampled target is larger than the item. A missing
// dialog or item gives an empty proxy and a step of 1 (ResError says why).
void CalcProxyRect(int16_t dlogID, int16_t item, const Rect *target, Rect *proxy, Fixed *sampleRate);
// At full resolution: a crop of the item's size from the middle of the
// target (all of it where the target is smaller).
void OldCalcProxyRect(int16_t dlogID, int16_t item, const Rect *target, Rect *proxy);

// Connects the dialog to the filter's record for the proxy items. The
// record must outlive the dialog (both live through one module call).
void SetUpDialogForProxies(DialogPtr dialog, FilterRecord *record);
// Makes the item show dstPixels (dstRect, planes dstFirstPlane to
// dstLastPlane, dstRowStride, colorMode) through pixelDisplayProc, read
// when the item is drawn: a module recomputes the output and invalidates
// the item (InvalItem). The pixels are centred in the item; a record with
// no output shows a grey box.
void MakeOutputProxy(DialogPtr dialog, int16_t item);

}  // extern "C"
