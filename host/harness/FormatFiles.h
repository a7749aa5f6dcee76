// Image files through format modules: choosing the module that reads a
// file, opening any image the host or a module reads, and saving through
// a named module.
#pragma once

#include <string>
#include <vector>

#include "harness/Document.h"
#include "harness/FormatDriver.h"
#include "harness/ModuleLoader.h"

namespace lghost {

struct FormatCandidate {
    ModuleDescription desc;
    ModuleEntryInfo entry;
    bool nameMatches = false;  // the file name's extension belongs to this module
};

// The format modules in `dirs`, those whose files carry the extension (or,
// in a companion, the file type) of `path` first, then the others by name.
std::vector<FormatCandidate> FormatCandidates(const std::string &path, const std::vector<std::string> &dirs);

// "bitmap, greyscale and indexed": modes for a message.
std::string ModeList(const std::vector<int16_t> &modes);

struct FormatOpenResult {
    bool ok = false;
    bool cancelled = false;     // a module answered 1 and has told the user
    std::string module;         // the module that read the file
    std::string error;          // for the user, when neither ok nor cancelled
    std::vector<std::string> notes;     // what the reader found (-v)
    std::vector<std::string> warnings;  // what was lost in reading, always told
};

// Opens `path` through the format module that reads it. The content
// decides: each candidate (in the order above) runs its read sequence and
// the first that succeeds has read the file. When none does, the error is
// that of the module the file's name points to, or a list of every
// module's answer. `doc` changes only on success.
FormatOpenResult OpenWithFormatModules(const std::string &path, const std::vector<std::string> &dirs, Document &doc,
                                       const FormatRunOptions &options);

// Opens any image: PNG, netpbm, JPEG and TIFF files (by their content) with
// the host's own readers (and a PAM's companion), anything else through the
// format modules (a GIF's transparent index taken from the file).
FormatOpenResult OpenImageFile(const std::string &path, const std::vector<std::string> &dirs, Document &doc,
                               const FormatRunOptions &options);

// Writes `doc` to `path` through the format module `moduleName` (a name, a path
// or NAME:SYMBOL, as plughost takes them).
struct FormatSaveResult {
    bool ok = false;
    bool cancelled = false;
    std::string module;
    std::string error;
    FormatRunReport report;
};
// A module that refuses the document's mode is answered with the modes it
// declares that it writes.
FormatSaveResult SaveWithFormatModule(const std::string &moduleName, const std::vector<std::string> &dirs, Document &doc,
                                      const std::string &path, const FormatWriteOptions &options);

// The format module (NAME:SYMBOL) that writes files with the extension of
// `path`, or empty when none does.
std::string WritingModuleFor(const std::string &path, const std::vector<std::string> &dirs);

// The format module SaveImageFile would write `path` through (`formatModule`,
// or the one its extension names); false when the host writes the file
// itself or no module is found (SaveImageFile then says why).
bool ModuleWriterFor(const std::string &path, const std::vector<std::string> &dirs, const std::string &formatModule,
                     ModuleDescription &desc, ModuleEntryInfo &entry);

// Whether SaveImageFile knows a writer for `path` by its extension.
bool WriterKnownFor(const std::string &path, const std::vector<std::string> &dirs);

// Writes any image: through `formatModule` when one is named; otherwise by
// the extension of `path`, PNG, netpbm, PAM, JPEG (at `jpegQuality`) and
// TIFF (options.tiffCompression)
// with the host's own writers and other extensions through the format
// module that declares them. `module` of the result is empty when the host
// wrote the file itself.
FormatSaveResult SaveImageFile(Document &doc, const std::string &path, const std::vector<std::string> &dirs,
                               const std::string &formatModule, int jpegQuality, const FormatWriteOptions &options);

}  // namespace lghost
