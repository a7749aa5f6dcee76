// PhotoCD's pieces shared between its files and its tests.
#pragma once

class ilFileImg;

namespace photocd {

// The Motif about box: runs until it is answered; nothing without a
// display. Kept apart from the Toolbox headers (X declares Boolean too).
void do_about();

// The resolution dialog over the pack `imagefile`: one toggle per image it
// holds, Ok and Cancel. Ok makes the chosen image current (the first,
// smallest one when none was chosen) and gives 0; Cancel, or the window
// manager's close, gives 1. -1 without a display (no widget is made).
int call_ui(ilFileImg *imagefile);

// The labels of the resolutions, smallest first.
constexpr int kMaxImages = 7;
extern const char *const kResolutionLabels[kMaxImages];

// Test seam: read start takes its file from `opener` (given the native
// path) instead of opening it; the module deletes what it returns. Null
// restores the file.
typedef ilFileImg *(*ImageOpener)(const char *path);
void SetImageOpener(ImageOpener opener);

}  // namespace photocd
