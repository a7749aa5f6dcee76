// Runs an acquire module as the editor does: prepare, start (the module
// asks the user what to bring in and describes the new image: mode, size,
// resolution, palette, name), then continue while the module hands over
// bands, and finish after anything. The host creates the document from the
// description after start, copies each band in by its strides (byte of
// channel c at pixel (r, h) = pixels + (r - top) x rowStride + (h - left) x
// columnStride + (c - firstPlane) x planeStride), and stops when a
// continue returns with `pixels` null.
//
// Conventions of this host:
// - Samples are 8 bits (bitDepth 8); modes 0 to 9. A planeCount above the
//   mode's colour planes gives extra channels; undelivered pixels stay 0
//   (255 in a bitmap document, whose planes hold 0 for black).
// - Resources the module adds through resourceProcs during the transaction
//   belong to the new document.
// - A result of 1 is a cancellation the module has already reported, -128 one
//   the user made in its dialog; any other positive result is a failure it
//   has reported with its own code.
// - The output document is replaced only when the whole transaction
//   succeeds.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "harness/AcquireExportCommon.h"
#include "harness/Document.h"
#include "protocol/AcquireExport.h"

namespace lghost {

struct AcquireRunOptions {
    std::optional<int32_t> memoryBudget;  // default: what the Memory Manager can give
    std::function<bool()> abortRequested;
    std::function<void(int32_t done, int32_t total)> progress;
    // An RGB image delivered as one interleaved band of the whole picture
    // may come back packed (Document::packed), for a caller that hands it
    // straight to a writer: its samples are then copied once, not spread
    // into planes and gathered again.
    bool keepPacked = false;
};

struct AcquireRunReport : EntryOutcome {
    std::string documentName;     // what the module named the document (UTF-8)
    bool documentChanged = true;  // false when the module cleared the flag
    int32_t memoryBudget = 0;     // the budget after prepare
    int continueCalls = 0;
    int bands = 0;
    // For the user: what went wrong (empty on success or cancellation).
    std::string message() const;
};

AcquireRunReport RunAcquire(const PluginEntryRef &entry, Document &doc, const AcquireRunOptions &options);

}  // namespace lghost
