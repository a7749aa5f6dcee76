// Ripple's dialog: the amount field and its quadratic slider, the size
// buttons and the live preview.
#include "RippleSettings.h"
#include "RippleState.h"
#include "SliderTracking.h"
#include "protocol/Results.h"
#include "ridedu/windows/Dialogs.h"
#include "ridedu/events/Events.h"
#include "ridedu/quickdraw/QuickDraw.h"
#include "utils/DialogUtilities.h"
#include "utils/Proxies.h"

namespace {

// The host's settings record behind parameterHandle; amount and size are big-endian fields, read
// here through the clamping getters and written back directly on OK.
RippleSettings *Settings(RippleState &s)
{
    return reinterpret_cast<RippleSettings *>(*s.common.record->parameterHandle);
}

// The slider's offset comes from the current amount through the quadratic curve; amount 100, for
// example, draws at offset 20.
void DrawSlider(RippleState &s) { distort::DrawCentredSlider(s.sliderRect, distort::QuadraticSliderOffset(s.amount)); }

// Draw callback of the slider user item: the state is found through the dialog's owner, and
// nothing is drawn when there is none.
void DoSlider(DialogPtr dialog, int16_t)
{
    if (auto *s = static_cast<RippleState *>(distort::DialogOwner(dialog))) DrawSlider(*s);
}

// A new map for the settings: the preview follows.
void Refresh(RippleState &s, DialogPtr dialog)
{
    // DoSetup frees the old map first, so if it fails the map stays null and doFilterRect returns
    // at once; the loop then sees resultCode and closes.
    DoSetup(s);
    doFilterRect(s);
    InvalItem(dialog, kRipplePreview);
}

// The dialog is made the current port before the slider is drawn; the map is then rebuilt for the
// new amount.
void ApplyAmount(RippleState &s, DialogPtr dialog, int16_t amount)
{
    SetPort(dialog);
    s.amount = amount;
    DrawSlider(s);
    Refresh(s, dialog);
}

void TrackSlider(RippleState &s, DialogPtr dialog)
{
    // While dragging, each value updates amount, slider and field but not the map, so the map is
    // rebuilt only once, after release.
    distort::TrackSlider(dialog, s.sliderRect, kRippleAmountField, distort::QuadraticSliderValue, [&](int16_t amount) {
        s.amount = amount;
        DrawSlider(s);
        StuffNumber(dialog, kRippleAmountField, s.amount);
    });
    // The preview follows on release only.
    Refresh(s, dialog);
    SelectTextItem(dialog, kRippleAmountField);
}

}  // namespace

// Runs the modal dialog until OK, Cancel or a failed map load. Only OK returns true and writes
// amount and size back into the settings. Cancel and a failure to open the dialog report
// PreviewCancelled. A setup failure returns false with resultCode set.
bool ReallyDoParameters(RippleState &s)
{
    FilterRecord *r = s.common.record;
    InitCursor();
    Handle dlog = nullptr;
    DialogPtr dialog = distort::OpenFilterDialog(r, kRippleDialogID, &s, &dlog);
    if (!dialog) {
        distort::PreviewCancelled(s.common);
        return false;
    }
    s.dialog = dialog;

    // The preview covers dstRect, so the area is taken from it before the first map is built.
    s.common.width = RectWidth(r->dstRect);
    s.common.height = RectHeight(r->dstRect);
    s.amount = RippleSettingsAmount(*Settings(s));
    s.size = RippleSettingsSize(*Settings(s));
    DoSetup(s);
    if (s.common.resultCode) {
        distort::CloseFilterDialog(dialog, dlog);
        s.dialog = nullptr;
        return false;
    }
    doFilterRect(s);
    SetUpDialogForProxies(dialog, r);
    MakeOutputProxy(dialog, kRipplePreview);
    SetOutlineOKHook(dialog, kRippleOutline);
    s.sliderRect = distort::InstallUserItem(dialog, kRippleSlider, &DoSlider);
    // Sizes 1000..1002 map in order onto buttons 6..8; kRippleMedium, for example, selects button
    // 6 + 1 = 7.
    distort::SetRadioGroup(dialog, kRippleSmallButton, kRippleLargeButton,
                           int16_t(kRippleSmallButton + (s.size - kRippleSmall)));
    StuffNumber(dialog, kRippleAmountField, s.amount);
    SelectTextItem(dialog, kRippleAmountField);
    ShowWindow(dialog);

    int16_t hit = 0;
    do {
        MoveableModalDialog(dialog, r->eventProc, nullptr, &hit);
        int32_t n = 0;
        if (hit == kRippleAmountField) {
            // A typed value is applied only when it parses within -999..999 and differs from the
            // current amount.
            if (distort::TypedNumber(dialog, hit, kRippleAmountMin, kRippleAmountMax, &n) && n != s.amount)
                ApplyAmount(s, dialog, int16_t(n));
        } else if (hit == kRippleSlider) {
            TrackSlider(s, dialog);
        } else if (hit >= kRippleSmallButton && hit <= kRippleLargeButton) {
            // The inverse of the radio mapping: button 8 gives size 1000 + 2 = kRippleLarge.
            s.size = int16_t(kRippleSmall + (hit - kRippleSmallButton));
            distort::SetRadioGroup(dialog, kRippleSmallButton, kRippleLargeButton, hit);
            Refresh(s, dialog);
        } else if (hit == kRippleOK) {
            // On OK the field is read once more. If FetchNumber refuses it, a changed n is still
            // applied and hit is reset so the dialog stays open; otherwise the read value is kept.
            n = s.amount;
            if (!FetchNumber(dialog, kRippleAmountField, kRippleAmountMin, kRippleAmountMax, &n)) {
                if (n != s.amount) ApplyAmount(s, dialog, int16_t(n));
                hit = 0;  // the dialog stays open
            } else {
                s.amount = int16_t(n);
            }
        }
        if (s.common.resultCode) break;  // the map went missing
    } while (hit != kRippleOK && hit != kRippleCancel);

    distort::CloseFilterDialog(dialog, dlog);
    s.dialog = nullptr;
    // The full-size run loads the map again.
    freeDSMPresource(s);
    if (s.common.resultCode) return false;

    // Cancel reaches here only after the preview map is freed, and it leaves the stored settings
    // untouched.
    if (hit == kRippleCancel) {
        distort::PreviewCancelled(s.common);
        return false;
    }
    RippleSettings &settings = *Settings(s);
    settings.amount = s.amount;
    settings.size = s.size;
    distort::PreviewAccepted(s.common);
    return true;
}
