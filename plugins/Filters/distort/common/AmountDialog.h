// The dialog of a distortion filter with one amount: a number field and a
// centred linear slider, a diagram of the motion and the live preview.
// Each filter describes its items and draws its own diagram; one with
// more controls (Spherize's mode buttons) adds them through two hooks.
//
// The state needs the fields `common`, `amount`, `diagram`, `dialog` and
// `sliderRect`; the filter's settings are read before and written after
// through `load` and `store`.
#pragma once

#include "DistortCommon.h"
#include "OctantDiagram.h"
#include "SliderTracking.h"
#include "protocol/Results.h"
#include "ridedu/windows/Dialogs.h"
#include "ridedu/events/Events.h"
#include "ridedu/quickdraw/QuickDraw.h"
#include "ridedu/windows/Windows.h"
#include "utils/DialogUtilities.h"
#include "utils/Proxies.h"

namespace distort {

template <class State>
struct AmountDialog {
    int16_t dialogID;
    int16_t ok, cancel, outline, field, slider, diagram, preview;
    int16_t minAmount, maxAmount;
    void (*load)(State &, const FilterRecord *);  // the settings into the state
    void (*store)(const State &, FilterRecord *); // and back, on OK
    void (*calcPrev)(State &);                    // the diagram's table for the amount
    void (*drawDiagram)(State &);                 // inside the open diagram
    void (*setup)(State &);                       // the tables for the preview
    void (*filterRect)(State &);                  // the preview itself
    // Optional: set the extra controls up, and handle a hit on one (true
    // when the hit was theirs).
    void (*setUpExtras)(State &, DialogPtr) = nullptr;
    bool (*extraHit)(State &, DialogPtr, int16_t) = nullptr;
};

// The diagram drawn again for the state's table.
template <class State>
void RedrawDiagram(State &s);
// The preview made again and drawn.
template <class State>
void RefreshPreview(State &s, DialogPtr dialog);

namespace amount_dialog {

// The description of the dialog that is up, for the user items.
template <class State>
inline const AmountDialog<State> *shown = nullptr;

template <class State>
State *StateOf(DialogPtr dialog)
{
    return static_cast<State *>(DialogOwner(dialog));
}

template <class State>
void DiagramItem(DialogPtr dialog, int16_t)
{
    State *s = StateOf<State>(dialog);
    if (!s) return;
    FrameDiagram(s->diagram);
    RedrawDiagram(*s);
}

template <class State>
void DrawSlider(State &s)
{
    DrawCentredSlider(s.sliderRect, LinearSliderOffset(s.amount));
}

template <class State>
void SliderItem(DialogPtr dialog, int16_t)
{
    if (State *s = StateOf<State>(dialog)) DrawSlider(*s);
}

}  // namespace amount_dialog

template <class State>
void RedrawDiagram(State &s)
{
    if (!s.diagram.open || !s.dialog || !amount_dialog::shown<State>) return;
    GrafPtr saved;
    BeginDiagram(s.diagram, &saved);
    amount_dialog::shown<State>->drawDiagram(s);
    EndDiagram(s.diagram, saved, static_cast<DialogPtr>(s.dialog));
}

template <class State>
void RefreshPreview(State &s, DialogPtr dialog)
{
    const AmountDialog<State> &d = *amount_dialog::shown<State>;
    d.setup(s);
    d.filterRect(s);
    InvalItem(dialog, d.preview);
}

namespace amount_dialog {

// A new amount: the slider and the diagram follow, and the preview too
// unless the slider is still being dragged.
template <class State>
void ApplyAmount(State &s, DialogPtr dialog, int16_t amount, bool preview)
{
    SetPort(dialog);
    s.amount = amount;
    DrawSlider(s);
    shown<State>->calcPrev(s);
    RedrawDiagram(s);
    if (preview) RefreshPreview(s, dialog);
}

}  // namespace amount_dialog

// Runs the dialog: true on OK (the settings stored, the preview's
// rectangles put back for the run), false on Cancel or failure
// (resultCode says which).
template <class State>
bool RunAmountDialog(State &s, const AmountDialog<State> &d)
{
    using namespace amount_dialog;
    FilterRecord *r = s.common.record;
    InitCursor();
    Handle dlog = nullptr;
    DialogPtr dialog = OpenFilterDialog(r, d.dialogID, &s, &dlog);
    if (!dialog) {
        PreviewCancelled(s.common);
        return false;
    }
    shown<State> = &d;
    s.dialog = dialog;

    // The preview area is the dialog's; compute it before showing.
    s.common.width = RectWidth(r->dstRect);
    s.common.height = RectHeight(r->dstRect);
    d.load(s, r);
    d.calcPrev(s);
    d.setup(s);
    d.filterRect(s);
    SetUpDialogForProxies(dialog, r);
    MakeOutputProxy(dialog, d.preview);

    SetOutlineOKHook(dialog, d.outline);
    s.sliderRect = InstallUserItem(dialog, d.slider, &SliderItem<State>);
    const Rect diagramRect = InstallUserItem(dialog, d.diagram, &DiagramItem<State>);
    if (!OpenDiagram(s.diagram, diagramRect)) {
        CloseFilterDialog(dialog, dlog);
        s.dialog = nullptr;
        shown<State> = nullptr;
        s.common.resultCode = resultNoMemory;
        return false;
    }
    if (d.setUpExtras) d.setUpExtras(s, dialog);
    StuffNumber(dialog, d.field, s.amount);
    SelectTextItem(dialog, d.field);
    ShowWindow(dialog);

    int16_t hit = 0;
    do {
        MoveableModalDialog(dialog, r->eventProc, nullptr, &hit);
        if (hit == d.field) {
            int32_t n = 0;
            if (TypedNumber(dialog, d.field, d.minAmount, d.maxAmount, &n) && n != s.amount)
                ApplyAmount(s, dialog, int16_t(n), true);
        } else if (hit == d.slider) {
            TrackSlider(
                dialog, s.sliderRect, d.field, [](int32_t offset) { return LinearSliderValue(offset); },
                [&](int16_t amount) {
                    ApplyAmount(s, dialog, amount, false);
                    StuffNumber(dialog, d.field, amount);
                });
            RefreshPreview(s, dialog);
            SelectTextItem(dialog, d.field);
        } else if (hit == d.ok) {
            int32_t n = 0;
            if (!FetchNumber(dialog, d.field, d.minAmount, d.maxAmount, &n)) {
                if (n != s.amount) ApplyAmount(s, dialog, int16_t(n), true);
                hit = 0;  // the dialog stays open
            } else {
                s.amount = int16_t(n);
            }
        } else if (hit != d.cancel && d.extraHit) {
            d.extraHit(s, dialog, hit);
        }
    } while (hit != d.ok && hit != d.cancel);

    CloseFilterDialog(dialog, dlog);
    s.dialog = nullptr;
    shown<State> = nullptr;
    CloseDiagram(s.diagram);

    if (hit == d.cancel) {
        PreviewCancelled(s.common);
        return false;
    }
    d.store(s, r);
    PreviewAccepted(s.common);
    return true;
}

}  // namespace distort
