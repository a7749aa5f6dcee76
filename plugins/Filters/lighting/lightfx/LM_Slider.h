// The lighting dialog's slider control: a control definition ('CDEF' 129,
// registered as "SliderControl", entry SC_main) drawing a bar with a thumb,
// the value above the thumb, a title on the left and a label at each end.
//
// The reference value a slider is created with holds, in its high 16 bits,
// the 'STR#' of its end labels (strings 1 and 2) and in its low 16 bits the
// room left of the bar for the title. At initialisation the definition
// replaces it by its own 520-byte block (LM_slider_type_0).
#pragma once

#include <cstdint>

#include "protocol/Types.h"
#include "ridedu/windows/Controls.h"

constexpr int16_t kLM_SliderCDEF = 129;
constexpr int16_t kLM_SliderProcID = kLM_SliderCDEF * 16;
constexpr int16_t kLM_SliderPart = 130;
constexpr int16_t kLM_PercentLabels = 134;  // a slider with these labels reads 0..100 %
constexpr int16_t kLM_SliderFont = 1, kLM_SliderFontSize = 9;

struct LM_slider_type_0 {
    Str255 leftLabel;
    Str255 rightLabel;
    int16_t labelsID;  // the 'STR#' of the labels
    int16_t inset;     // room left of the bar
    int32_t reserved;
};
static_assert(sizeof(LM_slider_type_0) == 520);

// Geometry of a slider in rectangle r with the given inset.
struct LM_SliderGeometry {
    int32_t barMin, barMax, barY;
};
LM_SliderGeometry LM_SliderLayout(const Rect &r, int16_t inset);
// The thumb's x for a value in 0..max.
int32_t LM_SliderThumbX(const LM_SliderGeometry &g, int32_t value, int32_t max);
// The value at mouse x, in 0..max.
int32_t LM_SliderValueAt(const LM_SliderGeometry &g, int32_t x, int32_t max);
// The number shown above the thumb: value * 100 / max with the percent
// labels, else value * 200 / max - 100.
int32_t LM_SliderShownValue(int16_t labelsID, int32_t value, int32_t max);
// The control part 130 within the bar, 4 pixels beyond each end, 2 above and 6 below
// its line; 0 elsewhere.
int16_t LM_SliderHitTest(const LM_SliderGeometry &g, Point p);

extern "C" intptr_t SC_main(int16_t varCode, ControlHandle control, int16_t message, intptr_t param);
// Registers SC_main with the host for the current resource file.
OSErr LM_RegisterSlider();
