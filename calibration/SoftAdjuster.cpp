// SoftAdjuster: gray levels as TrueColor pixel values computed through the
// ramps; the caller redraws after each change of settings.
#include <bit>

#include "ColorAdjust.h"

namespace {

struct SoftData {
    unsigned char red[256], green[256], blue[256];
};

SoftData *Data(ColorAdjuster *adjuster) { return static_cast<SoftData *>(adjuster->data); }

// A ramp value (0..255) in a field of the mask's width, rounded; an 8-bit
// field holds it as it is.
unsigned long Field(unsigned char value, unsigned long mask, unsigned char shift)
{
    const int width = std::popcount(mask >> shift);
    if (width == 8) return static_cast<unsigned long>(value) << shift;
    const unsigned long top = (width >= 32 ? 0xFFFFFFFFul : (1ul << width) - 1);
    return ((value * top + 127) / 255) << shift;
}

unsigned long SoftGetGray(ColorAdjuster *adjuster, int index)
{
    const int k = GrayLevel(adjuster, index) * 255 / (adjuster->grayCount - 1);
    const SoftData *data = Data(adjuster);
    const XVisualInfo &info = *adjuster->visualInfo;
    return Field(data->red[k], info.red_mask, adjuster->redShift) |
           Field(data->green[k], info.green_mask, adjuster->greenShift) |
           Field(data->blue[k], info.blue_mask, adjuster->blueShift);
}

bool SoftMakeAdjustments(ColorAdjuster *adjuster, const Adjustments *settings)
{
    SoftData *data = Data(adjuster);
    MakeRamps(settings, 1.0, data->red, data->green, data->blue);
    return true;
}

void SoftFree(ColorAdjuster *adjuster)
{
    delete Data(adjuster);
    adjuster->data = nullptr;
}

}  // namespace

bool CreateSoftAdjuster(ColorAdjuster *adjuster)
{
    // Pixels are composed from colour fields: TrueColor and DirectColor only.
    const int visualClass = adjuster->visualInfo->c_class;
    if (visualClass != TrueColor && visualClass != DirectColor) return false;
    auto *data = new SoftData;
    for (int i = 0; i < 256; ++i) data->red[i] = data->green[i] = data->blue[i] = static_cast<unsigned char>(i);
    adjuster->data = data;
    adjuster->soft = true;
    adjuster->colormap = 0;
    adjuster->freeProc = SoftFree;
    adjuster->getGrayProc = SoftGetGray;
    adjuster->makeAdjustmentsProc = SoftMakeAdjustments;
    return true;
}
