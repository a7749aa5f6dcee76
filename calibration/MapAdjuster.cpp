// MapAdjuster: gray levels in writable colormap cells. The cells come from
// the screen's default colormap when it can spare them, else from a private
// copy of it (its top cells); settings rewrite the cells, so what is drawn
// with them changes without a redraw.
#include <vector>

#include "ColorAdjust.h"

namespace {

struct MapData {
    std::vector<unsigned long> pixels;  // the gray cells, darkest first
    bool ownColormap = false;
};

MapData *Data(ColorAdjuster *adjuster) { return static_cast<MapData *>(adjuster->data); }

// Collects the X errors of a stretch of requests instead of letting the
// default handler end the program (a server may refuse a colormap).
class ErrorTrap {
public:
    explicit ErrorTrap(Display *display) : display_(display)
    {
        XSync(display_, False);
        failed_ = false;
        previous_ = XSetErrorHandler(Handler);
    }
    ~ErrorTrap() { XSetErrorHandler(previous_); }
    bool Failed()
    {
        XSync(display_, False);
        return failed_;
    }

private:
    static int Handler(Display *, XErrorEvent *)
    {
        failed_ = true;
        return 0;
    }
    static inline bool failed_ = false;
    Display *display_;
    XErrorHandler previous_;
};

bool StoreInitialRamp(ColorAdjuster *adjuster, Colormap colormap)
{
    const int n = adjuster->grayCount;
    const std::vector<unsigned long> &pixels = Data(adjuster)->pixels;
    std::vector<XColor> colors(n);
    for (int i = 0; i < n; ++i) {
        const unsigned short level = i == n / 2 ? 0x7FFF : static_cast<unsigned short>(i * 65535 / (n - 1));
        colors[i].pixel = pixels[i];
        colors[i].red = colors[i].green = colors[i].blue = level;
        colors[i].flags = DoRed | DoGreen | DoBlue;
    }
    ErrorTrap trap(adjuster->display);
    XStoreColors(adjuster->display, colormap, colors.data(), n);
    return !trap.Failed();
}

// A colormap of the visual holding the default colormap's colours.
Colormap PrivateCopy(ColorAdjuster *adjuster, Visual *visual)
{
    Display *display = adjuster->display;
    const XVisualInfo &info = *adjuster->visualInfo;
    Screen *screen = adjuster->screen;
    ErrorTrap trap(display);
    const Colormap colormap = XCreateColormap(display, RootWindowOfScreen(screen), visual, AllocAll);
    if (trap.Failed()) return 0;
    const Colormap shared = DefaultColormapOfScreen(screen);
    // Only the entries both maps hold.
    const int count = std::min(info.colormap_size, DefaultVisualOfScreen(screen)->map_entries);
    std::vector<XColor> colors(count);
    if (info.c_class == PseudoColor) {
        for (int i = 0; i < count; ++i) colors[i].pixel = static_cast<unsigned long>(i);
        XQueryColors(display, shared, colors.data(), count);
        for (XColor &c : colors) c.flags = DoRed | DoGreen | DoBlue;
        XStoreColors(display, colormap, colors.data(), count);
    } else {
        const unsigned char shifts[3] = {adjuster->redShift, adjuster->greenShift, adjuster->blueShift};
        const char flags[3] = {DoRed, DoGreen, DoBlue};
        for (int pass = 0; pass < 3; ++pass) {
            for (int i = 0; i < count; ++i) colors[i].pixel = static_cast<unsigned long>(i) << shifts[pass];
            XQueryColors(display, shared, colors.data(), count);
            for (XColor &c : colors) c.flags = flags[pass];
            XStoreColors(display, colormap, colors.data(), count);
        }
    }
    if (trap.Failed()) {
        XFreeColormap(display, colormap);
        return 0;
    }
    return colormap;
}

unsigned long MapGetGray(ColorAdjuster *adjuster, int index) { return Data(adjuster)->pixels[GrayLevel(adjuster, index)]; }

bool MapMakeAdjustments(ColorAdjuster *adjuster, const Adjustments *settings)
{
    unsigned char ramps[3][256];
    MakeRamps(settings, 1.0, ramps[0], ramps[1], ramps[2]);
    const int n = adjuster->grayCount;
    std::vector<XColor> colors(n);
    for (int i = 0; i < n; ++i) {
        const int k = i * 255 / (n - 1);
        colors[i].pixel = Data(adjuster)->pixels[i];
        colors[i].red = static_cast<unsigned short>(ramps[0][k] << 8);
        colors[i].green = static_cast<unsigned short>(ramps[1][k] << 8);
        colors[i].blue = static_cast<unsigned short>(ramps[2][k] << 8);
        colors[i].flags = DoRed | DoGreen | DoBlue;
    }
    XStoreColors(adjuster->display, adjuster->colormap, colors.data(), n);
    // Waits for the server, keeping the events that came meanwhile.
    XSync(adjuster->display, False);
    return true;
}

void MapFree(ColorAdjuster *adjuster)
{
    MapData *data = Data(adjuster);
    if (data == nullptr) return;
    // Cells taken from the default colormap are left to it.
    if (data->ownColormap && adjuster->colormap != 0) XFreeColormap(adjuster->display, adjuster->colormap);
    delete data;
    adjuster->data = nullptr;
}

}  // namespace

bool CreateMapAdjuster(ColorAdjuster *adjuster, Visual *visual, bool privateColormap)
{
    Display *display = adjuster->display;
    const XVisualInfo &info = *adjuster->visualInfo;
    const int n = adjuster->grayCount;
    auto *data = new MapData;
    data->pixels.resize(n);
    adjuster->data = data;
    adjuster->soft = false;
    adjuster->freeProc = MapFree;
    adjuster->getGrayProc = MapGetGray;
    adjuster->makeAdjustmentsProc = MapMakeAdjustments;

    // Shared cells, where the default colormap is writable and of this
    // visual (a cell of another visual's map means nothing to its windows).
    const Colormap shared = DefaultColormapOfScreen(adjuster->screen);
    if (!privateColormap && visual == DefaultVisualOfScreen(adjuster->screen) &&
        XAllocColorCells(display, shared, False, nullptr, 0, data->pixels.data(), n) != 0) {
        if (!StoreInitialRamp(adjuster, shared)) return false;
        adjuster->colormap = shared;
        data->ownColormap = false;
        return true;
    }

    // A private copy of the default colormap; its top n cells are the
    // adjuster's. A GrayScale map would copy no colour, and a map of fewer
    // than n cells has no room.
    if (info.c_class == GrayScale || info.colormap_size < n) return false;
    const Colormap colormap = PrivateCopy(adjuster, visual);
    if (colormap == 0) return false;
    adjuster->colormap = colormap;
    data->ownColormap = true;
    for (int i = 0; i < n; ++i) {
        const unsigned long v = static_cast<unsigned long>(info.colormap_size - n + i);
        data->pixels[i] = info.c_class == PseudoColor
                              ? v
                              : v << adjuster->redShift | v << adjuster->greenShift | v << adjuster->blueShift;
    }
    if (!StoreInitialRamp(adjuster, colormap)) return false;  // MapFree frees the colormap
    if (info.c_class == PseudoColor) XFlush(display);
    return true;
}
