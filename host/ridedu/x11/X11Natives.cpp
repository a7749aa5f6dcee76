// The X natives: the session's display, shell and application context,
// started on first use, and the dispatcher of the modules' event loops.
#include <cstdio>

#include "ridedu/x11/X11Internal.h"
#include "ridedu/x11/X11Natives.h"

namespace {

// Starts the session if needed; the reason it cannot start is told once.
bool Ready()
{
    using namespace ridedu::x11;
    if (SessionOpen()) return true;
    static bool told = false;
    std::string error;
    if (EnsureSession(error)) return true;
    if (!told) {
        told = true;
        std::fprintf(stderr, "%s\n", error.c_str());
    }
    return false;
}

}  // namespace

extern "C" {

Display *ql_ridedu_get_display(void) { return Ready() ? ridedu::x11::S().display : nullptr; }

Widget ql_ridedu_get_top_shell(void) { return Ready() ? ridedu::x11::S().shell : nullptr; }

XtAppContext ql_ridedu_get_app_context(void) { return Ready() ? ridedu::x11::S().app : nullptr; }

void ql_ridedu_dispatch_event(XEvent *event)
{
    if (!event || !ridedu::x11::SessionOpen()) return;
    ridedu::x11::Route(*event);
}

}  // extern "C"
