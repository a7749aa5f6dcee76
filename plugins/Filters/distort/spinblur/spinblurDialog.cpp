// spinblur's dialog: method and quality buttons, the amount field and
// slider, and a wireframe diagram of the blur whose centre the user drags.
// The diagram is drawn off screen, through the host's bitmap vector port
// when it offers one and with QuickDraw lines otherwise.
#include <cmath>

#include "SliderTracking.h"
#include "spinblurSettings.h"
#include "spinblurState.h"
#include "protocol/Results.h"
#include "ridedu/events/Events.h"
#include "ridedu/memory/Memory.h"
#include "ridedu/quickdraw/QuickDraw.h"
#include "ridedu/windows/Dialogs.h"
#include "ridedu/windows/Windows.h"
#include "utils/DialogUtilities.h"
#include "utils/VectorPort.h"

namespace {

// The vector port's memory comes from the module's own allocator.
void *MemAlloc(int32_t size, void *) { return NewPtr(size); }
// MemAlloc and MemDelete go to ZGMNewBitmapPort together as its ZGMMemProcs, with a null third
// field, so the port's blocks are taken with NewPtr and returned with DisposePtr.
void MemDelete(void *block, void *) { DisposePtr(static_cast<Ptr>(block)); }

// The vector-port pair, installed as s.moveTo and s.lineTo only when ZGMNewBitmapPort returned a
// port; the lines stay pending until DoX calls ZGMStroke.
void MyZGMMoveTo(SpinBlurState &s, Fixed h, Fixed v) { ZGMMoveTo(s.port, h, v); }
void MyZGMLineTo(SpinBlurState &s, Fixed h, Fixed v) { ZGMLineTo(s.port, h, v); }
// Rounds 16.16 fixed point to the nearest pixel by adding half a pixel before the arithmetic
// shift, widened to 64 bits so the addition cannot overflow. 1.5 (0x18000) gives 2; -1.5 gives -1,
// so halves round upward.
int16_t PixelOf(Fixed f) { return int16_t((int64_t(f) + 0x8000) >> 16); }
// The QuickDraw fallback ignores the state and draws in the current port, which RedrawDiagram has
// set to the off-screen bitmap.
void MyMacMoveTo(SpinBlurState &, Fixed h, Fixed v) { MoveTo(PixelOf(h), PixelOf(v)); }
void MyMacLineTo(SpinBlurState &, Fixed h, Fixed v) { LineTo(PixelOf(h), PixelOf(v)); }

SpinBlurState *StateOf(DialogPtr dialog) { return static_cast<SpinBlurState *>(distort::DialogOwner(dialog)); }

// The diagram drawn again off screen and copied into item 13.
void RedrawDiagram(SpinBlurState &s)
{
    // Nothing is drawn until the off-screen bitmap exists and the dialog is recorded. After
    // CloseDialog clears both, a late redraw does nothing.
    if (!s.offscreenOpen || !s.dialog) return;
    GrafPtr saved;
    GetPort(&saved);
    SetPort(&s.offscreen);
    // The diagram is drawn in the bitmap's own coordinates, with boxLocal starting at 0,0, and
    // copied whole onto boxRect in the dialog.
    EraseRect(&s.boxLocal);
    DoX(s);
    SetPort(saved);
    CopyBits(&s.offscreen.portBits, &reinterpret_cast<GrafPtr>(s.dialog)->portBits, &s.boxLocal, &s.boxRect, srcCopy,
             nullptr);
}

void DoBox(DialogPtr dialog, int16_t)
{
    SpinBlurState *s = StateOf(dialog);
    if (!s) return;
    Rect frame = s->boxRect;
    // The frame lies one pixel outside boxRect, so the CopyBits into boxRect never overwrites it.
    InsetRect(&frame, -1, -1);
    FrameRect(&frame);
    RedrawDiagram(*s);
}

void DrawSlider(const SpinBlurState &s)
{
    const Rect &r = s.sliderRect;
    EraseRect(&r);
    MoveTo(int16_t(r.left + 11), int16_t(r.top + 4));
    LineTo(int16_t(r.right - 10), int16_t(r.top + 4));
    // The thumb is placed on the scale SliderAmount inverts: amount × 128 / 100 pixels past left +
    // 10. For example, amount 50 puts it at left + 74, and amount 100 at left + 138.
    MoveTo(int16_t(s.amount * 128 / 100 + r.left + 10), int16_t(r.top + 5));
    DrawPISlider();
}

void DoSlider(DialogPtr dialog, int16_t)
{
    if (SpinBlurState *s = StateOf(dialog)) DrawSlider(*s);
}

// A new amount: the slider and the diagram follow.
void ApplyAmount(SpinBlurState &s, DialogPtr dialog, int16_t amount)
{
    // DrawSlider draws in the current port. RedrawDiagram saves and restores whatever port it
    // finds.
    SetPort(dialog);
    s.amount = amount;
    DrawSlider(s);
    RedrawDiagram(s);
}

void SetButtons(const SpinBlurState &s, DialogPtr dialog)
{
    // The method, 0 spin or 1 zoom, selects item 4 or 5.
    distort::SetRadioGroup(dialog, kSpinBlurSpin, kSpinBlurZoom, int16_t(kSpinBlurSpin + s.method));
    SetCheckBoxState(dialog, kSpinBlurDraft, s.quality == kQualityDraft);
    SetCheckBoxState(dialog, kSpinBlurGood, s.quality == kQualityGood);
    SetCheckBoxState(dialog, kSpinBlurBest, s.quality == kQualityBest);
}

int16_t ClampToBox(int32_t v) { return int16_t(v < 0 ? 0 : v > kBoxSize - 1 ? kBoxSize - 1 : v); }

// Dragging the centre in the diagram: it follows the mouse, inside the box.
void trackx(SpinBlurState &s, DialogPtr dialog)
{
    SetPort(dialog);  // GetMouse answers in the dialog's coordinates
    bool first = true;
    Point last{0, 0};
    do {
        Point mouse;
        GetMouse(&mouse);
        // The first pass always updates, so a click without motion still moves the centre. After
        // that, the diagram is redrawn only when the mouse has moved.
        if (first || mouse.h != last.h || mouse.v != last.v) {
            first = false;
            last = mouse;
            // The mouse is taken relative to boxRect less 2 and clamped to 0 .. 127. With
            // boxRect.left 200, a mouse at h 260 gives boxH 58.
            s.boxH = ClampToBox(int32_t(mouse.h) - s.boxRect.left - 2);
            s.boxV = ClampToBox(int32_t(mouse.v) - s.boxRect.top - 2);
            RedrawDiagram(s);
            SetPort(dialog);
        }
    } while (StillDown());
}

void CloseDialog(SpinBlurState &s, Handle dlog)
{
    // The dialog is closed first. The vector port is deleted before the bitmap it draws into is
    // destroyed. Clearing each pointer and flag makes a later RedrawDiagram a no-op.
    distort::CloseFilterDialog(s.dialog, dlog);
    s.dialog = nullptr;
    if (s.port) ZGMDeletePort(s.port);
    s.port = nullptr;
    if (s.offscreenOpen) DestroyOffscreenBitMap(&s.offscreen);
    s.offscreenOpen = false;
}

}  // namespace

void DoX(SpinBlurState &s)
{
    const double cx = s.boxH, cy = s.boxV;
    // Diagram coordinates are doubles in box pixels, rounded to 16.16 Fixed.
    auto fixed = [](double v) { return Fixed(std::lround(v * 65536.0)); };
    auto point = [&](DiagramLineProc proc, double h, double v) { proc(s, fixed(h), fixed(v)); };
    auto stroke = [&] {
        // Only the vector port needs stroking; QuickDraw lines appear as they are drawn.
        if (s.port) ZGMStroke(s.port);
    };
    if (s.port) ZGMSetPortModalUpdate(s.port, 1);

    // The centre: a small cross.
    point(s.moveTo, cx - 1, cy);
    point(s.lineTo, cx + 1, cy);
    point(s.moveTo, cx, cy - 1);
    point(s.lineTo, cx, cy + 1);
    stroke();

    // With spread = amount / 400, amount 100 makes each zoom stroke run from 0.75 to 1.25 times
    // its offset from the centre.
    const double spread = 0.5 * s.amount / 200.0;
    // A spin arc spans ±amount/2 degrees through five points; dividing by 57 turns the degrees
    // into approximately radians.
    const double degrees[5] = {s.amount / 2.0, s.amount / 4.0, 0.0, -s.amount / 4.0, -s.amount / 2.0};
    // The outer loop takes a = 0, 32, 64, 96 and the inner loop takes b = 8 .. 120 in steps of 8.
    // With 8 offsets each, that makes 480 strokes, stroked once per a. When a is 0, pairs of
    // offsets coincide.
    for (int32_t a = 0; a < 128; a += 32) {
        for (int32_t b = 8; b <= 120; b += 8) {
            // Every reflection and swap of (b, a) about the centre.
            const int32_t offsets[8][2] = {{b, a}, {-b, a}, {b, -a}, {-b, -a}, {a, b}, {-a, b}, {a, -b}, {-a, -b}};
            for (const auto &o : offsets) {
                if (s.method == kZoomMethod) {
                    point(s.moveTo, cx + o[0] * (1 - spread), cy + o[1] * (1 - spread));
                    point(s.lineTo, cx + o[0] * (1 + spread), cy + o[1] * (1 + spread));
                } else {
                    for (int32_t i = 0; i < 5; ++i) {
                        const double t = degrees[i] / 57.0, c = std::cos(t), sn = std::sin(t);
                        // Each offset is rotated by t about the centre. The first point moves and
                        // the other four draw the arc.
                        point(i == 0 ? s.moveTo : s.lineTo, cx + o[0] * c - o[1] * sn, cy + o[0] * sn + o[1] * c);
                    }
                }
            }
        }
        stroke();
    }
    if (s.port) ZGMSetPortModalUpdate(s.port, 0);
}

bool ReallyDoParameters(SpinBlurState &s)
{
    FilterRecord *r = s.common.record;
    // Out-of-range stored fields fall back to the defaults before they reach the dialog.
    const SpinBlurSettings in = SpinBlurSettingsInUse(*distort::SettingsOf<SpinBlurSettings>(r));
    s.amount = in.amount;
    s.method = in.method;
    s.quality = in.quality;
    s.boxH = in.centreH;
    s.boxV = in.centreV;

    InitCursor();
    Handle dlog = nullptr;
    DialogPtr dialog = distort::OpenFilterDialog(r, kSpinBlurDialogID, &s, &dlog);
    if (!dialog) {
        s.common.resultCode = resultNoMemory;
        return false;
    }
    s.dialog = dialog;
    SetOutlineOKHook(dialog, kSpinBlurOutline);
    s.sliderRect = distort::InstallUserItem(dialog, kSpinBlurSlider, &DoSlider);
    s.boxRect = distort::InstallUserItem(dialog, kSpinBlurBox, &DoBox);
    s.boxLocal = s.boxRect;
    // boxLocal is boxRect moved to the origin, the size the off-screen bitmap is made with.
    OffsetRect(&s.boxLocal, int16_t(-s.boxRect.left), int16_t(-s.boxRect.top));

    s.offscreenOpen = CreateOffscreenBitMap(&s.offscreen, &s.boxLocal) != 0;
    if (!s.offscreenOpen) {
        // CloseDialog copes with the port not yet made, since it checks each resource before
        // freeing it.
        CloseDialog(s, dlog);
        s.common.resultCode = resultNoMemory;
        return false;
    }
    const ZGMMemProcs mem{MemAlloc, MemDelete, nullptr};
    s.port = ZGMNewBitmapPort(&s.offscreen, &mem);
    if (s.port) {
        const Fixed identity[6] = {kFixed1, 0, 0, kFixed1, 0, 0};
        ZGMSetMatrix(s.port, identity);
        ZGMInitClip(s.port);
        ZGMSetRGBColor(s.port, 0, 0, 0);
        s.moveTo = MyZGMMoveTo;
        s.lineTo = MyZGMLineTo;
    } else {
        s.moveTo = MyMacMoveTo;
        s.lineTo = MyMacLineTo;
    }

    StuffNumber(dialog, kSpinBlurAmountField, s.amount);
    SelectTextItem(dialog, kSpinBlurAmountField);
    ShowWindow(dialog);
    const Rect screen{0, 0, 480, 640};
    SetPort(dialog);
    ClipRect(&screen);

    int16_t hit = 0;
    do {
        // Buttons are set again on every pass, so they always show s.method and s.quality.
        SetButtons(s, dialog);
        MoveableModalDialog(dialog, r->eventProc, nullptr, &hit);
        switch (hit) {
        case kSpinBlurSpin:
        case kSpinBlurZoom:
            // Item 4 gives method 0 (spin) and item 5 gives method 1 (zoom).
            s.method = int16_t(hit - kSpinBlurSpin);
            RedrawDiagram(s);
            break;
        case kSpinBlurDraft: s.quality = kQualityDraft; break;
        case kSpinBlurGood: s.quality = kQualityGood; break;
        case kSpinBlurBest: s.quality = kQualityBest; break;
        case kSpinBlurAmountField: {
            int32_t n = 0;
            // The amount changes only when the field holds a number within 1 .. 100 that differs
            // from the current one.
            if (distort::TypedNumber(dialog, kSpinBlurAmountField, kSpinBlurAmountMin, kSpinBlurAmountMax, &n) &&
                n != s.amount)
                ApplyAmount(s, dialog, int16_t(n));
            break;
        }
        case kSpinBlurSlider:
            // SliderAmount is given the slider's left + 74 + d. With d = 0 that is (74 − 10) × 100
            // / 128 = 50.
            distort::TrackSlider(
                dialog, s.sliderRect, kSpinBlurAmountField,
                [&](int32_t d) { return SliderAmount(s.sliderRect.left + 74 + d, s.sliderRect.left); },
                [&](int16_t amount) {
                    ApplyAmount(s, dialog, amount);
                    StuffNumber(dialog, kSpinBlurAmountField, amount);
                });
            SelectTextItem(dialog, kSpinBlurAmountField);
            break;
        case kSpinBlurBox: trackx(s, dialog); break;
        case kSpinBlurOK: {
            int32_t n = 0;
            // A failed fetch resets hit so the loop condition keeps the dialog open.
            if (!FetchNumber(dialog, kSpinBlurAmountField, kSpinBlurAmountMin, kSpinBlurAmountMax, &n))
                hit = 0;  // the dialog stays open
            else
                s.amount = int16_t(n);
            break;
        }
        default: break;
        }
    } while (hit != kSpinBlurOK && hit != kSpinBlurCancel);

    CloseDialog(s, dlog);
    // On Cancel the stored settings are left untouched.
    if (hit == kSpinBlurCancel) {
        s.common.resultCode = resultCancelled;
        return false;
    }
    // On OK the state is written back into the host's record. The padding field is left as it was.
    SpinBlurSettings &out = *distort::SettingsOf<SpinBlurSettings>(r);
    out.quality = s.quality;
    out.method = s.method;
    out.amount = s.amount;
    out.centreH = s.boxH;
    out.centreV = s.boxV;
    return true;
}
