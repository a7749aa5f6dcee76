// Runs a filter module over a document, as the editor does: parameters
// (when the dialog is to be shown), prepare, start, continue until the
// module leaves every rectangle empty, and finish after anything. Between
// calls the host delivers the rectangles the module asked for and takes
// back its output. The document changes only when the run succeeds.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "harness/Document.h"
#include "harness/ModuleLoader.h"
#include "protocol/FilterRecord.h"

namespace lghost {

struct FilterRunOptions {
    bool showDialog = false;
    std::optional<VRect> rect;        // target rectangle; default: the selection's bounds or the whole image
    int32_t interpolationMethod = 2;  // hostQuery(2): 1 nearest, 2 bilinear (default), 3 bicubic
    Handle *parameterHandle = nullptr; // the settings handle kept between runs (in and out)
    std::function<bool()> abortRequested;
    std::function<void(int32_t done, int32_t total)> progress;
    // Called after each continue call whose output was taken back (tests
    // use it to change the world between tiles).
    std::function<void()> betweenTiles;
};

struct FilterRunReport {
    int16_t result = 0;          // the module's last nonzero result, or 0
    int16_t failedSelector = -1; // the selector that gave it
    std::string hostError;       // set when the host itself stopped the run
    int continueCalls = 0;
    int advanceCalls = 0;
    bool ok() const { return result == 0 && hostError.empty(); }
    std::string message() const;  // for the user: what went wrong
};

FilterRunReport RunFilter(LoadedModule &module, const std::string &symbol, Document &doc,
                          const FilterRunOptions &options);

// Colour in the bytes of a mode's planes (up to four).
void ColorToPlaneBytes(const RGBColor &c, const Document &doc, uint8_t out[4]);

}  // namespace lghost
