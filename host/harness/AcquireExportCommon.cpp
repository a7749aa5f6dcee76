/*
 * Shared plumbing for acquire and export runs. It resolves a module's entry point and calls it. It
 * turns the module's result into an EntryOutcome. It provides a resource suite that lets a module
 * count, read, delete and add resources of the current document. It also converts text to Mac
 * Roman and Pascal strings, and stores named paths and path roles as Document resources. The
 * resource callbacks work on whichever map DocumentResourceScope installed in a file-level
 * pointer; with no scope open they find nothing, and AddResourceData returns paramErr.
 */
#include "harness/AcquireExportCommon.h"

#include <cstring>

#include "protocol/Results.h"
#include "protocol/Selectors.h"
#include "ridedu/events/EventSource.h"
#include "ridedu/files/MacRoman.h"
#include "ridedu/memory/Memory.h"
#include "ridedu/memory/MemoryControl.h"

namespace lghost {

// entry is reset and filled only when module.entry yields a proc; otherwise it is left as it was.
bool ResolvePluginEntry(LoadedModule &module, const std::string &symbol, PluginEntryRef &entry, std::string &error)
{
    PluginEntryProc proc = module.entry(symbol, error);
    if (!proc) return false;
    entry = PluginEntryRef{};
    entry.name = module.description().name;
    entry.symbol = symbol;
    entry.proc = proc;
    entry.module = &module;
    // A per-symbol cell from the module, passed as the data pointer on every call to this entry.
    entry.dataCell = &module.dataCell(symbol);
    return true;
}

bool TakeEntryResult(int16_t result, ModuleKind kind, int16_t selector, EntryOutcome &outcome)
{
    // A stop of the run takes precedence over the module's result, and a host error already
    // present is kept rather than overwritten.
    if (ridedu::events::RunStopped() && outcome.hostError.empty()) outcome.hostError = ridedu::events::StopMessage();
    if (!outcome.hostError.empty()) {
        outcome.failedSelector = selector;
        return false;
    }
    // This sentinel is the result's initial value, so seeing it means the module never stored a
    // result.
    if (result == LoadedModule::kResultNotWritten) {
        outcome.hostError = "the module returned from " + std::string(SelectorName(kind, selector)) +
                            " without writing a result";
        outcome.failedSelector = selector;
        return false;
    }
    // 1: the module has told the user; -128: the user cancelled its dialog.
    if (result == resultCancelled || result == resultUserStopped) {
        outcome.cancelled = true;
        outcome.failedSelector = selector;
        return false;
    }
    // Any other nonzero code is kept in outcome.result for message() to describe.
    if (result != noErr) {
        outcome.result = result;
        outcome.failedSelector = selector;
        return false;
    }
    return true;
}

int16_t CallPluginEntry(const PluginEntryRef &entry, int16_t selector, void *record)
{
    if (entry.module) return entry.module->call(entry.proc, entry.symbol, selector, record);
    int16_t result = LoadedModule::kResultNotWritten;
    // Entries without a cell of their own share this one, so the module always receives a non-null
    // data pointer here.
    static intptr_t spareCell = 0;
    entry.proc(selector, record, entry.dataCell ? entry.dataCell : &spareCell, &result);
    return result;
}

namespace {

DocumentResourceMap *gResources = nullptr;

// Indices are 1-based: with 2 entries, index 2 gives element 1, while 0, negatives and 3 give
// null.
std::vector<uint8_t> *Entry(ResType type, int16_t index)
{
    if (!gResources || index < 1) return nullptr;
    auto it = gResources->find(type);
    if (it == gResources->end() || size_t(index) > it->second.size()) return nullptr;
    return &it->second[size_t(index - 1)];
}

int16_t CountResources(ResType type)
{
    if (!gResources) return 0;
    auto it = gResources->find(type);
    // The count is clamped at 0x7FFF because the suite reports it as int16_t.
    return it == gResources->end() ? 0 : int16_t(std::min<size_t>(it->second.size(), 0x7FFF));
}

Handle GetIndResource(ResType type, int16_t index)
{
    std::vector<uint8_t> *e = Entry(type, index);
    if (!e) return nullptr;
    // The caller receives a new handle holding a copy, so changing it does not change the stored
    // resource.
    Handle h = NewHandle(Size(e->size()));
    if (h && !e->empty()) std::memcpy(*h, e->data(), e->size());
    return h;
}

void DeleteIndResource(ResType type, int16_t index)
{
    if (!Entry(type, index)) return;
    auto &list = (*gResources)[type];
    // Later entries shift down, so the entry that had index 3 now has index 2.
    list.erase(list.begin() + (index - 1));
    // An emptied list is removed, so the type no longer appears in the map.
    if (list.empty()) gResources->erase(type);
}

OSErr AddResourceData(ResType type, Handle data)
{
    if (!gResources) return paramErr;
    if (!data || !ridedu::memory::IsValidHandle(data)) return nilHandleErr;
    const Size n = GetHandleSize(data);
    const uint8_t *p = reinterpret_cast<const uint8_t *>(*data);
    if (n > 0 && !p) return nilHandleErr;
    (*gResources)[type].emplace_back(p, p + n);
    return noErr;
}

}  // namespace

ResourceProcs *DocumentResourceSuite()
{
    static ResourceProcs procs = {kCurrentResourceProcsVersion, 4, CountResources, GetIndResource, DeleteIndResource,
                                  AddResourceData};
    return &procs;
}

// The previous map is saved and restored on destruction, so scopes can nest.
DocumentResourceScope::DocumentResourceScope(DocumentResourceMap &map) : outer_(gResources) { gResources = &map; }
DocumentResourceScope::~DocumentResourceScope() { gResources = outer_; }

std::string MacRomanFromUtf8(const std::string &utf8)
{
    std::string out, error;
    if (ridedu::text::AppendUtf8AsMacRoman(utf8, out, error)) return out;
    // Character by character, with '?' for what Mac Roman lacks.
    out.clear();
    for (size_t i = 0; i < utf8.size();) {
        const uint8_t c = uint8_t(utf8[i]);
        // The length comes from the lead byte; for example, 0xC3 gives 2. A sequence cut off by
        // the end of the string is taken as 1 byte, which then becomes '?'.
        size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
        if (i + len > utf8.size()) len = 1;
        std::string piece;
        if (ridedu::text::AppendUtf8AsMacRoman(std::string_view(utf8).substr(i, len), piece, error))
            out += piece;
        else
            out += '?';
        i += len;
    }
    return out;
}

void PascalFromUtf8(const std::string &utf8, uint8_t out[256])
{
    std::string s = MacRomanFromUtf8(utf8);
    // Longer names are cut to 255 bytes, the most a length byte can state.
    if (s.size() > 255) s.resize(255);
    out[0] = uint8_t(s.size());
    std::memcpy(out + 1, s.data(), s.size());
}

bool AddDocumentPath(Document &doc, const std::string &utf8Name, std::vector<uint8_t> records, std::string &error)
{
    // For example, 52 bytes (two records) pass and 30 bytes are refused.
    if (records.size() % kPathRecordBytes != 0) {
        error = "path data must be whole 26-byte records, but there are " + std::to_string(records.size()) + " bytes";
        return false;
    }
    std::string name = MacRomanFromUtf8(utf8Name);
    if (name.empty() || name.size() > 255) {
        error = "a path name must have 1 to 255 characters";
        return false;
    }
    // Each entry is laid out as a length byte, then the Mac Roman name, then the records, which is
    // the layout DocumentPaths reads back.
    std::vector<uint8_t> entry;
    entry.push_back(uint8_t(name.size()));
    entry.insert(entry.end(), name.begin(), name.end());
    entry.insert(entry.end(), records.begin(), records.end());
    doc.resources[kPathResourceType].push_back(std::move(entry));
    return true;
}

std::vector<DocumentPath> DocumentPaths(const Document &doc)
{
    std::vector<DocumentPath> out;
    auto it = doc.resources.find(kPathResourceType);
    if (it == doc.resources.end()) return out;
    for (const auto &e : it->second) {
        // An entry that does not parse is still a path (with no name), so
        // that indices stay those of the entries.
        DocumentPath p;
        // The length byte must not run past the entry; otherwise the path keeps an empty name and
        // no records.
        if (!e.empty() && size_t(e[0]) + 1 <= e.size()) {
            p.name.assign(reinterpret_cast<const char *>(e.data() + 1), e[0]);
            p.records.assign(e.begin() + 1 + e[0], e.end());
        }
        out.push_back(std::move(p));
    }
    return out;
}

// The roles entry holds three big-endian int16 values, one per role; role 1, for example, reads
// bytes 2 and 3. The result is -1 when the role or the entry is missing, or when the value names
// no existing path.
int32_t DocumentPathRole(const Document &doc, int role)
{
    auto it = doc.resources.find(kPathRolesResourceType);
    if (it == doc.resources.end() || it->second.empty() || role < 0 || role > 2) return -1;
    const std::vector<uint8_t> &e = it->second.front();
    if (e.size() < size_t(2 * role + 2)) return -1;
    const int16_t v = int16_t(uint16_t(e[size_t(2 * role)] << 8 | e[size_t(2 * role + 1)]));
    const int32_t count = int32_t(DocumentPaths(doc).size());
    return v >= 0 && v < count ? v : -1;
}

void SetDocumentPathRole(Document &doc, int role, int32_t index)
{
    if (role < 0 || role > 2) return;
    std::vector<std::vector<uint8_t>> &entries = doc.resources[kPathRolesResourceType];
    // New bytes are 0xFF, which read back as -1, so the roles not set here name no path.
    if (entries.empty()) entries.push_back({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    std::vector<uint8_t> &e = entries.front();
    if (e.size() < 6) e.resize(6, 0xFF);
    // The low 16 bits are stored big-endian: index 5 for role 2 sets bytes 4 and 5 to 0x00 and
    // 0x05.
    e[size_t(2 * role)] = uint8_t(uint16_t(index) >> 8);
    e[size_t(2 * role + 1)] = uint8_t(index);
}

}  // namespace lghost
