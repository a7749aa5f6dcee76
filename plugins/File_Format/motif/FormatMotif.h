// The Motif pieces the Unix-side format modules share. X types only: keep
// this header apart from the Toolbox headers (X declares Boolean too).
#pragma once

#include <Xm/Xm.h>

namespace formatmotif {

// Centres `shell` horizontally on its screen with a third of the free
// height above it, at the size `child` asks for (the shell takes that size
// when the child is managed, so it is asked for first).
void CenterShell(Widget shell, Widget child);

// Runs `shell`'s own loop: events from the host's application context
// passed to the host until `done`; then the shell is destroyed (unless
// `destroyed` says it is gone) and the display flushed.
void RunShell(Widget shell, const bool &done, const bool &destroyed);

// A message box "AboutBox" in a dialog shell "AboutShell" titled `title`,
// showing `text`, run by its own loop until OK is pressed, the window
// manager closes it, or the shell is destroyed. Nothing without a display.
void RunAboutBox(const char *title, const char *text);

}  // namespace formatmotif
