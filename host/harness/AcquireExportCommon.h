// What the acquire and export drivers share: how an entry is called, the
// document-resource service table, the paths a document carries, and the
// host's texts in the modules' character set.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "harness/Document.h"
#include "harness/ModuleLoader.h"
#include "protocol/HostProcs.h"

namespace lghost {

// An acquire or export entry as a driver calls it: through the loaded
// module (its data cell, its resources current), or straight through `proc`
// with a cell of the caller's (tests).
struct PluginEntryRef {
    std::string name;
    std::string symbol;
    PluginEntryProc proc = nullptr;
    LoadedModule *module = nullptr;
    intptr_t *dataCell = nullptr;
};

bool ResolvePluginEntry(LoadedModule &module, const std::string &symbol, PluginEntryRef &entry,
                        std::string &error);

// One selector; LoadedModule::kResultNotWritten when the entry wrote no result.
int16_t CallPluginEntry(const PluginEntryRef &entry, int16_t selector, void *record);

// How a run of selectors ended, as both drivers report it.
struct EntryOutcome {
    int16_t result = 0;           // the module's first nonzero result, or 0
    int16_t failedSelector = -1;  // the selector that gave it
    std::string hostError;        // set when the host itself stopped the run
    bool cancelled = false;       // result 1 (the module has told the user) or -128 (the user cancelled)
    bool ok() const { return result == 0 && hostError.empty() && !cancelled; }
};

// Takes a selector's result into `outcome`: true when the run goes on.
// A stopped script, an error the host has already set, a missing result,
// a cancel and an error each end it.
bool TakeEntryResult(int16_t result, ModuleKind kind, int16_t selector, EntryOutcome &outcome);

using DocumentResourceMap = std::map<OSType, std::vector<std::vector<uint8_t>>>;

// The resourceProcs table. Its procedures work on the map of the innermost
// DocumentResourceScope: count, get (a new handle the caller owns, index
// from 1), delete (index from 1) and add (the host keeps a copy; the handle
// stays the caller's). Outside a scope they count nothing and refuse.
ResourceProcs *DocumentResourceSuite();

class DocumentResourceScope {
public:
    explicit DocumentResourceScope(DocumentResourceMap &map);
    ~DocumentResourceScope();
    DocumentResourceScope(const DocumentResourceScope &) = delete;
    DocumentResourceScope &operator=(const DocumentResourceScope &) = delete;

private:
    DocumentResourceMap *outer_;
};

// Paths are kept among the document's resources under host types, so that
// the lossless form carries them: one 'phPA' entry per path (a
// length-prefixed Mac Roman name, then the path's 26-byte records), and
// an optional 'phPI' entry of three big-endian 16-bit indices: the work
// path, the clipping path and the target path (-1 for none).
constexpr OSType kPathResourceType = FourCC("phPA");
constexpr OSType kPathRolesResourceType = FourCC("phPI");
constexpr int kPathRecordBytes = 26;

struct DocumentPath {
    std::string name;              // Mac Roman
    std::vector<uint8_t> records;  // a multiple of 26 bytes
};

// Adds a path; false with a message when the records are not whole 26-byte
// records or the name does not fit.
bool AddDocumentPath(Document &doc, const std::string &utf8Name, std::vector<uint8_t> records, std::string &error);
std::vector<DocumentPath> DocumentPaths(const Document &doc);
// Index of the work (0), clipping (1) or target (2) path, or -1.
int32_t DocumentPathRole(const Document &doc, int role);
// Makes path `index` (-1: none) the work (0), clipping (1) or target (2)
// path, keeping the other roles.
void SetDocumentPathRole(Document &doc, int role, int32_t index);

// UTF-8 text as a length-prefixed Mac Roman string (characters without a
// Mac Roman form become '?'; cut at 255 bytes).
void PascalFromUtf8(const std::string &utf8, uint8_t out[256]);
std::string MacRomanFromUtf8(const std::string &utf8);

}  // namespace lghost
