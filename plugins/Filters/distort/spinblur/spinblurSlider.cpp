// The amount slider's scale: 128 pixels from 1 to 100, starting 10 pixels
// in from the item's left edge.
#include "spinblurSettings.h"
#include "spinblurState.h"

int16_t SliderAmount(int32_t h, int32_t left)
{
    const int32_t v = ((h - left - 10) * 100) / 128;  // towards zero
    return int16_t(v <= 0 ? 1 : v > kSpinBlurAmountMax ? kSpinBlurAmountMax : v);
}

