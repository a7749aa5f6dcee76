// sgiimage's pieces shared between its files and its tests.
#pragma once

class ilImage;

namespace sgiimage {

// The Motif about box: runs until it is answered; nothing without a
// display. Kept apart from the Toolbox headers (X declares Boolean too).
void do_about();

// Test seam: read start takes its image from `opener` (given the native
// path) instead of opening the file; the module deletes what it returns.
// Null restores the file.
typedef ilImage *(*ImageOpener)(const char *path);
void SetImageOpener(ImageOpener opener);

}  // namespace sgiimage
