/*
 * Gives native folders int32 ids that stay the same from one process to the next, through a text
 * file shared by processes and one mutex-guarded Registry per process. IdForFolder and FolderForId
 * first call Follow, which re-reads the environment and starts afresh when the registry file path
 * has changed. Lookups try the in-memory maps. A path not yet known goes to Append, which takes an
 * exclusive flock, reloads the file through Load and ParseLine, and appends one line. When that
 * fails, ids come from a per-process counter. FolderForId reloads once under a shared lock before
 * reporting an id unknown.
 */
#include "ridedu/files/FoldersRegistry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "protocol/Results.h"
#include "ridedu/files/FileSpecInternal.h"

namespace ridedu::files::dirids {

namespace {

constexpr int64_t kLargestId = 0x7FFFFFFF;

// One instance per process, reached through R(); every public function takes `lock` before
// touching any field.
struct Registry {
    std::mutex lock;
    std::string file;  // the registry the maps below were read from
    std::unordered_map<int32_t, std::string> pathOf;
    std::unordered_map<std::string, int32_t> idOf;
    // Also holds ids below kFirstRegisteredId and ids from damaged or cut-short lines, so NextId
    // skips them.
    std::unordered_set<int32_t> mentioned;  // every id any line names, damaged or not
    // int64_t so it can hold kLargestId itself; starting at 15 makes the first id given 16.
    int64_t largest = kFirstRegisteredId - 1;
    // Ids given while the file could not be written, for this process only.
    std::unordered_map<int32_t, std::string> localPathOf;
    // These maps outlive Reload, which clears only the file maps, so process-local ids survive
    // re-reading the file.
    std::unordered_map<std::string, int32_t> localIdOf;
    int32_t nextLocal = kFirstProcessId;
};

Registry &R()
{
    // A function-local static, built on first call; its initialisation is thread-safe by the
    // language rules.
    static Registry r;
    return r;
}

void ClearFileState(Registry &r)
{
    r.pathOf.clear();
    r.idOf.clear();
    r.mentioned.clear();
    r.largest = kFirstRegisteredId - 1;
}

std::string DataFolder()
{
    // Any non-empty RIDEDU_DATA_HOME is taken, while the XDG and HOME values count only when
    // absolute.
    if (const char *d = std::getenv("RIDEDU_DATA_HOME"); d && *d) return NormalPath(d);
    if (const char *x = std::getenv("XDG_DATA_HOME"); x && *x == '/') return NormalPath(std::string(x) + "/plughost");
    if (const char *h = std::getenv("HOME"); h && *h == '/') return NormalPath(std::string(h) + "/.local/share/plughost");
    return std::string();
}

// Escaping tab and newline leaves the separator tab and the line-ending newline as the only raw
// ones on a line; for example a path holding a tab is written with backslash-t in its place.
std::string Escape(const std::string &path)
{
    std::string out;
    for (char c : path) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
    return out;
}

// Rejects a raw tab or carriage return, a lone trailing backslash, and any escape other than the
// four Escape writes, so the whole line is then ignored.
bool Unescape(std::string_view in, std::string &out)
{
    out.clear();
    for (size_t i = 0; i < in.size(); ++i) {
        char c = in[i];
        if (c == '\t' || c == '\r') return false;
        if (c != '\\') {
            out += c;
            continue;
        }
        if (++i == in.size()) return false;
        switch (in[i]) {
        case '\\': out += '\\'; break;
        case 't': out += '\t'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        default: return false;
        }
    }
    return true;
}

void ParseLine(std::string_view line, Registry &r)
{
    if (line.empty() || line[0] == '#') return;
    size_t digits = 0;
    int64_t value = 0;
    // Keeps consuming digits after the value passes kLargestId but stops multiplying it, so it
    // cannot overflow. Eleven nines stop growing at 9999999999 and are rejected below.
    while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9') {
        if (value <= kLargestId) value = value * 10 + (line[digits] - '0');
        ++digits;
    }
    if (digits == 0 || value > kLargestId) return;
    const int32_t id = int32_t(value);
    // Even a damaged line keeps its id from being given to another path.
    r.mentioned.insert(id);
    if (value > r.largest) r.largest = value;
    if (digits >= line.size() || line[digits] != '\t' || id < kFirstRegisteredId) return;
    std::string path;
    if (!Unescape(line.substr(digits + 1), path)) return;
    // Needing at least two characters excludes "/", whose id is fixed; emplace keeps the first
    // line for a duplicate id or path.
    if (path.size() < 2 || path[0] != '/' || NormalPath(path) != path) return;
    r.pathOf.emplace(id, path);
    r.idOf.emplace(path, id);
}

// Reads the whole registry from an open descriptor. A last line without its
// newline is a write cut short: only its id counts.
void Load(Registry &r, int fd)
{
    ClearFileState(r);
    std::string bytes;
    char buffer[16384];
    for (off_t at = 0;;) {
        // pread from explicit offsets reads from the start whatever the descriptor's position,
        // which matters for the O_APPEND descriptor Append passes. A read error other than EINTR
        // ends the loop with what was read so far.
        ssize_t n = pread(fd, buffer, sizeof buffer, at);
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (n == 0) break;
        bytes.append(buffer, size_t(n));
        at += n;
    }
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find('\n', start);
        if (end == std::string::npos) {
            // Parsing into a throwaway Registry keeps the partial line's path out of the maps
            // while its id still reaches `mentioned` and `largest`.
            Registry scratch;
            ParseLine(std::string_view(bytes).substr(start), scratch);
            for (int32_t id : scratch.mentioned) {
                r.mentioned.insert(id);
                if (id > r.largest) r.largest = id;
            }
            break;
        }
        ParseLine(std::string_view(bytes).substr(start, end - start), r);
        start = end + 1;
    }
}

// Retries when a signal interrupts the wait and returns flock's result.
int Lock(int fd, int operation)
{
    int rc;
    do rc = flock(fd, operation);
    while (rc != 0 && errno == EINTR);
    return rc;
}

// Reads the registry again under a shared lock; a missing file is empty.
void Reload(Registry &r)
{
    ClearFileState(r);
    // A missing or unopenable file leaves the file maps empty, so FolderForId then knows only
    // local ids.
    if (r.file.empty()) return;
    int fd = open(r.file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    Lock(fd, LOCK_SH);
    Load(r, fd);
    Lock(fd, LOCK_UN);
    close(fd);
}

// Follows the environment: a registry elsewhere starts afresh.
void Follow(Registry &r)
{
    std::string folder = DataFolder();
    std::string file = folder.empty() ? std::string() : folder + "/dirids";
    // When the path is unchanged nothing is read, so lines from other processes appear only
    // through Append's or FolderForId's reload.
    if (file == r.file) return;
    ClearFileState(r);
    // Process-local ids belonged to the previous registry and are dropped with it.
    r.localPathOf.clear();
    r.localIdOf.clear();
    r.nextLocal = kFirstProcessId;
    r.file = std::move(file);
    Reload(r);
}

// Loops over partial writes, retrying on EINTR; false on any other write error.
bool WriteAll(int fd, const std::string &bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += size_t(n);
    }
    return true;
}

// The next id no line mentions: one past the largest, or when a damaged
// line took the largest possible value, the lowest free one.
int32_t NextId(const Registry &r)
{
    // With largest 41 this gives 42. Only when some line names 2147483647 does it scan
    // 16..0x3FFFFFFF for a gap; 0 means none, which Append treats as a failure.
    if (r.largest < kLargestId) return int32_t(r.largest + 1);
    for (int64_t id = kFirstRegisteredId; id < kFirstProcessId; ++id)
        if (!r.mentioned.count(int32_t(id))) return int32_t(id);
    return 0;
}

// Writes a new line for `path`, under the exclusive lock, after reading the
// file again. Returns the id (possibly one another process just gave), or 0
// when the file cannot be written.
int32_t Append(Registry &r, const std::string &path)
{
    // The data folder is made private (0700) and the file 0600.
    if (r.file.empty() || !MakeFolders(ParentPath(r.file), 0700)) return 0;
    int fd = open(r.file.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return 0;
    int32_t id = 0;
    if (Lock(fd, LOCK_EX) == 0) {
        // Reloading under the exclusive lock lets a line another process appended since the last
        // read be seen. If it names this path, its id is reused rather than a second one written.
        Load(r, fd);
        if (auto it = r.idOf.find(path); it != r.idOf.end()) {
            id = it->second;
        } else if (int32_t fresh = NextId(r)) {
            struct stat st {};
            std::string line;
            // The explanatory comment line goes in only when the file is still empty.
            if (fstat(fd, &st) == 0 && st.st_size == 0)
                line = "# folder id, tab, native path; an id is never given to another path\n";
            else {
                char last = '\n';
                if (st.st_size > 0 && pread(fd, &last, 1, st.st_size - 1) != 1) last = '\n';
                if (last != '\n') line = "\n";  // end a line cut short before ours
            }
            line += std::to_string(fresh) + "\t" + Escape(path) + "\n";
            // On a failed write id stays 0 and the maps are untouched, so IdForFolder falls back
            // to a process-local id.
            if (WriteAll(fd, line)) {
                id = fresh;
                r.pathOf.emplace(id, path);
                r.idOf.emplace(path, id);
                r.mentioned.insert(id);
                if (id > r.largest) r.largest = id;
            }
        }
        Lock(fd, LOCK_UN);
    }
    close(fd);
    return id;
}

}  // namespace

// Computes the same path as Follow but touches no state and takes no lock.
std::string RegistryPath()
{
    std::string folder = DataFolder();
    return folder.empty() ? std::string() : folder + "/dirids";
}

OSErr IdForFolder(const std::string &normalPath, int32_t &id)
{
    if (normalPath.empty() || normalPath[0] != '/' || NormalPath(normalPath) != normalPath) return paramErr;
    // "/" always gets fsRtDirID and never reaches the registry.
    if (normalPath == "/") {
        id = fsRtDirID;
        return noErr;
    }
    struct stat st {};
    // stat follows symbolic links; a path to a file or a missing path gives dirNFErr.
    if (stat(normalPath.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return dirNFErr;
    Registry &r = R();
    std::lock_guard<std::mutex> hold(r.lock);
    Follow(r);
    // Local ids are tried first, then ids from the file, then a new line in the file, and only
    // then the local counter.
    if (auto it = r.localIdOf.find(normalPath); it != r.localIdOf.end()) {
        id = it->second;
        return noErr;
    }
    if (auto it = r.idOf.find(normalPath); it != r.idOf.end()) {
        id = it->second;
        return noErr;
    }
    if (int32_t fresh = Append(r, normalPath)) {
        id = fresh;
        return noErr;
    }
    // Local ids run from 0x40000000 up to 0x7FFFFFFE; once the counter reaches kLargestId every
    // further unregistered folder gets ioErr.
    if (r.nextLocal == kLargestId) return ioErr;
    id = r.nextLocal++;
    r.localPathOf.emplace(id, normalPath);
    r.localIdOf.emplace(normalPath, id);
    return noErr;
}

bool FolderForId(int32_t id, std::string &path)
{
    if (id == fsRtDirID) {
        path = "/";
        return true;
    }
    // Ids below 16 other than the root, 1 among them, are never in the registry.
    if (id < kFirstRegisteredId) return false;
    Registry &r = R();
    std::lock_guard<std::mutex> hold(r.lock);
    Follow(r);
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (auto it = r.pathOf.find(id); it != r.pathOf.end()) {
            path = it->second;
            return true;
        }
        if (auto it = r.localPathOf.find(id); it != r.localPathOf.end()) {
            path = it->second;
            return true;
        }
        if (attempt == 0) Reload(r);  // another process may have added it
    }
    return false;
}

void ForgetCache()
{
    Registry &r = R();
    std::lock_guard<std::mutex> hold(r.lock);
    // Clearing the path makes the next Follow see a change and read the file afresh.
    r.file.clear();
    ClearFileState(r);
    r.localPathOf.clear();
    r.localIdOf.clear();
    r.nextLocal = kFirstProcessId;
}

}  // namespace ridedu::files::dirids
