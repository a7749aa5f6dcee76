// The visual-selection helpers: the property is a list of four 32-bit
// values per visual (visual id, transparent type, transparent value,
// layer); visuals it does not name are in the normal plane.
#include "SgVisual.h"

#include <X11/Xatom.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// Counts the errors CountError sees while a colormap or window is created; it is reset before each
// attempt.
int gErrors = 0;
// Installed in place of the default Xlib handler, which would end the process on an X error.
// Returning 0 lets the request fail quietly, and the failure is counted.
int CountError(Display *, XErrorEvent *)
{
    ++gErrors;
    return 0;
}

}  // namespace

const char *SG_planeKind(long layer)
{
    // Layers as the property gives them: below 0 is underlay, 0 normal, 1 overlay, and anything
    // from 2 up is pop-up.
    if (layer < 0) return "UNDERLAY";
    if (layer == 0) return "NORMAL";
    if (layer == 1) return "OVERLAY";
    return "POPUP";
}

std::vector<SG_VisualInfo> SG_listVisuals(Display *display, int screen)
{
    std::vector<SG_VisualInfo> out;
    // A null display or a screen out of range gives an empty list.
    if (!display || screen < 0 || screen >= ScreenCount(display)) return out;
    XVisualInfo templ{};
    templ.screen = screen;
    int count = 0;
    XVisualInfo *list = XGetVisualInfo(display, VisualScreenMask, &templ, &count);
    for (int i = 0; i < count; ++i) {
        SG_VisualInfo v;
        v.info = list[i];
        out.push_back(v);
    }
    if (list) XFree(list);

    // Only looks the atom up, without creating it. If the atom does not exist, there is no such
    // property and every visual keeps layer 0, normal.
    const Atom atom = XInternAtom(display, "SERVER_OVERLAY_VISUALS", True);
    if (atom == None) return out;
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char *data = nullptr;
    // Reads up to 65536 32-bit items from offset 0. A failed read, a missing property or a format
    // other than 32 leaves every visual normal.
    if (XGetWindowProperty(display, RootWindow(display, screen), atom, 0, 1L << 16, False, AnyPropertyType, &type,
                           &format, &items, &after, &data) != Success ||
        !data || format != 32) {
        if (data) XFree(data);
        return out;
    }
    // Format 32 comes as longs.
    const long *values = reinterpret_cast<const long *>(data);
    // k + 4 <= items drops a trailing partial entry: 5 items give one entry, and 3 items give
    // none.
    for (unsigned long k = 0; k + 4 <= items; k += 4) {
        for (SG_VisualInfo &v : out) {
            // Xlib hands format-32 items back as longs, so only the low 32 bits are compared with
            // the visual id.
            if (v.info.visualid != VisualID(static_cast<unsigned long>(values[k]) & 0xFFFFFFFFul)) continue;
            v.transparentType = values[k + 1];
            v.transparentValue = values[k + 2];
            // The layer is sign-extended from 32 bits: 0xFFFFFFFF becomes -1, an underlay.
            v.layer = long(int32_t(uint32_t(values[k + 3])));
        }
    }
    XFree(data);
    return out;
}

const SG_VisualInfo *SG_findVisual(const std::vector<SG_VisualInfo> &visuals, int visualClass, const char *kind,
                                   int depth, bool quiet)
{
    const SG_VisualInfo *best = nullptr;
    for (const SG_VisualInfo &v : visuals) {
        // A null kind means NORMAL.
        if (v.info.c_class != visualClass || std::strcmp(SG_planeKind(v.layer), kind ? kind : "NORMAL") != 0)
            continue;
        // An exact depth match is returned at once; otherwise the deepest match is kept. With
        // depths 8 and 24, depth 8 returns the 8-bit visual, while depth 12 or 0 returns the
        // 24-bit one.
        if (depth > 0 && v.info.depth == depth) return &v;
        if (!best || v.info.depth > best->info.depth) best = &v;
    }
    if (!best && !quiet) std::fputs("matching visual NOT found\n", stderr);
    return best;
}

Visual *SG_getVisual(Display *display, int screen, int visualClass, const char *kind, int depth)
{
    const std::vector<SG_VisualInfo> visuals = SG_listVisuals(display, screen);
    const SG_VisualInfo *v = SG_findVisual(visuals, visualClass, kind, depth, false);
    return v ? v->info.visual : nullptr;
}

int SG_getDefaultDepth(Display *display, int screen, int visualClass, const char *kind)
{
    const std::vector<SG_VisualInfo> visuals = SG_listVisuals(display, screen);
    const SG_VisualInfo *v = SG_findVisual(visuals, visualClass, kind, 0, false);
    if (!v) {
        std::fputs("Couldn't get suitable visual\n", stderr);
        return 0;
    }
    return v->info.depth;
}

Colormap SG_getDefaultColormap(Display *display, int screen, Visual *visual)
{
    if (!display || !visual) {
        std::fputs("Couldn't get a matching colormap\n", stderr);
        return None;
    }
    // The default visual shares the screen's default colormap, which the caller must not free.
    if (visual == DefaultVisual(display, screen)) return DefaultColormap(display, screen);
    // Syncing before means errors from earlier requests are not counted. Syncing after makes any
    // error from the create arrive while CountError is installed.
    XSync(display, False);
    gErrors = 0;
    auto old = XSetErrorHandler(CountError);
    Colormap map = XCreateColormap(display, RootWindow(display, screen), visual, AllocNone);
    XSync(display, False);
    XSetErrorHandler(old);
    if (gErrors || map == None) {
        std::fputs("Couldn't get a matching colormap\n", stderr);
        return None;
    }
    return map;
}

Window SG_getDefaultDrawable(Display *display, int screen, Visual *visual, int depth, Colormap colormap)
{
    if (!display || !visual || depth <= 0 || colormap == None) {
        std::fputs("Couldn't get a matching drawable\n", stderr);
        return None;
    }
    XSetWindowAttributes a{};
    a.colormap = colormap;
    a.border_pixel = 0;
    a.background_pixel = 0;
    XSync(display, False);
    gErrors = 0;
    auto old = XSetErrorHandler(CountError);
    // Creates a 1 x 1 window. A depth the visual does not support fails here with an error that
    // CountError counts.
    Window w = XCreateWindow(display, RootWindow(display, screen), 0, 0, 1, 1, 0, depth, InputOutput, visual,
                             CWColormap | CWBorderPixel | CWBackPixel, &a);
    XSync(display, False);
    XSetErrorHandler(old);
    if (gErrors || w == None) {
        std::fputs("Couldn't get a matching drawable\n", stderr);
        return None;
    }
    return w;
}
