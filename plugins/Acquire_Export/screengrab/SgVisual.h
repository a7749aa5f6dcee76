// Visual selection over the server's "SERVER_OVERLAY_VISUALS" property:
// each visual of a screen with its plane kind (the layer the property
// gives it: 0 or absent normal, 1 overlay, 2 and up pop-up, below 0
// underlay) and transparency, the one of a class and kind with a given
// depth (or the deepest), and the colormap and drawable that go with it.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <string>
#include <vector>

struct SG_VisualInfo {
    XVisualInfo info{};
    long transparentType = 0;   // 0 none, 1 a transparent pixel, 2 a transparent mask
    long transparentValue = 0;
    long layer = 0;
};

// The plane kind ("NORMAL", "OVERLAY", "UNDERLAY", "POPUP") of a layer.
const char *SG_planeKind(long layer);

// The screen's visuals with what the property tells of them. Entries of the
// property that name no visual of the screen, and a last incomplete entry,
// are left out.
std::vector<SG_VisualInfo> SG_listVisuals(Display *display, int screen);

// The visual of `visualClass` in plane `kind` whose depth is `depth`, else
// the deepest one (depth 0: the deepest). Null when there is none, after
// "matching visual NOT found" on the error output unless `quiet`.
const SG_VisualInfo *SG_findVisual(const std::vector<SG_VisualInfo> &visuals, int visualClass, const char *kind,
                                   int depth, bool quiet);
Visual *SG_getVisual(Display *display, int screen, int visualClass, const char *kind, int depth = 0);

// The depth of that visual; 0 after "Couldn't get suitable visual".
int SG_getDefaultDepth(Display *display, int screen, int visualClass, const char *kind);

// A colormap for `visual`: the screen's default one when the visual is the
// default, else a new one (the caller frees it with XFreeColormap when it
// differs from the default). None after "Couldn't get a matching colormap".
Colormap SG_getDefaultColormap(Display *display, int screen, Visual *visual);

// An unmapped 1 x 1 window of that visual, depth and colormap, for GCs and
// pixmaps of the visual. None after "Couldn't get a matching drawable".
Window SG_getDefaultDrawable(Display *display, int screen, Visual *visual, int depth, Colormap colormap);
