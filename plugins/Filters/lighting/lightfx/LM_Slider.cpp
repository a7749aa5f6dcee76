// The slider control definition.
#include "LM_Slider.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "ridedu/events/Events.h"
#include "ridedu/memory/Memory.h"
#include "ridedu/quickdraw/QuickDraw.h"
#include "ridedu/resources/Resources.h"
#include "utils/DialogUtilities.h"

// The bar starts inset plus 4 pixels right of the rectangle's left edge and ends 5 short of its
// right edge. barMax is never below barMin, so the span is never negative. barY is one below the
// vertical middle. Example: left 10, right 200, top 0, bottom 40, inset 48 gives barMin 62, barMax
// 195, barY 21.
LM_SliderGeometry LM_SliderLayout(const Rect &r, int16_t inset)
{
    const int32_t barMin = int32_t(r.left) + inset + 4;
    const int32_t barMax = std::max<int32_t>(barMin, int32_t(r.right) - 5);
    return LM_SliderGeometry{barMin, barMax, (int32_t(r.top) + r.bottom) / 2 + 1};
}

int32_t LM_SliderThumbX(const LM_SliderGeometry &g, int32_t value, int32_t max)
{
    // A zero or negative max has no scale, so the thumb sits at the bar's left end.
    if (max <= 0) return g.barMin;
    // The value is clamped to 0..max and scaled linearly in 64 bits, so the product cannot
    // overflow. Example: barMin 62, barMax 195 (span 133), value 50, max 100 gives 62 + 6650/100 =
    // 128.
    return g.barMin + int32_t(int64_t(std::clamp(value, 0, max)) * (g.barMax - g.barMin) / max);
}

int32_t LM_SliderValueAt(const LM_SliderGeometry &g, int32_t x, int32_t max)
{
    const int32_t span = g.barMax - g.barMin;
    // A bar with no width, or no range, maps every x to 0.
    if (span <= 0 || max <= 0) return 0;
    // x is clamped to the bar and scaled back to 0..max, and adding span/2 rounds to nearest.
    // Example: span 133, max 100, x 128 gives (66*100 + 66)/133 = 50, which undoes
    // LM_SliderThumbX.
    const int64_t v = (int64_t(std::clamp(x, g.barMin, g.barMax) - g.barMin) * max + span / 2) / span;
    return int32_t(std::clamp<int64_t>(v, 0, max));
}

int32_t LM_SliderShownValue(int16_t labelsID, int32_t value, int32_t max)
{
    if (max <= 0) return 0;
    if (labelsID == kLM_PercentLabels) return int32_t(int64_t(value) * 100 / max);
    // Other labels read -100..100 around the middle. Example: value 25, max 100 gives 50 - 100 =
    // -50.
    return int32_t(int64_t(value) * 200 / max - 100);
}

int16_t LM_SliderHitTest(const LM_SliderGeometry &g, Point p)
{
    const bool across = p.h >= g.barMin - 4 && p.h <= g.barMax + 4;
    const bool down = p.v >= g.barY - 2 && p.v <= g.barY + 6;
    return across && down ? kLM_SliderPart : 0;
}

namespace {

// After initCntl the reference value holds the block pointer, or 0 if allocation failed, so
// callers test the result for null.
LM_slider_type_0 *Block(ControlHandle c) { return reinterpret_cast<LM_slider_type_0 *>((**c).contrlRfCon); }

LM_SliderGeometry Layout(ControlHandle c)
{
    const LM_slider_type_0 *b = Block(c);
    // Without a block the layout uses inset 0.
    return LM_SliderLayout((**c).contrlRect, b ? b->inset : 0);
}

void Init(ControlHandle c)
{
    // The packed labels and inset are read before the reference value is overwritten with the
    // block pointer.
    const intptr_t ref = (**c).contrlRfCon;
    auto *b = reinterpret_cast<LM_slider_type_0 *>(NewPtrClear(sizeof(LM_slider_type_0)));
    if (!b) {
        (**c).contrlRfCon = 0;
        return;
    }
    // High half is the 'STR#' ID, low half the inset. Example: (134 << 16) | 48 gives labelsID 134
    // (percent labels) and inset 48.
    b->labelsID = int16_t(uint32_t(ref) >> 16);
    b->inset = int16_t(ref & 0xFFFF);
    GetIndString(b->leftLabel, b->labelsID, 1);
    GetIndString(b->rightLabel, b->labelsID, 2);
    (**c).contrlRfCon = reinterpret_cast<intptr_t>(b);
}

void Text(ConstStr255Param s, int32_t h, int32_t v)
{
    MoveTo(int16_t(h), int16_t(v));
    DrawString(s);
}

void Draw(ControlHandle c)
{
    if (!(**c).contrlVis) return;
    const LM_slider_type_0 *b = Block(c);
    const Rect r = (**c).contrlRect;
    const LM_SliderGeometry g = Layout(c);
    // A hilite of 255 marks an inactive control, which is drawn in mid grey.
    const bool dimmed = (**c).contrlHilite == 255;
    GrafPtr port = ::qd.thePort;
    // The port's font and size are kept here and restored at the end, so drawing leaves the port's
    // text settings unchanged.
    const int16_t font = port ? port->txFont : 0, size = port ? port->txSize : 0;
    RGBColor fore;
    GetForeColor(&fore);
    PenNormal();
    // The whole rectangle is erased first, so the old thumb and value vanish; SetValue relies on
    // this when it redraws.
    EraseRect(&r);
    const RGBColor ink = dimmed ? RGBColor{32768, 32768, 32768} : RGBColor{0, 0, 0};
    RGBForeColor(&ink);
    TextFont(kLM_SliderFont);
    TextSize(kLM_SliderFontSize);
    Str255 title;
    // Copies the Pascal title: the length byte plus that many characters.
    std::memcpy(title, (**c).contrlTitle, size_t((**c).contrlTitle[0]) + 1);
    Text(title, r.left, g.barY + 3);
    // The bar, the thumb below it, the value above the thumb.
    MoveTo(int16_t(g.barMin), int16_t(g.barY));
    LineTo(int16_t(g.barMax), int16_t(g.barY));
    const int32_t x = LM_SliderThumbX(g, (**c).contrlValue, (**c).contrlMax);
    MoveTo(int16_t(x), int16_t(g.barY + 1));
    // The pen is placed just below the bar at the thumb's x before the thumb is drawn.
    DrawPISlider();
    // The value and end labels need the block, so a control whose allocation failed shows only
    // title, bar and thumb.
    if (b) {
        char digits[16];
        const int n = std::snprintf(digits, sizeof digits, "%d",
                                    int(LM_SliderShownValue(b->labelsID, (**c).contrlValue, (**c).contrlMax)));
        Str255 value;
        // snprintf's count becomes the Pascal length byte; a 32-bit int prints at most 11
        // characters, which fits in 16 bytes.
        value[0] = uint8_t(n);
        std::memcpy(value + 1, digits, size_t(n));
        const int32_t w = StringWidth(value);
        // The value is centred on the thumb but kept inside the rectangle; the max keeps the upper
        // bound at or above r.left when the text is wider than the control.
        Text(value, std::clamp<int32_t>(x - w / 2, r.left, std::max<int32_t>(r.left, r.right - w)), g.barY - 3);
        Text(b->leftLabel, g.barMin, r.bottom - 1);
        // The right label is right-aligned to the bar's end.
        Text(b->rightLabel, g.barMax - StringWidth(b->rightLabel), r.bottom - 1);
    }
    TextFont(font);
    TextSize(size);
    RGBForeColor(&fore);
}

void SetValue(ControlHandle c, int32_t v)
{
    // The new value is clamped to the control's min and max; an unchanged value skips the redraw,
    // which spares repaints while the mouse is held still.
    const int16_t nv = int16_t(std::clamp<int32_t>(v, (**c).contrlMin, (**c).contrlMax));
    if (nv == (**c).contrlValue) return;
    (**c).contrlValue = nv;
    Draw(c);
}

// The thumb follows the mouse within the bar until the button goes up.
void DragThumb(ControlHandle c)
{
    // The layout is computed once, as the rectangle does not change during the drag.
    const LM_SliderGeometry g = Layout(c);
    Point p;
    GetMouse(&p);
    // Reading the mouse once before the loop makes a plain click set the value too.
    SetValue(c, LM_SliderValueAt(g, p.h, (**c).contrlMax));
    while (WaitMouseUp()) {
        GetMouse(&p);
        SetValue(c, LM_SliderValueAt(g, p.h, (**c).contrlMax));
    }
}

}  // namespace

extern "C" intptr_t SC_main(int16_t, ControlHandle c, int16_t message, intptr_t param)
{
    if (!c) return 0;
    switch (message) {
    case drawCntl: Draw(c); return 0;
    case testCntl: {
        // An inactive control reports no part, so it cannot be clicked.
        if ((**c).contrlHilite == 255) return 0;
        const uint32_t packed = uint32_t(param);
        // The point arrives packed with v in the high 16 bits and h in the low 16 bits.
        const Point p{int16_t(packed >> 16), int16_t(packed & 0xFFFF)};
        return LM_SliderHitTest(Layout(c), p);
    }
    case calcCRgns:
    case calcCntlRgn: {
        const Rect r = (**c).contrlRect;
        // The whole rectangle is the control's region; a null region handle is skipped.
        if (param) RectRgn(reinterpret_cast<RgnHandle>(param), &r);
        return 0;
    }
    case calcThumbRgn: {
        const LM_SliderGeometry g = Layout(c);
        const int32_t x = LM_SliderThumbX(g, (**c).contrlValue, (**c).contrlMax);
        // Rect order is top, left, bottom, right: the thumb region spans 5 rows below the bar and
        // x-4 to x+5.
        const Rect r{int16_t(g.barY + 1), int16_t(x - 4), int16_t(g.barY + 6), int16_t(x + 5)};
        if (param) RectRgn(reinterpret_cast<RgnHandle>(param), &r);
        return 0;
    }
    case initCntl: Init(c); return 0;
    case dispCntl:
        // The block is freed and the reference value cleared, so a later Block returns null.
        if (LM_slider_type_0 *b = Block(c)) DisposePtr(reinterpret_cast<Ptr>(b));
        (**c).contrlRfCon = 0;
        return 0;
    case posCntl: {
        // The Control Manager's own drag moved the thumb by (dv, dh).
        const LM_SliderGeometry g = Layout(c);
        // Only the horizontal offset in the low 16 bits is used; the thumb's old x plus dh is
        // mapped back to a value.
        const int16_t dh = int16_t(uint32_t(param) & 0xFFFF);
        const int32_t x = LM_SliderThumbX(g, (**c).contrlValue, (**c).contrlMax) + dh;
        SetValue(c, LM_SliderValueAt(g, x, (**c).contrlMax));
        return 0;
    }
    case thumbCntl: {
        auto *limits = reinterpret_cast<IndicatorDragConstraint *>(param);
        if (!limits) return 0;
        const LM_SliderGeometry g = Layout(c);
        // The thumb may travel only along the bar, horizontally, and the unbounded slop rectangle
        // keeps the drag from being cancelled anywhere.
        limits->limitRect = Rect{int16_t(g.barY - 2), int16_t(g.barMin), int16_t(g.barY + 6), int16_t(g.barMax)};
        limits->slopRect = Rect{-32767, -32767, 32767, 32767};
        limits->axis = hAxisOnly;
        return 0;
    }
    // Returning 1 tells the Control Manager the definition did the dragging itself.
    case dragCntl: DragThumb(c); return 1;
    default: return 0;
    }
}

OSErr LM_RegisterSlider()
{
    return RegisterCodeResource(FourCC("CDEF"), kLM_SliderCDEF, "SliderControl", reinterpret_cast<ProcPtr>(&SC_main));
}
