// The flare dialog: a live preview on a proxy of the image where the
// centre is placed by clicking, dragging, the arrow keys or exact numbers
// (option-click), the brightness field and slider, and the lens buttons.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "ClassicDialogFilter.h"
#include "FlareState.h"
#include "protocol/Results.h"
#include "ridedu/events/Events.h"
#include "ridedu/memory/Memory.h"
#include "ridedu/os/OSUtils.h"
#include "ridedu/quickdraw/QuickDraw.h"
#include "ridedu/resources/ResourceGraphics.h"
#include "ridedu/resources/Resources.h"
#include "ridedu/windows/Controls.h"
#include "ridedu/windows/Dialogs.h"
#include "ridedu/windows/Windows.h"
#include "utils/DialogUtilities.h"
#include "utils/Proxies.h"

using namespace flare;

// 128 pixels of slider cover 290 units, starting at -10. An offset of 64 gives 64*290/128 - 10 =
// 135, which is then clamped to the brightness range.
int16_t SliderBrightness(int32_t mouseH, int32_t sliderLeft)
{
    int32_t b = (mouseH - sliderLeft) * 290 / 128 - 10;
    if (b < kFlareBrightnessMin) b = kFlareBrightnessMin;
    if (b > kFlareBrightnessMax) b = kFlareBrightnessMax;
    return int16_t(b);
}

// This is the inverse of SliderBrightness: 135 gives (17280 + 1280) / 290 = 64 pixels from the
// left, and -10 gives 0.
int32_t SliderThumb(int16_t brightness, int32_t sliderLeft) { return sliderLeft + (brightness * 128 + 1280) / 290; }

// The result is a Pascal string whose first byte is the length.
void floattostring(float value, Str255 text)
{
    // Hundredths, rounded; the whole part, ".", and two digits.
    const long long h = std::llround(double(value) * 100.0);
    // The sign is printed once, from h, so -1.05 gives h = -105 and "-1.05". A value that rounds
    // to 0, such as -0.004, prints "0.00" with no sign.
    const long long a = h < 0 ? -h : h;
    char buffer[64];
    const int n = std::snprintf(buffer, sizeof buffer, "%s%lld.%02lld", h < 0 ? "-" : "", a / 100, a % 100);
    text[0] = uint8_t(n);
    std::memcpy(text + 1, buffer, size_t(n));
}

// Parses a Pascal string: spaces, an optional sign, digits, an optional point with more digits,
// then spaces. At most three decimals are kept, so " -3.14159 " gives -3.141.
bool stringtofloat(ConstStr255Param text, float *value)
{
    size_t i = 1;
    const size_t end = size_t(text[0]) + 1;
    while (i < end && text[i] == ' ') ++i;
    bool negative = false;
    if (i < end && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    int64_t whole = 0, thousandths = 0;
    int digits = 0;
    for (; i < end && text[i] >= '0' && text[i] <= '9'; ++i, ++digits)
        if (whole < 100000000) whole = whole * 10 + (text[i] - '0');
    if (i < end && text[i] == '.') {
        ++i;
        int places = 0;
        for (; i < end && text[i] >= '0' && text[i] <= '9'; ++i, ++digits)
            if (places < 3) {
                thousandths = thousandths * 10 + (text[i] - '0');
                ++places;
            }
        // The kept decimals are scaled to thousandths: ".5" is 5, then 500, giving 0.5.
        for (; places < 3; ++places) thousandths *= 10;
    }
    while (i < end && text[i] == ' ') ++i;
    // There must be at least one digit and nothing left over: "." and "1x" fail, while "5." gives
    // 5.
    if (digits == 0 || i != end) return false;
    const double v = double(whole) + double(thousandths) / 1000.0;
    *value = float(negative ? -v : v);
    return true;
}

namespace {

// Returns the FlareState that Attach stored in the aux window's refCon, or null when there is
// none.
FlareState *StateOf(DialogPtr dialog)
{
    AuxWinHandle aux = nullptr;
    if (!dialog || !GetAuxWin(dialog, &aux) || !aux) return nullptr;
    return reinterpret_cast<FlareState *>((**aux).awRefCon);
}

void Attach(DialogPtr dialog, FlareState *s)
{
    AuxWinHandle aux = nullptr;
    if (GetAuxWin(dialog, &aux) && aux) (**aux).awRefCon = reinterpret_cast<intptr_t>(s);
}

Handle ItemHandle(DialogPtr dialog, int16_t item, Rect *box = nullptr)
{
    int16_t type = 0;
    Handle h = nullptr;
    Rect r{};
    GetDialogItem(dialog, item, &type, &h, &r);
    if (box) *box = r;
    return h;
}

// The keys of the flare dialogs: Return and Enter choose OK, Escape and
// Command-period Cancel (each flashing its button); in the main dialog Tab
// reports the brightness field and the arrows their pseudo-items. Every
// mouse-down's modifiers are kept for the preview's option-click.
Boolean DialogFilter(DialogPtr dialog, EventRecord *event, int16_t *item)
{
    if (!event) return false;
    FlareState *s = StateOf(dialog);
    // A mouse-down is never consumed. Its modifiers are kept so the main loop can tell an
    // option-click once the preview item is reported.
    if (event->what == mouseDown) {
        if (s) s->clickModifiers = event->modifiers;
        return false;
    }
    if (event->what != keyDown && event->what != autoKey) return false;
    if (filters::ClassicDialogKey(dialog, event, item, kFlareOK, kFlareCancel)) return true;
    const uint8_t ch = uint8_t(event->message & charCodeMask);
    // While the precise dialog is open, Tab and the arrows are left to the text fields.
    if (s && !s->preciseOpen) {
        if (ch == 9) {
            *item = kFlareBrightnessText;
            return true;
        }
        // Character codes 28 to 31 are the arrow keys. The code itself is returned as the item, so
        // nudge and the main loop depend on kFlareLeft..kFlareDown having these values.
        if (ch >= 28 && ch <= 31) {
            *item = int16_t(ch);
            return true;
        }
    }
    return false;
}

// The crosshair, in XOR: a vertical stroke from 2 above to 2 below the
// point, horizontal strokes 1 to 2 pixels left and right of it.
void DoX(FlareState &s)
{
    // The crosshair is drawn in XOR, so a second identical call erases it. Callers bracket every
    // move with DoX before and after.
    const int16_t x = int16_t(s.proxyRect.left + s.crossH), y = int16_t(s.proxyRect.top + s.crossV);
    PenNormal();
    PenMode(patXor);
    MoveTo(x, int16_t(y - 2));
    LineTo(x, int16_t(y + 2));
    MoveTo(int16_t(x - 2), y);
    LineTo(int16_t(x - 1), y);
    MoveTo(int16_t(x + 1), y);
    LineTo(int16_t(x + 2), y);
    PenNormal();
}

// The preview item: the flared proxy through the host's pixel display,
// a frame one pixel outside it, and the crosshair.
void DoBox(DialogPtr dialog, int16_t)
{
    FlareState *s = StateOf(dialog);
    if (!s || !s->preview) return;
    FilterRecord *r = s->record;
    LGPixelMap map{};
    map.version = 0;
    map.bounds = VRect{0, 0, s->proxyHeight, s->proxyWidth};
    map.imageMode = kModeRGBColor;
    // The preview is one interleaved buffer with proxyPlanes bytes per pixel and no row padding,
    // as MakePrev allocates it.
    map.rowBytes = s->proxyWidth * s->proxyPlanes;
    map.colBytes = s->proxyPlanes;
    map.planeBytes = 1;
    map.baseAddr = s->preview;
    map.colorTable = nullptr;
    const VRect area{0, 0, s->proxyHeight, s->proxyWidth};
    if (r->pixelDisplayProc) r->pixelDisplayProc(&map, &area, s->proxyRect.top, s->proxyRect.left, nullptr);
    Rect frame = s->proxyRect;
    InsetRect(&frame, -1, -1);
    PenNormal();
    FrameRect(&frame);
    DoX(*s);
}

void DrawPISliderAt(FlareState &s)
{
    const Rect &r = s.sliderRect;
    EraseRect(&r);
    MoveTo(int16_t(r.left + 8), int16_t(r.top + 4));
    LineTo(int16_t(r.right - 12), int16_t(r.top + 4));
    if (s.brightness < kFlareBrightnessMin) return;
    MoveTo(int16_t(SliderThumb(s.brightness, r.left)), int16_t(r.top + 5));
    DrawPISlider();
}

void DoSlider(DialogPtr dialog, int16_t)
{
    if (FlareState *s = StateOf(dialog)) DrawPISliderAt(*s);
}

// Keeps the untouched proxy and makes the preview buffer.
bool MakePrev(FlareState &s)
{
    FilterRecord *r = s.record;
    s.proxyWidth = int16_t(RectWidth(r->srcRect));
    s.proxyHeight = int16_t(RectHeight(r->srcRect));
    // Bytes per pixel are the host's column stride when it gives one, otherwise the number of
    // planes from the first to the last.
    s.proxyPlanes = r->srcColumnStride > 0 ? r->srcColumnStride : r->srcLastPlane - r->srcFirstPlane + 1;
    if (s.proxyWidth <= 0 || s.proxyHeight <= 0 || !r->srcPixels) return false;
    const Size bytes = Size(s.proxyWidth) * s.proxyHeight * s.proxyPlanes;
    // The preview buffer is asked for only once the copy exists. On failure FreePrev releases
    // whichever of the two was made.
    s.saved = reinterpret_cast<uint8_t *>(NewPtr(bytes));
    s.preview = s.saved ? reinterpret_cast<uint8_t *>(NewPtr(bytes)) : nullptr;
    if (!s.preview) return false;
    const size_t row = size_t(s.proxyWidth) * size_t(s.proxyPlanes);
    // Rows are copied one at a time because the host's row stride may exceed width * planes, while
    // the copy is packed.
    for (int32_t y = 0; y < s.proxyHeight; ++y)
        std::memcpy(s.saved + size_t(y) * row, static_cast<const uint8_t *>(r->srcPixels) + ptrdiff_t(y) * r->srcRowStride,
                    row);
    return true;
}

void FreePrev(FlareState &s)
{
    if (s.saved) DisposePtr(reinterpret_cast<Ptr>(s.saved));
    if (s.preview) DisposePtr(reinterpret_cast<Ptr>(s.preview));
    s.saved = s.preview = nullptr;
}

// The proxy restored from the copy and the lens program run on it with
// the preview's tables. The host's random seed is put back afterwards, so
// the number of previews never changes the final image.
bool ComputePrev(FlareState &s)
{
    if (CursHandle watch = GetCursor(watchCursor)) SetCursor(*watch);
    // Each preview starts from the untouched proxy, so flares never pile up across previews.
    std::memcpy(s.preview, s.saved, size_t(s.proxyWidth) * s.proxyHeight * s.proxyPlanes);
    FlareRender f{};
    f.lens = s.lensType;
    f.rows = s.proxyHeight;
    f.cols = s.proxyWidth;
    f.colBytes = s.proxyPlanes;
    f.rowBytes = s.proxyWidth * s.proxyPlanes;
    f.pixels = s.preview;
    f.bright = float(s.brightness) / 100.0f;
    f.fx = s.fracX;
    f.fy = s.fracY;
    const int32_t seed = GetRandSeed();
    s.g.inDialog = true;
    // The shared result code is cleared before and after the render, so a preview never leaves an
    // error for the filter. Failure is passed on through previewFailed instead.
    s.g.resultCode = 0;
    const int16_t err = RenderLens(s.g, f, PreviewTableSize(s.proxyWidth));
    s.g.resultCode = 0;
    SetRandSeed(seed);
    SetArrowCursor();
    // Without memory for the preview's tables the dialog ends (its loop
    // sees previewFailed) and the filter reports it.
    if (err != noErr) s.previewFailed = true;
    return err == noErr;
}

void RedrawPreview(FlareState &s)
{
    GrafPtr saved;
    GetPort(&saved);
    SetPort(s.dialog);
    DoBox(s.dialog, kFlarePreview);
    SetPort(saved);
}

void Refresh(FlareState &s)
{
    ComputePrev(s);
    RedrawPreview(s);
}

int16_t Limit(int32_t v, int32_t hi) { return int16_t(v < 0 ? 0 : v > hi ? hi : v); }

// A new crosshair position: the centre's fractions follow.
void PlaceCross(FlareState &s, int32_t h, int32_t v)
{
    // The crosshair may sit one past the proxy's edge, so a fraction can pass 1: width 100 and
    // crossH 101 give 1.01.
    s.crossH = Limit(h, s.proxyWidth + 1);
    s.crossV = Limit(v, s.proxyHeight + 1);
    s.fracX = float(s.crossH) / float(s.proxyWidth);
    s.fracY = float(s.crossV) / float(s.proxyHeight);
}

// The crosshair where the fractions put it.
void CrossFromFractions(FlareState &s)
{
    // The product is truncated: 0.505 of 100 columns gives column 50.
    s.crossH = Limit(int32_t(s.fracX * float(s.proxyWidth)), s.proxyWidth + 1);
    s.crossV = Limit(int32_t(s.fracY * float(s.proxyHeight)), s.proxyHeight + 1);
}

// The first click places the crosshair at once; dragging moves it. The costly preview is
// recomputed only once, after release.
void trackx(FlareState &s)
{
    SetPort(s.dialog);  // GetMouse answers in the dialog's coordinates
    Point mouse;
    GetMouse(&mouse);
    DoX(s);
    PlaceCross(s, mouse.h - s.proxyRect.left, mouse.v - s.proxyRect.top);
    DoX(s);
    while (StillDown()) {
        GetMouse(&mouse);
        const int16_t h = Limit(mouse.h - s.proxyRect.left, s.proxyWidth + 1);
        const int16_t v = Limit(mouse.v - s.proxyRect.top, s.proxyHeight + 1);
        // An unchanged position skips the XOR pair, which would only flicker.
        if (h == s.crossH && v == s.crossV) continue;
        DoX(s);
        PlaceCross(s, h, v);
        DoX(s);
    }
    Refresh(s);
}

// Each arrow moves the crosshair one proxy pixel and recomputes the preview.
void nudge(FlareState &s, int16_t item)
{
    int32_t h = s.crossH, v = s.crossV;
    if (item == kFlareLeft) --h;
    if (item == kFlareRight) ++h;
    if (item == kFlareUp) --v;
    if (item == kFlareDown) ++v;
    PlaceCross(s, h, v);
    Refresh(s);
}

void SetLensButtons(FlareState &s)
{
    // Radio buttons: only the button at the current lens index is on.
    for (int16_t i = kFlareFirstLens; i <= kFlareLastLens; ++i)
        SetControlValue(reinterpret_cast<ControlHandle>(ItemHandle(s.dialog, i)), i - kFlareFirstLens == s.lensType);
}

void TrackSlider(FlareState &s)
{
    SetPort(s.dialog);
    Point mouse;
    GetMouse(&mouse);
    // Starting one pixel off the mouse makes the first pass always update, even without movement.
    int16_t lastH = int16_t(mouse.h - 1);
    do {
        GetMouse(&mouse);
        if (mouse.h == lastH) continue;
        lastH = mouse.h;
        s.brightness = SliderBrightness(mouse.h, s.sliderRect.left);
        StuffNumber(s.dialog, kFlareBrightnessText, s.brightness);
        DrawPISliderAt(s);
    } while (StillDown());
    // The preview is made current here, so a stale flag left by a typed value is cleared.
    s.stale = false;
    Refresh(s);
    SelectTextItem(s.dialog, kFlareBrightnessText);
}

// The precise position: the centre in target pixels, two decimals.
void DoPrecise(FlareState &s)
{
    FilterRecord *r = s.record;
    const float width = float(RectWidth(r->targetRect)), height = float(RectHeight(r->targetRect));
    Handle tmpl = GetResource(FourCC("DLOG"), kFlarePreciseID);
    if (!tmpl) return;
    HNoPurge(tmpl);
    CenterDialog(tmpl);
    SetUpMoveableModal(tmpl, r->hostSignature);
    DialogPtr dialog = GetNewDialog(kFlarePreciseID, nullptr, reinterpret_cast<WindowPtr>(-1));
    if (!dialog) {
        HPurge(tmpl);
        return;
    }
    Attach(dialog, &s);
    SetOutlineOKHook(dialog, kFlareOutline);
    Str255 text;
    // The centre is shown in target pixels: a fraction of 0.25 on 400 columns shows "100.00".
    floattostring(s.fracX * width, text);
    StuffText(dialog, kPreciseX, text);
    floattostring(s.fracY * height, text);
    StuffText(dialog, kPreciseY, text);
    SelectTextItem(dialog, kPreciseX);
    ShowWindow(dialog);
    s.preciseOpen = true;
    float x = 0, y = 0;
    int16_t hit = 0;
    do {
        MoveableModalDialog(dialog, r->eventProc, &DialogFilter, &hit);
        if (hit != kFlareOK) continue;
        // Each field is read; one outside 0..limit is brought to the limit
        // and shown, the first such field is selected, a beep sounds and
        // the dialog stays open.
        const struct {
            int16_t item;
            float limit;
            float *value;
        } fields[2] = {{kPreciseX, width, &x}, {kPreciseY, height, &y}};
        int16_t firstBad = 0;
        for (const auto &f : fields) {
            FetchText(dialog, f.item, text);
            float v = 0;
            const bool number = stringtofloat(text, &v);
            if (number && v >= 0.0f && v <= f.limit) {
                *f.value = v;
                continue;
            }
            // A non-number or a negative value becomes 0; a value above the limit becomes the
            // limit.
            v = !number || v < 0.0f ? 0.0f : f.limit;
            floattostring(v, text);
            StuffText(dialog, f.item, text);
            if (!firstBad) firstBad = f.item;
        }
        if (firstBad) {
            SelectTextItem(dialog, firstBad);
            SysBeep(1);
            // Resetting hit keeps the loop, and so the dialog, going.
            hit = 0;
        }
    } while (hit != kFlareOK && hit != kFlareCancel);
    // Clearing preciseOpen gives Tab and the arrows back to the main dialog's filter.
    s.preciseOpen = false;
    DisposeDialog(dialog);
    HPurge(tmpl);
    // The crosshair and the preview draw into the main dialog, so its port must be current again.
    SetPort(s.dialog);
    if (hit != kFlareOK) return;
    // Pixels become fractions again: 100 of 400 gives 0.25. A zero-sized target gives 0.
    s.fracX = width > 0 ? x / width : 0.0f;
    s.fracY = height > 0 ? y / height : 0.0f;
    DoX(s);
    CrossFromFractions(s);
    DoX(s);
    Refresh(s);
}

// A number typed into the brightness field: in range and new, it moves
// the slider and leaves the preview stale until OK.
void BrightnessTyped(FlareState &s)
{
    // A bad, out-of-range or unchanged value is ignored. A good one moves only the slider; the
    // preview waits, flagged stale.
    Str255 text;
    FetchText(s.dialog, kFlareBrightnessText, text);
    int32_t n = 0;
    if (!StringToNumber(text, &n) || n < kFlareBrightnessMin || n > kFlareBrightnessMax || n == s.brightness) return;
    s.brightness = int16_t(n);
    SetPort(s.dialog);
    DrawPISliderAt(s);
    s.stale = true;
}

// OK: true when the dialog may close.
bool Accept(FlareState &s)
{
    // With a stale preview the first OK only refreshes it and keeps the dialog open; the next OK
    // can close it.
    if (s.stale) {
        s.stale = false;
        Refresh(s);
        return false;
    }
    int32_t n = s.brightness;
    // When FetchNumber rejects the field, a value it left in n that is in range and new is still
    // adopted and previewed. The dialog stays open either way.
    if (!FetchNumber(s.dialog, kFlareBrightnessText, kFlareBrightnessMin, kFlareBrightnessMax, &n)) {
        if (n >= kFlareBrightnessMin && n <= kFlareBrightnessMax && n != s.brightness) {
            s.brightness = int16_t(n);
            SetPort(s.dialog);
            DrawPISliderAt(s);
            Refresh(s);
        }
        return false;
    }
    s.brightness = int16_t(n);
    return true;
}

}  // namespace

// Runs the dialog from the stored settings on the proxy that DoParameters asked the host for.
// Settings are written back only on OK.
bool ReallyDoParameters(FlareState &s)
{
    FilterRecord *r = s.record;
    InitCursor();
    const FlareValues v = FlareSettingsValues(*reinterpret_cast<FlareParameters *>(*r->parameterHandle));
    s.fracX = v.centerX;
    s.fracY = v.centerY;
    s.brightness = v.brightness;
    s.lensType = v.lensType;
    s.stale = false;
    s.previewFailed = false;
    // An empty proxy or missing source pixels make MakePrev fail too, and that is also reported as
    // out of memory.
    if (!MakePrev(s)) {
        FreePrev(s);
        s.g.resultCode = resultNoMemory;
        return false;
    }
    Handle tmpl = GetResource(FourCC("DLOG"), kFlareDialogID);
    // Without the template no result code is set here, so the caller's cancel becomes the result.
    if (!tmpl) {
        FreePrev(s);
        return false;
    }
    HNoPurge(tmpl);
    CenterDialog(tmpl);
    SetUpMoveableModal(tmpl, r->hostSignature);
    DialogPtr dialog = GetNewDialog(kFlareDialogID, nullptr, reinterpret_cast<WindowPtr>(-1));
    if (!dialog) {
        HPurge(tmpl);
        FreePrev(s);
        return false;
    }
    s.dialog = dialog;
    Attach(dialog, &s);
    SetOutlineOKHook(dialog, kFlareOutline);
    int16_t type;
    Handle item;
    GetDialogItem(dialog, kFlarePreview, &type, &item, &s.previewRect);
    // The preview and slider items are drawn by DoBox and DoSlider, installed as the items'
    // procedures.
    SetDialogItem(dialog, kFlarePreview, type, reinterpret_cast<Handle>(&DoBox), &s.previewRect);
    GetDialogItem(dialog, kFlareSlider, &type, &item, &s.sliderRect);
    SetDialogItem(dialog, kFlareSlider, type, reinterpret_cast<Handle>(&DoSlider), &s.sliderRect);
    // The proxy is centred in the preview item: a 150-wide proxy in a 200-wide item starts 25
    // pixels in.
    const int16_t left = int16_t(s.previewRect.left + (RectWidth(s.previewRect) - s.proxyWidth) / 2);
    const int16_t top = int16_t(s.previewRect.top + (RectHeight(s.previewRect) - s.proxyHeight) / 2);
    s.proxyRect = Rect{top, left, int16_t(top + s.proxyHeight), int16_t(left + s.proxyWidth)};
    CrossFromFractions(s);
    SetLensButtons(s);
    StuffNumber(dialog, kFlareBrightnessText, s.brightness);
    SelectTextItem(dialog, kFlareBrightnessText);
    ComputePrev(s);
    ShowWindow(dialog);

    // If the first preview already failed, the loop never runs and the dialog closes as cancelled.
    int16_t hit = s.previewFailed ? kFlareCancel : 0;
    while (hit != kFlareOK && hit != kFlareCancel) {
        MoveableModalDialog(dialog, r->eventProc, &DialogFilter, &hit);
        if (hit == kFlarePreview) {
            // An option-click opens the precise dialog after the button is released; a plain click
            // drags the crosshair.
            if (s.clickModifiers & optionKey) {
                // Let go of the button before the next dialog opens.
                while (StillDown()) {
                }
                DoPrecise(s);
            } else {
                trackx(s);
            }
        } else if (hit >= kFlareLeft && hit <= kFlareDown) {
            nudge(s, hit);
        } else if (hit == kFlareBrightnessText) {
            BrightnessTyped(s);
        } else if (hit == kFlareSlider) {
            TrackSlider(s);
        } else if (hit >= kFlareFirstLens && hit <= kFlareLastLens) {
            s.lensType = int16_t(hit - kFlareFirstLens);
            SetLensButtons(s);
            Refresh(s);
        } else if (hit == kFlareOK && !Accept(s)) {
            hit = 0;
        }
        // A preview that failed during any action ends the dialog as a cancel.
        if (s.previewFailed) hit = kFlareCancel;
    }

    DisposeDialog(dialog);
    s.dialog = nullptr;
    HPurge(tmpl);
    FreePrev(s);
    // The caller keeps the first result code, so out of memory wins over its later cancel.
    if (s.previewFailed) s.g.resultCode = resultNoMemory;
    if (hit != kFlareOK) return false;
    FlareValues out{s.fracX, s.fracY, s.brightness, s.lensType};
    FlareSettingsStore(*reinterpret_cast<FlareParameters *>(*r->parameterHandle), out);
    return true;
}
