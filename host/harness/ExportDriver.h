// Runs an export module on a document as the editor does: prepare, start,
// continue while the module asks for a band, and finish after anything.
//
// The module asks for pixels by writing pixelRect, firstPlane and lastPlane:
// between calls (the host fills `pixels` and `rowStride` and calls continue
// again, as long as the rectangle is not empty) or at once through
// advanceProc during a call. Channels are numbered over every plane of the
// document: colour planes, then the transparency plane and layer mask of a
// layer, then the extra channels; planeCount counts them all, and several
// channels come interleaved (rowStride = width x channels). A bitmap
// document (bitDepth 1) hands over channel 0 alone, as packed rows with the
// leftmost pixel in the most significant bit and 1 for black. A band stays
// valid until the next request; the module may write into it.
//
// Services in the record:
// - propertyProc, and the second procedure of propertyProcs, answer the
//   signature '8BIM' with the keys 'nuch' (channel count), 'nmch' (name of
//   channel index as text, a new handle), 'nupa' (number of paths), 'path'
//   (the path's 26-byte records), 'nmpa' (its name), 'wkpa', 'clpa',
//   'tgpa' (index of the work, clipping and target path, -1 for none).
//   Handles they give out belong to the module (handleProcs disposes them).
// - resourceProcs reach the document's resources; changes are kept when
//   the export succeeds.
// - colorPickerProc shows the host's colour picker (answered by a script's
//   `color R,G,B`), or answers resultHostLacking when the options say so.
// - hasTransparency is set when the document is a layer with transparency.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "harness/AcquireExportCommon.h"
#include "harness/Document.h"
#include "protocol/AcquireExport.h"

namespace lghost {

struct ExportRunOptions {
    std::string documentName;             // UTF-8; handed over in Mac Roman
    std::optional<int32_t> memoryBudget;  // default: what the Memory Manager can give
    bool colorPicker = true;              // false: colorPickerProc answers resultHostLacking
    bool propertyServices = true;         // false: no propertyProc and no propertyProcs
    bool handleProcs = true;              // false: no handleProcs
    // The caller drops the document after the run: a band of whole rows of
    // all the colour planes of a packed document (Document::packed) is
    // handed over in place, not copied. A module that writes into such a
    // band changes the document, and sees what it wrote when it asks for
    // those rows again.
    bool lendPixels = false;
    std::function<bool()> abortRequested;
    std::function<void(int32_t done, int32_t total)> progress;
};

struct ExportRunReport : EntryOutcome {
    bool documentChanged = true;  // false when the module cleared the flag
    int32_t memoryBudget = 0;     // the budget after prepare
    int continueCalls = 0;
    int advanceCalls = 0;
    int bands = 0;                // bands handed over, between calls and through advanceProc
    // For the user: what went wrong (empty on success or cancellation).
    std::string message() const;
};

ExportRunReport RunExport(const PluginEntryRef &entry, Document &doc, const ExportRunOptions &options);

}  // namespace lghost
