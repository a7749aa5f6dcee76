/*
 * Keeps one process-wide Manager holding every open resource file, each parsed whole into memory,
 * and a chain of refNums that is searched from the current file down to the system file.
 * EnsureSystem loads the system file lazily on the first call that needs the state. OpenForkFile
 * opens files outside the chain, OpenUserFile pushes them on top, and ModuleResourceScope puts a
 * module's file on top for a while. Load turns a found Resource into a Memory Manager handle; it
 * caches the handle per file by type and id and records it in owners, so calls given a handle can
 * map it back. Each public call sets the code ResError returns.
 */
#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <vector>

#include "protocol/Results.h"
#include "ridedu/resources/AppleDouble.h"
#include "ridedu/memory/Memory.h"
#include "ridedu/memory/MemoryControl.h"
#include "ridedu/resources/ResourceFork.h"
#include "ridedu/resources/Resources.h"
#include "ridedu/windows/UserMessages.h"

namespace fs = std::filesystem;

namespace ridedu::rsrc {

namespace {

// The loaded map gives the same handle for repeated requests. userFile keeps the two open paths
// from matching each other's entries.
struct ResFile {
    int16_t refNum = 0;
    std::string path;
    bool userFile = false;
    ResourceFile fork;
    std::map<std::pair<uint32_t, int16_t>, Handle> loaded;
};

// Reverse record from a handle to the file, type and id it came from. Load, Forget and
// CloseResFile keep it in step with ResFile::loaded.
struct Loaded {
    int16_t refNum;
    uint32_t type;
    int16_t id;
};

// current should be in chain for SearchList to start from it. nextRef cycles through 30001 to
// 32000.
struct Manager {
    std::map<int16_t, std::unique_ptr<ResFile>> files;
    std::vector<int16_t> chain;  // bottom (the system file) first
    int16_t current = kSystemResFile;
    OSErr lastError = noErr;
    std::map<Handle, Loaded> owners;
    int16_t nextRef = 30001;
    bool systemTried = false;
    std::string systemError;
};

Manager &M()
{
    // Never deleted, so calls made while other statics are destroyed at exit still find it.
    static Manager *m = new Manager();  // lives as long as the process
    return *m;
}

OSErr Set(OSErr e)
{
    M().lastError = e;
    return e;
}

std::string SystemFilePath()
{
    // A set, non-empty environment variable wins. Otherwise dladdr finds the file of the library
    // that contains ResError, and System.rsrc is taken from that library's directory; failing
    // both, the path is relative to the working directory.
    if (const char *env = std::getenv("RIDEDU_SYSTEM_RSRC"); env && *env) return env;
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&ResError), &info) && info.dli_fname)
        return (fs::path(info.dli_fname).parent_path() / "System.rsrc").string();
    return "System.rsrc";
}

bool ReadWholeFile(const std::string &path, std::vector<uint8_t> &bytes, std::string &error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open '" + path + "'";
        return false;
    }
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // A file that opens but fails partway through reading returns false with error left untouched.
    return !in.bad();
}

int16_t NewRefNum()
{
    Manager &m = M();
    // The range holds exactly 2000 numbers, so 2000 tries test each one once; numbers still open
    // are skipped, and 0 means all are in use.
    for (int tries = 0; tries < 2000; ++tries) {
        int16_t r = m.nextRef;
        m.nextRef = int16_t(m.nextRef >= 32000 ? 30001 : m.nextRef + 1);
        if (!m.files.count(r)) return r;
    }
    return 0;
}

void EnsureSystem()
{
    Manager &m = M();
    if (m.systemTried) return;
    // Marked before reading so a failure is reported only once. The system entry is added even
    // when unusable, with an empty fork, so the chain always has its bottom file.
    m.systemTried = true;
    auto sys = std::make_unique<ResFile>();
    sys->refNum = kSystemResFile;
    sys->path = SystemFilePath();
    std::vector<uint8_t> bytes;
    std::string why;
    if (!ReadWholeFile(sys->path, bytes, why) ||
        ParseResourceFork(bytes.data(), bytes.size(), sys->fork, &why) != ParseStatus::ok) {
        m.systemError = "the system resource file '" + sys->path + "' cannot be used: " + why;
        ridedu::ui::TellUser(m.systemError);
    }
    m.files[kSystemResFile] = std::move(sys);
    m.chain.insert(m.chain.begin(), kSystemResFile);
    m.current = kSystemResFile;
}

ResFile *File(int16_t ref)
{
    auto it = M().files.find(ref);
    return it == M().files.end() ? nullptr : it->second.get();
}

// Files searched by the chain calls: the current file and those below it.
std::vector<ResFile *> SearchList()
{
    EnsureSystem();
    Manager &m = M();
    std::vector<ResFile *> out;
    // If current is not in the chain, the search starts at the bottom, which is just the system
    // file. For example, chain [2, 30001, 30002] with current 30001 searches 30001 and then 2.
    auto it = std::find(m.chain.begin(), m.chain.end(), m.current);
    if (it == m.chain.end()) it = m.chain.begin();
    for (auto r = std::make_reverse_iterator(it + 1); r != m.chain.rend(); ++r)
        if (ResFile *f = File(*r)) out.push_back(f);
    return out;
}

Handle Load(ResFile &f, const Resource &r)
{
    auto key = std::make_pair(r.type, r.id);
    // Repeated requests return the same handle until it is released, detached or its file is
    // closed.
    if (auto it = f.loaded.find(key); it != f.loaded.end()) {
        Set(noErr);
        return it->second;
    }
    Handle h = NewHandle(Size(r.data.size()));
    if (!h) {
        Set(resultNoMemory);
        return nullptr;
    }
    // A zero-length resource gets an empty handle and the copy is skipped.
    if (!r.data.empty()) std::memcpy(*h, r.data.data(), r.data.size());
    ridedu::memory::SetResourceFlag(h, true);
    f.loaded[key] = h;
    M().owners[h] = Loaded{f.refNum, r.type, r.id};
    Set(noErr);
    return h;
}

const Resource *Lookup(const ResourceFile &fork, const Loaded &l)
{
    return FindResource(fork, l.type, l.id);
}

void Forget(Handle h)
{
    Manager &m = M();
    auto it = m.owners.find(h);
    if (it == m.owners.end()) return;
    // Drops the file's cache entry and the reverse record; the handle itself is left to the
    // caller.
    if (ResFile *f = File(it->second.refNum)) f->loaded.erase({it->second.type, it->second.id});
    m.owners.erase(it);
}

int16_t CountIn(const ResourceFile &fork, uint32_t type)
{
    int16_t n = 0;
    for (const auto &r : fork.resources) n = int16_t(n + (r.type == type));
    return n;
}

std::vector<uint32_t> TypesIn(const ResourceFile &fork)
{
    std::vector<uint32_t> types;
    for (const auto &r : fork.resources)
        if (std::find(types.begin(), types.end(), r.type) == types.end()) types.push_back(r.type);
    return types;
}

void PushOnTop(int16_t ref)
{
    Manager &m = M();
    // Any earlier entry is removed so the file appears once, then it becomes top and current.
    m.chain.erase(std::remove(m.chain.begin(), m.chain.end(), ref), m.chain.end());
    m.chain.push_back(ref);
    m.current = ref;
}

} // namespace

bool SystemFileAvailable(std::string *error)
{
    EnsureSystem();
    if (error) *error = M().systemError;
    return M().systemError.empty();
}

int16_t OpenForkFile(const std::string &path, std::string *error)
{
    EnsureSystem();
    Manager &m = M();
    // The same path, compared as given, returns the open refNum without rereading. User files and
    // the system file are not matched.
    for (const auto &[ref, f] : m.files)
        if (!f->userFile && f->path == path && ref != kSystemResFile) return ref;
    auto f = std::make_unique<ResFile>();
    std::vector<uint8_t> bytes;
    std::string why;
    if (!ReadWholeFile(path, bytes, why)) {
        if (error) *error = why;
        Set(fnfErr);
        return -1;
    }
    if (ParseResourceFork(bytes.data(), bytes.size(), f->fork, &why) != ParseStatus::ok) {
        if (error) *error = "'" + path + "' is not a usable resource file: " + why;
        Set(resultUnreadable);
        return -1;
    }
    int16_t ref = NewRefNum();
    if (!ref) {
        Set(tmfoErr);
        return -1;
    }
    f->refNum = ref;
    f->path = path;
    m.files[ref] = std::move(f);
    Set(noErr);
    return ref;
}

int16_t OpenUserFile(const std::string &path, int8_t)
{
    EnsureSystem();
    Manager &m = M();
    std::error_code ec;
    // Canonicalised so different spellings of one path match; on error the path is used as given.
    std::string canon = fs::weakly_canonical(path, ec).string();
    if (ec) canon = path;
    for (const auto &[ref, f] : m.files)
        if (f->userFile && f->path == canon) {
            Set(noErr);
            // Returning an open user file leaves its place in the chain unchanged.
            return ref;  // already open: the same file, the chain as it is
        }
    if (!fs::exists(canon, ec)) {
        Set(fnfErr);
        return -1;
    }
    // The fork is parsed where it lies in the companion's bytes.
    std::vector<uint8_t> bytes;
    size_t offset = 0, length = 0;
    std::string why;
    auto status = ridedu::appledouble::ReadResourceForkInPlace(canon, bytes, &offset, &length, &why);
    // A missing companion or an empty fork gives eofErr; another companion failure gives ioErr,
    // and a fork that does not parse gives resultUnreadable.
    if (status == ridedu::appledouble::CompanionStatus::missing || length == 0) {
        Set(eofErr);  // a file without a resource fork
        return -1;
    }
    auto f = std::make_unique<ResFile>();
    if (status != ridedu::appledouble::CompanionStatus::ok ||
        ParseResourceFork(bytes.data() + offset, length, f->fork, &why) != ParseStatus::ok) {
        Set(status == ridedu::appledouble::CompanionStatus::ok ? OSErr(resultUnreadable) : OSErr(ioErr));
        return -1;
    }
    int16_t ref = NewRefNum();
    if (!ref) {
        Set(tmfoErr);
        return -1;
    }
    f->refNum = ref;
    f->path = canon;
    f->userFile = true;
    m.files[ref] = std::move(f);
    PushOnTop(ref);
    Set(noErr);
    return ref;
}

ModuleResourceScope::ModuleResourceScope(int16_t moduleFile) : moduleFile_(moduleFile), savedCurrent_(0), pushed_(false)
{
    EnsureSystem();
    Manager &m = M();
    savedCurrent_ = m.current;
    // With an unknown refNum nothing is pushed, and the destructor only restores current.
    if (!File(moduleFile)) return;
    // pushed_ records whether this scope added the file to the chain. A file already there is
    // still moved to the top, and it keeps that place after the scope ends.
    pushed_ = std::find(m.chain.begin(), m.chain.end(), moduleFile) == m.chain.end();
    PushOnTop(moduleFile);
}

ModuleResourceScope::~ModuleResourceScope()
{
    Manager &m = M();
    if (pushed_) m.chain.erase(std::remove(m.chain.begin(), m.chain.end(), moduleFile_), m.chain.end());
    bool savedInChain = std::find(m.chain.begin(), m.chain.end(), savedCurrent_) != m.chain.end();
    // The saved file may have been closed meanwhile; current then falls back to the system file.
    m.current = savedInChain ? savedCurrent_ : kSystemResFile;
}

void SetResError(OSErr err) { Set(err); }

std::string DescribeChain()
{
    EnsureSystem();
    std::string s;
    // Lists top first, one file per line, with '*' after the current refNum.
    for (auto it = M().chain.rbegin(); it != M().chain.rend(); ++it) {
        ResFile *f = File(*it);
        s += std::to_string(*it) + (*it == M().current ? "* " : " ") + (f ? f->path : "?") + "\n";
    }
    return s;
}

}  // namespace ridedu::rsrc

using namespace ridedu::rsrc;

extern "C" {

OSErr ResError() { return M().lastError; }

int16_t CurResFile()
{
    EnsureSystem();
    return M().current;
}

void UseResFile(int16_t refNum)
{
    EnsureSystem();
    // Zero means the system file.
    if (refNum == 0) refNum = kSystemResFile;
    Manager &m = M();
    // Only chain members can become current. A file opened by OpenForkFile cannot until a scope
    // pushes it.
    if (std::find(m.chain.begin(), m.chain.end(), refNum) == m.chain.end()) {
        Set(resFNotFound);
        return;
    }
    m.current = refNum;
    Set(noErr);
}

int16_t OpenResFile(ConstStr255Param fileName)
{
    // A name or partial path in the default folder.
    if (!fileName) return Set(paramErr), int16_t(-1);
    return HOpenResFile(0, 0, fileName, 0);
}

void CloseResFile(int16_t refNum)
{
    EnsureSystem();
    Manager &m = M();
    // Zero and the system refNum are accepted and nothing is closed.
    if (refNum == 0 || refNum == kSystemResFile) {
        Set(noErr);  // the system file stays open
        return;
    }
    ResFile *f = File(refNum);
    if (!f) {
        Set(resFNotFound);
        return;
    }
    // Every handle still loaded from the file is disposed. Detached handles were already removed
    // from loaded, so they survive.
    for (auto &[key, h] : f->loaded) {
        m.owners.erase(h);
        ridedu::memory::SetResourceFlag(h, false);
        DisposeHandle(h);
    }
    auto it = std::find(m.chain.begin(), m.chain.end(), refNum);
    if (it != m.chain.end()) {
        // The current file moves down the chain when it is the one closed.
        if (m.current == refNum) m.current = it == m.chain.begin() ? kSystemResFile : *(it - 1);
        m.chain.erase(it);
    }
    m.files.erase(refNum);
    Set(noErr);
}

int16_t HomeResFile(Handle theResource)
{
    auto it = M().owners.find(theResource);
    // An unknown handle, including a detached one, gives -1 and resNotFound.
    if (it == M().owners.end()) return Set(resNotFound), int16_t(-1);
    Set(noErr);
    return it->second.refNum;
}

Handle GetResource(ResType theType, int16_t theID)
{
    for (ResFile *f : SearchList())
        if (const Resource *r = FindResource(f->fork, theType, theID)) return Load(*f, *r);
    Set(resNotFound);
    return nullptr;
}

Handle Get1Resource(ResType theType, int16_t theID)
{
    EnsureSystem();
    if (ResFile *f = File(M().current))
        if (const Resource *r = FindResource(f->fork, theType, theID)) return Load(*f, *r);
    Set(resNotFound);
    return nullptr;
}

Handle GetNamedResource(ResType theType, ConstStr255Param name)
{
    // Names match ignoring ASCII case, as FindNamedResource compares them.
    std::string n(PStrView(name));
    for (ResFile *f : SearchList())
        if (const Resource *r = FindNamedResource(f->fork, theType, n)) return Load(*f, *r);
    Set(resNotFound);
    return nullptr;
}

Handle Get1NamedResource(ResType theType, ConstStr255Param name)
{
    EnsureSystem();
    if (ResFile *f = File(M().current))
        if (const Resource *r = FindNamedResource(f->fork, theType, std::string(PStrView(name)))) return Load(*f, *r);
    Set(resNotFound);
    return nullptr;
}

Handle GetIndResource(ResType theType, int16_t index)
{
    if (index >= 1) {
        // The index runs across files in search order. For example, with 3 of the type in the
        // current file, index 5 loads the second one in the next file down.
        int remaining = index;
        for (ResFile *f : SearchList()) {
            int n = CountIn(f->fork, theType);
            // 1 <= remaining <= n here, so FindIndResource finds a resource.
            if (remaining <= n) return Load(*f, *FindIndResource(f->fork, theType, remaining));
            remaining -= n;
        }
    }
    Set(resNotFound);
    return nullptr;
}

Handle Get1IndResource(ResType theType, int16_t index)
{
    EnsureSystem();
    if (ResFile *f = File(M().current); f && index >= 1)
        if (const Resource *r = FindIndResource(f->fork, theType, index)) return Load(*f, *r);
    Set(resNotFound);
    return nullptr;
}

int16_t CountResources(ResType theType)
{
    int n = 0;
    // Counts from every searched file are summed, and the total is then narrowed to 16 bits.
    for (ResFile *f : SearchList()) n += CountIn(f->fork, theType);
    Set(noErr);
    return int16_t(n);
}

int16_t Count1Resources(ResType theType)
{
    EnsureSystem();
    ResFile *f = File(M().current);
    Set(noErr);
    return f ? CountIn(f->fork, theType) : int16_t(0);
}

int16_t CountTypes()
{
    std::vector<uint32_t> all;
    // Types are deduplicated across files, in order of first appearance from the current file
    // down.
    for (ResFile *f : SearchList())
        for (uint32_t t : TypesIn(f->fork))
            if (std::find(all.begin(), all.end(), t) == all.end()) all.push_back(t);
    Set(noErr);
    return int16_t(all.size());
}

int16_t Count1Types()
{
    EnsureSystem();
    ResFile *f = File(M().current);
    Set(noErr);
    return f ? int16_t(TypesIn(f->fork).size()) : int16_t(0);
}

void GetIndType(ResType *theType, int16_t index)
{
    std::vector<uint32_t> all;
    for (ResFile *f : SearchList())
        for (uint32_t t : TypesIn(f->fork))
            if (std::find(all.begin(), all.end(), t) == all.end()) all.push_back(t);
    *theType = index >= 1 && size_t(index) <= all.size() ? all[size_t(index - 1)] : 0;
    Set(*theType ? noErr : resNotFound);
}

void Get1IndType(ResType *theType, int16_t index)
{
    EnsureSystem();
    ResFile *f = File(M().current);
    std::vector<uint32_t> types = f ? TypesIn(f->fork) : std::vector<uint32_t>();
    *theType = index >= 1 && size_t(index) <= types.size() ? types[size_t(index - 1)] : 0;
    Set(*theType ? noErr : resNotFound);
}

void GetResInfo(Handle theResource, int16_t *theID, ResType *theType, Str255 name)
{
    auto it = M().owners.find(theResource);
    if (it == M().owners.end()) {
        Set(resNotFound);
        return;
    }
    const Loaded &l = it->second;
    if (theID) *theID = l.id;
    if (theType) *theType = l.type;
    if (name) {
        // The name is an empty Pascal string when the resource has none or its file is gone.
        name[0] = 0;
        if (ResFile *f = File(l.refNum))
            if (const Resource *r = Lookup(f->fork, l); r && r->hasName) PStrFromView(name, r->name);
    }
    Set(noErr);
}

int16_t GetResAttrs(Handle theResource)
{
    auto it = M().owners.find(theResource);
    if (it == M().owners.end()) return Set(resNotFound), int16_t(0);
    ResFile *f = File(it->second.refNum);
    const Resource *r = f ? Lookup(f->fork, it->second) : nullptr;
    Set(noErr);
    return r ? int16_t(r->attributes) : int16_t(0);
}

int32_t GetResourceSizeOnDisk(Handle theResource)
{
    auto it = M().owners.find(theResource);
    if (it == M().owners.end()) return Set(resNotFound), -1;
    ResFile *f = File(it->second.refNum);
    const Resource *r = f ? Lookup(f->fork, it->second) : nullptr;
    Set(noErr);
    // The size of the parsed resource data, not the handle's current size; -1 when the resource is
    // no longer found.
    return r ? int32_t(r->data.size()) : -1;
}

void LoadResource(Handle theResource)
{
    // Handles are filled when they are created, so this only checks that the handle is a loaded
    // resource.
    Set(M().owners.count(theResource) ? noErr : resNotFound);
}

void ReleaseResource(Handle theResource)
{
    if (!M().owners.count(theResource)) {
        Set(resNotFound);
        return;
    }
    Forget(theResource);
    ridedu::memory::SetResourceFlag(theResource, false);
    DisposeHandle(theResource);
    Set(noErr);
}

void DetachResource(Handle theResource)
{
    if (!M().owners.count(theResource)) {
        Set(resNotFound);
        return;
    }
    // The handle becomes the caller's; the next request loads a fresh copy.
    Forget(theResource);
    ridedu::memory::SetResourceFlag(theResource, false);
    Set(noErr);
}

// Loading always happens at once; the flag is ignored.
void SetResLoad(Boolean) { Set(noErr); }

void GetIndString(Str255 theString, int16_t strListID, int16_t index)
{
    theString[0] = 0;
    Handle h = GetResource(FourCC("STR#"), strListID);
    if (!h || index < 1) return;
    const uint8_t *p = reinterpret_cast<const uint8_t *>(*h);
    Size size = GetHandleSize(h);
    if (size < 2) return;
    // A big-endian 16-bit count, then Pascal strings back to back.
    int count = p[0] << 8 | p[1];
    if (index > count) return;
    Size at = 2;
    for (int i = 1; i <= index; ++i) {
        // Each string must lie inside the handle. For example, with size 10 and a length byte of 5
        // at offset 8, 8+1+5 = 14 > 10, so the result stays empty.
        if (at >= size || at + 1 + p[at] > size) return;  // a damaged list ends early
        if (i == index) {
            // Copies the length byte with its characters, at most 256 bytes.
            std::memcpy(theString, p + at, size_t(p[at]) + 1);
            return;
        }
        at += 1 + p[at];
    }
}

// Searched through the chain like GetResource; the handle is returned as is.
Handle GetString(int16_t stringID) { return GetResource(FourCC("STR "), stringID); }

}  // extern "C"
