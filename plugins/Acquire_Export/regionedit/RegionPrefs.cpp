// The selection dialog's remembered state: one 96-byte record per file
// (name, columns and rows are the key) in a preferences file named by
// 'FILE' 16000. The file is rewritten through a temporary file exchanged
// with it, so a failed write never leaves a damaged preferences file.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "RegionEdit.h"
#include "ridedu/memory/Memory.h"
#include "ridedu/files/Files.h"
#include "ridedu/files/Folders.h"
#include "ridedu/resources/Resources.h"

namespace regionedit {
namespace {

// The read limit is the 4-byte version header plus 4096 records. A longer file is read only up to
// this size, so at most 4096 records ever load.
constexpr int64_t kMaxPrefsBytes = 4 + 4096 * int64_t(kPrefsRecordBytes);

// Where the preferences file lives, plus the creator, type and script given to each temporary file
// that Store creates.
struct PrefsFile {
    FSSpec fileSpec{};
    OSType creator = 0, type = 0;
    int16_t script = 0;
};

// 'FILE' 16000: a 32-byte length-prefixed name, creator, type, script.
bool Locate(PrefsFile &p)
{
    Handle h = GetResource(FourCC("FILE"), kPrefsFileResource);
    // The resource needs at least 42 bytes: a 32-byte name field, a creator at offset 32, a type
    // at 36 and a script at 40, all big-endian.
    if (!h || GetHandleSize(h) < 42) return false;
    const uint8_t *b = reinterpret_cast<const uint8_t *>(*h);
    Str255 name;
    // This copies the length byte and at most 31 characters, then corrects the length. For
    // example, a stored length of 40 copies 32 bytes and the name gets length 31.
    std::memcpy(name, b, std::min<size_t>(b[0], 31) + 1);
    name[0] = std::min<uint8_t>(b[0], 31);
    auto code = [&](int at) { return OSType(b[at]) << 24 | OSType(b[at + 1]) << 16 | OSType(b[at + 2]) << 8 | b[at + 3]; };
    p.creator = code(32);
    p.type = code(36);
    p.script = int16_t(b[40] << 8 | b[41]);
    int16_t vRefNum = 0;
    int32_t dirID = 0;
    // kCreateFolder makes the Preferences folder when it is missing.
    if (FindFolder(kOnSystemDisk, kPreferencesFolderType, kCreateFolder, &vRefNum, &dirID) != noErr) return false;
    const OSErr err = FSMakeFSSpec(vRefNum, dirID, name, &p.fileSpec);
    // fnfErr still gives a usable spec for a file that does not exist yet, so the first save can
    // create it.
    return err == noErr || err == fnfErr;
}

bool ReadAll(const FSSpec &fileSpec, std::vector<uint8_t> &bytes)
{
    int16_t ref = 0;
    // A missing file fails here, and Load then returns no records.
    if (FSpOpenDF(&fileSpec, fsRdPerm, &ref) != noErr) return false;
    int64_t length = 0;
    bool ok = GetEOF64(ref, &length) == noErr;
    length = std::min(length, kMaxPrefsBytes);
    bytes.assign(size_t(std::max<int64_t>(length, 0)), 0);
    int64_t count = length;
    // A short read counts as a failure, so a partly read file yields no records at all.
    ok = ok && FSRead64(ref, 0, &count, bytes.data()) == noErr && count == length;
    FSClose(ref);
    return ok;
}

// The remembered records; a file of another version is deleted.
std::vector<SelectionDefaults> Load(const PrefsFile &p)
{
    std::vector<uint8_t> bytes;
    std::vector<SelectionDefaults> records;
    if (!ReadAll(p.fileSpec, bytes)) return records;
    // The file is deleted only when ParseDefaults rejects its version. Records read before a
    // partial or bad record are kept.
    if (!ParseDefaults(bytes, records)) FSpDelete(&p.fileSpec);
    return records;
}

// Only the key is filled in; the selection and grid keep their defaults.
SelectionDefaults Fresh(const RasterFileInfo &info)
{
    SelectionDefaults d;
    d.fileSpec = info.fileSpec;
    d.columns = info.state.columns;
    d.rows = info.state.rows;
    return d;
}

OSErr Store(const PrefsFile &p, const std::vector<SelectionDefaults> &records)
{
    std::vector<uint8_t> bytes(4, 0);
    // The header is the version as a 4-byte big-endian number.
    bytes[3] = uint8_t(kPrefsVersion);
    for (const SelectionDefaults &d : records) {
        const std::vector<uint8_t> r = DefaultsToBytes(d);
        bytes.insert(bytes.end(), r.begin(), r.end());
    }
    FSSpec temp{};
    OSErr err = dupFNErr;
    // Names .regionedit-1 to .regionedit-999 are tried in the preferences folder. noErr means the
    // name exists, so the next one is tried; fnfErr means it is free and is created. If all names
    // are taken, dupFNErr is returned.
    for (int n = 1; n < 1000 && err == dupFNErr; ++n) {
        char text[32];
        const int length = std::snprintf(text, sizeof text, ".regionedit-%d", n);
        Str255 name;
        name[0] = uint8_t(length);
        std::memcpy(name + 1, text, size_t(length));
        err = FSMakeFSSpec(p.fileSpec.vRefNum, p.fileSpec.parID, name, &temp);
        if (err == noErr) {
            err = dupFNErr;  // taken
            continue;
        }
        if (err != fnfErr) return err;
        err = FSpCreate(&temp, p.creator, p.type, p.script);
    }
    if (err) return err;
    int16_t ref = 0;
    err = FSpOpenDF(&temp, fsRdWrPerm, &ref);
    if (err == noErr) {
        int64_t count = int64_t(bytes.size());
        err = FSWrite64(ref, 0, &count, bytes.data());
        const OSErr closeErr = FSClose(ref);
        // A close error still fails the store even when the write itself succeeded.
        if (err == noErr) err = closeErr;
    }
    if (err == noErr) {
        FInfo info{};
        if (FSpGetFInfo(&p.fileSpec, &info) == noErr) {
            // For an existing file, the contents are exchanged so the preferences file keeps its
            // identity; the temporary file, now holding the old bytes, is deleted.
            err = FSpExchangeFiles(&temp, &p.fileSpec);
            if (err == noErr) FSpDelete(&temp);
        } else {
            err = FSpRename(&temp, p.fileSpec.name);
        }
    }
    // On any failure only the temporary file goes, and the preferences file is left as it was.
    if (err) FSpDelete(&temp);
    return err;
}

}  // namespace

void SetUpSelectionDefaults(AcquireState &state)
{
    state.haveDefaults = false;
    state.defaults = Fresh(*state.info);
    PrefsFile p;
    if (!Locate(p)) return;
    for (const SelectionDefaults &d : Load(p))
        if (SameKey(d, state.defaults)) {
            // The stored spec is replaced by the current file's, because a matching key does not
            // mean the same location.
            const RasterFileSpec fileSpec = state.defaults.fileSpec;
            state.defaults = d;
            state.defaults.fileSpec = fileSpec;
            state.haveDefaults = true;
            return;
        }
}

void TearDownSelectionDefaults(AcquireState &state, bool save)
{
    if (!save) return;
    PrefsFile p;
    if (!Locate(p)) return;
    std::vector<SelectionDefaults> records = Load(p);
    auto same = std::find_if(records.begin(), records.end(),
                             [&](const SelectionDefaults &d) { return SameKey(d, state.defaults); });
    if (same != records.end())
        *same = state.defaults;
    else
        records.push_back(state.defaults);
    // The whole record list is rewritten each time: the first record with the same key is
    // replaced, otherwise the new one is appended.
    Store(p, records);  // the preferences are a convenience: a failure costs only the memory of this selection
}

}  // namespace regionedit
