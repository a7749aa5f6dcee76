// The layer's native routines for the modules that build their dialogs with
// Xt and Motif: the host's display, application context and top shell, the
// dispatcher their event loops hand every event to (Natives.h has the
// set-up call and the string copy).
//
// There is one application context per process. Under an interactive run
// it is on the display the person looks at, and the window that shows the
// Toolbox screen is on it too; ql_ridedu_dispatch_event keeps that window
// served while a module runs its own loop. In a headless run the first call
// of the display, context or shell routine starts a private virtual
// frame-buffer server, so that the module's dialogs are real windows there.
//
// Include this header without the Toolbox headers in the same file: X and
// the Toolbox both declare Boolean and Cursor.
#pragma once

#include <X11/Intrinsic.h>
#include <X11/Xlib.h>

#include "ridedu/os/Natives.h"

extern "C" {

// The display, or null when no X server could be opened or started (the
// reason goes to stderr once).
Display *ql_ridedu_get_display(void);
// An unrealised application shell on that display: the parent of the
// modules' dialog shells. Null without a display.
Widget ql_ridedu_get_top_shell(void);
// The application context the modules run XtAppNextEvent loops on. Null
// without a display.
XtAppContext ql_ridedu_get_app_context(void);
// Hands an event the module read to its destination: events of the
// Toolbox screen window to the window layer, every other event to
// XtDispatchEvent. Null is ignored.
void ql_ridedu_dispatch_event(XEvent *event);

}  // extern "C"
