// ZigZag's dialog: the amount and ridges fields with their sliders, the
// style buttons, the profile diagram and the live preview.
#include "SliderTracking.h"
#include "ZigZagSettings.h"
#include "ZigZagState.h"
#include "protocol/Results.h"
#include "ridedu/windows/Dialogs.h"
#include "ridedu/events/Events.h"
#include "ridedu/quickdraw/QuickDraw.h"
#include "utils/DialogUtilities.h"
#include "utils/Proxies.h"

namespace {

// The settings record lives in the host's parameter handle and is read through it on each call.
ZigZagSettings *Settings(ZigZagState &s)
{
    return reinterpret_cast<ZigZagSettings *>(*s.common.record->parameterHandle);
}

// The diagram: the displacement's strength from the centre (left) to the
// edge of the circle (right), drawn off screen and copied into the dialog.
void DrawProfile(ZigZagState &s)
{
    // Nothing is drawn until ReallyDoParameters has created the off-screen bitmap, and nothing
    // after it is destroyed; the user item then only draws its frame.
    if (!s.offscreenOpen) return;
    const int32_t width = RectWidth(s.diagramLocal), height = RectHeight(s.diagramLocal);
    if (width < 2 || height < 2) return;
    int16_t profile[512];
    // At most 512 samples, one per column: on a wider diagram only the first 512 columns get the
    // curve.
    const int32_t n = width < 512 ? width : 512;
    CalcProfile(s, n, profile);
    GrafPtr saved;
    GetPort(&saved);
    SetPort(&s.offscreen);
    EraseRect(&s.diagramLocal);
    // CalcProfile scales its samples so that 16384 reaches the full 'reach' above the midline, 2
    // pixels short of the border. For example, at height 40 mid is 20 and reach is 18, so a sample
    // of 8192 is drawn at y = 20 - 9 = 11.
    const int32_t mid = height / 2, reach = height / 2 - 2;
    MoveTo(0, int16_t(mid));
    LineTo(int16_t(n - 1), int16_t(mid));
    for (int32_t i = 0; i < n; ++i) {
        const int16_t v = int16_t(mid - (int32_t(profile[i]) * reach >> 14));
        if (i == 0)
            MoveTo(0, v);
        else
            LineTo(int16_t(i), v);
    }
    // The port is restored before CopyBits, which copies the bitmap's local rectangle (origin 0,0)
    // to the diagram's place in the dialog.
    SetPort(saved);
    CopyBits(&s.offscreen.portBits, &reinterpret_cast<GrafPtr>(s.dialog)->portBits, &s.diagramLocal, &s.diagramRect,
             srcCopy, nullptr);
}

void DoDiagram(DialogPtr dialog, int16_t)
{
    // The owner is the state passed to OpenFilterDialog; without one nothing is drawn.
    auto *s = static_cast<ZigZagState *>(distort::DialogOwner(dialog));
    if (!s) return;
    Rect frame = s->diagramRect;
    InsetRect(&frame, -1, -1);
    FrameRect(&frame);
    DrawProfile(*s);
}

void DrawAmountSlider(ZigZagState &s)
{
    distort::DrawCentredSlider(s.amountSliderRect, distort::LinearSliderOffset(s.amount));
}

void DrawRidgesSlider(ZigZagState &s)
{
    // The track runs 128 pixels, from 10 to 138 past the left edge. RidgesThumb puts 1 ridge at 10
    // and 20 ridges at 10 + 2432/19 = 138.
    const Rect &r = s.ridgesSliderRect;
    EraseRect(&r);
    MoveTo(int16_t(r.left + 10), int16_t(r.top + 4));
    LineTo(int16_t(r.left + 138), int16_t(r.top + 4));
    MoveTo(int16_t(r.left + RidgesThumb(s.ridges)), int16_t(r.top + 5));
    DrawPISlider();
}

void DoSliders(DialogPtr dialog, int16_t item)
{
    // Both sliders share this draw proc: any item other than the amount slider is drawn as the
    // ridges slider.
    auto *s = static_cast<ZigZagState *>(distort::DialogOwner(dialog));
    if (!s) return;
    if (item == kZigZagAmountSlider)
        DrawAmountSlider(*s);
    else
        DrawRidgesSlider(*s);
}

void Refresh(ZigZagState &s, DialogPtr dialog)
{
    // The tables are rebuilt for the new values, the whole preview is mapped and sampled, and the
    // proxy item is invalidated so it redraws.
    DoSetup(s);
    doFilterRect(s);
    InvalItem(dialog, kZigZagPreview);
}

void ApplyAmount(ZigZagState &s, DialogPtr dialog, int16_t amount, bool preview)
{
    // The slider is drawn in the current port, so the dialog must be current; DrawProfile switches
    // to the bitmap and back by itself.
    SetPort(dialog);
    s.amount = amount;
    DrawAmountSlider(s);
    DrawProfile(s);
    if (preview) Refresh(s, dialog);
}

void ApplyRidges(ZigZagState &s, DialogPtr dialog, int16_t ridges, bool preview)
{
    SetPort(dialog);
    s.ridges = ridges;
    DrawRidgesSlider(s);
    DrawProfile(s);
    if (preview) Refresh(s, dialog);
}

void TrackSlider(ZigZagState &s, DialogPtr dialog, bool amount)
{
    // The value before tracking decides whether the release needs a preview refresh.
    const int16_t before = amount ? s.amount : s.ridges;
    if (amount) {
        distort::TrackSlider(dialog, s.amountSliderRect, kZigZagAmountField, distort::LinearSliderValue,
                             [&](int16_t v) {
                                 ApplyAmount(s, dialog, v, false);
                                 StuffNumber(dialog, kZigZagAmountField, v);
                             });
    } else {
        // The ridges slider counts from the item's left edge, not its centre.
        distort::TrackSlider(
            dialog, s.ridgesSliderRect, kZigZagRidgesField, [](int32_t d) { return RidgesValue(d + 74); },
            [&](int16_t v) {
                ApplyRidges(s, dialog, v, false);
                StuffNumber(dialog, kZigZagRidgesField, v);
            });
    }
    // The preview follows on release only.
    if ((amount ? s.amount : s.ridges) != before) Refresh(s, dialog);
    // After a drag, the keyboard focus returns to the matching number field.
    SelectTextItem(dialog, amount ? kZigZagAmountField : kZigZagRidgesField);
}

}  // namespace

bool ReallyDoParameters(ZigZagState &s)
{
    FilterRecord *r = s.common.record;
    InitCursor();
    Handle dlog = nullptr;
    // The state is registered as the dialog's owner here; the user item procs find it through
    // DialogOwner.
    DialogPtr dialog = distort::OpenFilterDialog(r, kZigZagDialogID, &s, &dlog);
    if (!dialog) {
        distort::PreviewCancelled(s.common);
        return false;
    }
    s.dialog = dialog;

    // The preview area is the dialog's; compute it before showing.
    s.common.width = RectWidth(r->dstRect);
    s.common.height = RectHeight(r->dstRect);
    s.amount = ZigZagSettingsAmount(*Settings(s));
    s.ridges = ZigZagSettingsRidges(*Settings(s));
    s.style = ZigZagSettingsStyle(*Settings(s));
    DoSetup(s);
    doFilterRect(s);
    SetUpDialogForProxies(dialog, r);
    MakeOutputProxy(dialog, kZigZagPreview);

    SetOutlineOKHook(dialog, kZigZagOutline);
    s.amountSliderRect = distort::InstallUserItem(dialog, kZigZagAmountSlider, &DoSliders);
    s.ridgesSliderRect = distort::InstallUserItem(dialog, kZigZagRidgesSlider, &DoSliders);
    s.diagramRect = distort::InstallUserItem(dialog, kZigZagDiagram, &DoDiagram);
    // The bitmap's own coordinates are the diagram rectangle moved to 0,0.
    s.diagramLocal = s.diagramRect;
    OffsetRect(&s.diagramLocal, int16_t(-s.diagramRect.left), int16_t(-s.diagramRect.top));
    s.offscreenOpen = CreateOffscreenBitMap(&s.offscreen, &s.diagramLocal) != 0;
    // When no bitmap can be made, the dialog closes and false is returned as on Cancel, but with
    // resultNoMemory as the result code.
    if (!s.offscreenOpen) {
        distort::CloseFilterDialog(dialog, dlog);
        s.dialog = nullptr;
        s.common.resultCode = resultNoMemory;
        return false;
    }
    // A style is stored as its button's offset from the Around button.
    distort::SetRadioGroup(dialog, kZigZagAroundButton, kZigZagPondButton, int16_t(kZigZagAroundButton + s.style));
    StuffNumber(dialog, kZigZagAmountField, s.amount);
    StuffNumber(dialog, kZigZagRidgesField, s.ridges);
    SelectTextItem(dialog, kZigZagAmountField);
    ShowWindow(dialog);

    int16_t hit = 0;
    do {
        MoveableModalDialog(dialog, r->eventProc, nullptr, &hit);
        int32_t n = 0;
        // A typed value is applied, with a preview refresh, only when TypedNumber gives a number
        // within the limits that differs from the current one.
        if (hit == kZigZagAmountField) {
            if (distort::TypedNumber(dialog, hit, kZigZagAmountMin, kZigZagAmountMax, &n) && n != s.amount)
                ApplyAmount(s, dialog, int16_t(n), true);
        } else if (hit == kZigZagRidgesField) {
            if (distort::TypedNumber(dialog, hit, kZigZagRidgesMin, kZigZagRidgesMax, &n) && n != s.ridges)
                ApplyRidges(s, dialog, int16_t(n), true);
        } else if (hit == kZigZagAmountSlider || hit == kZigZagRidgesSlider) {
            TrackSlider(s, dialog, hit == kZigZagAmountSlider);
        } else if (hit >= kZigZagAroundButton && hit <= kZigZagPondButton) {
            s.style = int16_t(hit - kZigZagAroundButton);
            distort::SetRadioGroup(dialog, kZigZagAroundButton, kZigZagPondButton, hit);
            Refresh(s, dialog);
        } else if (hit == kZigZagOK) {
            n = s.amount;
            // On OK each field is read again with the current value as fallback; whatever
            // FetchNumber leaves in n is applied if it changed.
            if (!FetchNumber(dialog, kZigZagAmountField, kZigZagAmountMin, kZigZagAmountMax, &n)) {
                if (n != s.amount) ApplyAmount(s, dialog, int16_t(n), true);
                // Without clearing hit, continue would reach the loop test with OK still set and
                // close the dialog.
                hit = 0;  // the dialog stays open
                continue;
            }
            // A valid amount is applied without a refresh, since the dialog is about to close.
            if (n != s.amount) ApplyAmount(s, dialog, int16_t(n), false);
            n = s.ridges;
            if (!FetchNumber(dialog, kZigZagRidgesField, kZigZagRidgesMin, kZigZagRidgesMax, &n)) {
                if (n != s.ridges) ApplyRidges(s, dialog, int16_t(n), true);
                hit = 0;
                continue;
            }
            s.ridges = int16_t(n);
        }
    } while (hit != kZigZagOK && hit != kZigZagCancel);

    // The bitmap is destroyed on both OK and Cancel, and offscreenOpen is cleared so later
    // DrawProfile calls draw nothing.
    distort::CloseFilterDialog(dialog, dlog);
    s.dialog = nullptr;
    DestroyOffscreenBitMap(&s.offscreen);
    s.offscreenOpen = false;

    if (hit == kZigZagCancel) {
        distort::PreviewCancelled(s.common);
        return false;
    }
    // Only OK writes the state's three values back into the host's settings record.
    ZigZagSettings &z = *Settings(s);
    z.amount = s.amount;
    z.ridges = s.ridges;
    z.style = s.style;
    distort::PreviewAccepted(s.common);
    return true;
}
