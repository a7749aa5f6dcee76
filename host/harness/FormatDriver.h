// Runs a file-format module's sequences as the editor does.
//
// Read: read prepare, read start (the module opens the file through the
// host's fast file routines, describes the image and its buffer layout),
// read continue until the module leaves `pixels` 0, each chunk of rows
// taken into the document, and read finish after anything.
//
// Save: options (prepare, start, continue, finish), estimate (prepare,
// start, continue while the module asks for rows, finish: the file's size
// range), write (prepare, start, continue while it asks for rows, finish).
// The host puts the rows a module asks for into its buffer in the layout
// the module describes (pixelRect, firstPlane..lastPlane, columnStride,
// rowStride, planeStride, planeMap).
//
// Conventions of this host:
// - Bitmap images (bitDepth 1) move as packed rows, leftmost pixel in the
//   most significant bit, 1 for black; the document holds 0 for black and
//   255 for white.
// - planeMap starts as 0, 1, 2 ...: stored plane k (firstPlane <= k <=
//   lastPlane) is document plane planeMap[k].
// - The document changes only when a read succeeds; a file is written to a
//   temporary file beside the target and renamed into place only when the
//   write succeeds.
// - A read start that answers 1 is a cancellation the module has already
//   told the user about: no message.
// - The module's revert information handle is kept with the document
//   (Document::revert) and handed back to the same module for the same
//   file.
// - fileSpec names the real file being read or written (for modules that
//   open files by name).
#pragma once

#include <functional>
#include <string>

#include "harness/Document.h"
#include "harness/ModuleLoader.h"
#include "protocol/FormatBlock.h"

namespace lghost {

// A format module's entry as the driver calls it.
struct FormatEntry {
    std::string name;                // the module's name: revert information is kept per module
    std::string symbol;
    PluginEntryProc proc = nullptr;
    LoadedModule *module = nullptr;  // when set, calls go through it (its data cell, its resources)
    intptr_t *dataCell = nullptr;    // otherwise the cell kept for the entry between calls
};

// The entry `symbol` of a loaded module; false with a message when it lacks it.
bool ResolveFormatEntry(LoadedModule &module, const std::string &symbol, FormatEntry &entry, std::string &error);

struct FormatRunOptions {
    std::function<bool()> abortRequested;
    std::function<void(int32_t done, int32_t total)> progress;
    // A file the host reads itself may give a packed document
    // (Document::packed): for a caller that takes that form.
    bool keepPacked = false;
    int page = 1;             // the page of a multi-page (TIFF) file
    bool autoOrient = false;  // turn an image upright by its orientation tag
};

struct FormatWriteOptions : FormatRunOptions {
    bool runOptions = true;
    bool runEstimate = true;
    int tiffCompression = 5;  // of a TIFF the host writes (a libtiff code; 5 is LZW)
};

struct FormatRunReport {
    int16_t result = 0;           // the module's first nonzero result, or 0
    int16_t failedSelector = -1;  // the selector that gave it
    std::string hostError;        // set when the host itself stopped the run
    bool cancelled = false;       // the module answered 1: it has told the user already
    bool estimated = false;       // the estimate ran to its end
    int32_t minFileBytes = 0, maxFileBytes = 0;
    int continueCalls = 0;
    bool ok() const { return result == 0 && hostError.empty() && !cancelled; }
    // For the user: what went wrong (empty on success or cancellation).
    std::string message() const;
};

// Reads `path` into `doc`, which changes only on success. A revert record
// that `doc` already holds for this module and this file is handed back.
FormatRunReport ReadFormatFile(const FormatEntry &entry, const std::string &path, Document &doc,
                               const FormatRunOptions &options);

// Writes `doc` to `path` through the module. On success `doc.revert` holds
// the module's revert information for the new file.
FormatRunReport WriteFormatFile(const FormatEntry &entry, Document &doc, const std::string &path,
                                const FormatWriteOptions &options);

// Bit m set for every colorMode m the host's documents take.
constexpr int16_t kHostAcceptedModes = 0x03FF;

}  // namespace lghost
