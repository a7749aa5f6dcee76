/*
 * Implements the File Manager's open-file calls on top of native descriptors. A process-wide table
 * maps positive reference numbers to descriptors, each with its own mark; OpenDataFork and
 * CreateDataFork register entries and FSClose removes them. The classic and 64-bit read, write,
 * position and size calls look an entry up by number and use pread, pwrite, fstat and ftruncate on
 * its descriptor. The same table records what FlushVol owes: open files written since the last
 * flush, files closed after writing, and folders whose names changed. The Note functions keep
 * those paths right when names move or exchange contents.
 */
#include "ridedu/files/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <set>

#include "protocol/Results.h"
#include "ridedu/files/FileSpecInternal.h"

namespace {

// mark is the position FSRead and FSWrite use and advance. device and inode come from fstat at
// registration and stay 0 if it fails; OpenRefNumOf matches on them. path is kept as given and is
// only normalized when FSClose records it.
struct OpenFile {
    int fd;
    bool writable;
    int64_t mark;
    std::string path;
    uint64_t device = 0, inode = 0;
    bool written = false;  // since the last flush
};

// The table of open files, and what was written since the last FlushVol:
// files closed after writing (by path) and folders whose names changed.
struct FileTable {
    // Guards both the table and the two flush sets.
    std::mutex lock;
    std::map<int16_t, OpenFile> files;
    // Register wraps from 30000 back to 100, so numbers stay within 100..30000.
    int16_t next = 100;  // reference numbers are positive and never 0
    std::set<std::string> unflushedFiles, unflushedFolders;
};

// A function-local static, built on first use.
FileTable &T()
{
    static FileTable t;
    return t;
}

// Entries are never moved by later insertions, so a pointer stays valid
// until its own reference number is closed.
OpenFile *Find(int16_t refNum)
{
    std::lock_guard<std::mutex> hold(T().lock);
    auto it = T().files.find(refNum);
    return it == T().files.end() ? nullptr : &it->second;
}

// Tries at most 30000 candidates starting at next. Example: next 30000 gives ref 30000 and sets
// next to 100. It returns 0 only when every candidate is taken, and callers report that as
// tmfoErr.
int16_t Register(int fd, bool writable, const std::string &path, bool written)
{
    FileTable &t = T();
    struct stat st {};
    fstat(fd, &st);
    std::lock_guard<std::mutex> hold(t.lock);
    for (int tries = 0; tries < 30000; ++tries) {
        int16_t ref = t.next;
        t.next = int16_t(t.next >= 30000 ? 100 : t.next + 1);
        if (!t.files.count(ref)) {
            t.files[ref] = OpenFile{fd, writable, 0, path, uint64_t(st.st_dev), uint64_t(st.st_ino), written};
            return ref;
        }
    }
    return 0;
}

// A path after `from` moved to `to`: itself, or something inside it.
bool Rebase(std::string &path, const std::string &from, const std::string &to)
{
    // The prefix must be followed by '/'. Moving "/a/b" to "/x" turns "/a/b/c" into "/x/c" but
    // leaves "/a/bc" alone.
    if (path == from) {
        path = to;
        return true;
    }
    if (path.size() > from.size() && path.compare(0, from.size(), from) == 0 && path[from.size()] == '/') {
        path = to + path.substr(from.size());
        return true;
    }
    return false;
}

// std::set elements cannot be changed in place, so a new set is built and swapped in.
void RebaseSet(std::set<std::string> &paths, const std::string &from, const std::string &to)
{
    std::set<std::string> out;
    for (std::string p : paths) {
        Rebase(p, from, to);
        out.insert(std::move(p));
    }
    paths.swap(out);
}

// fsync of a path opened read-only (which Linux allows); a path that no
// longer exists has nothing left to flush.
OSErr SyncPath(const std::string &path, bool folder)
{
    // ENOTDIR counts as gone too, since a component of the path is no longer a folder.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | (folder ? O_DIRECTORY : 0));
    if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? OSErr(noErr) : OSErr(ioErr);
    OSErr err = fsync(fd) == 0 ? OSErr(noErr) : OSErr(ioErr);
    close(fd);
    return err;
}

int64_t FileSize(int fd)
{
    struct stat st {};
    if (fstat(fd, &st) != 0) return -1;
    return int64_t(st.st_size);
}

// Loops because pread may return fewer bytes than asked, and retries on EINTR. A 0 return means
// end of file: *count gets the bytes read and the result is eofErr. Example: a 10-byte file read
// at 8 for 5 bytes gives 2 bytes and eofErr.
OSErr ReadAt(OpenFile &f, int64_t pos, int64_t *count, void *buffer)
{
    if (*count < 0 || pos < 0) return paramErr;
    int64_t want = *count, got = 0;
    char *p = static_cast<char *>(buffer);
    while (got < want) {
        ssize_t n = pread(f.fd, p + got, size_t(want - got), off_t(pos + got));
        if (n < 0) {
            if (errno == EINTR) continue;
            *count = got;
            return ioErr;
        }
        if (n == 0) break;
        got += n;
    }
    *count = got;
    return got < want ? OSErr(eofErr) : OSErr(noErr);
}

// A read-only opening fails with wrPermErr and count 0 before the arguments are checked. On ENOSPC
// *count holds the bytes already written.
OSErr WriteAt(OpenFile &f, int64_t pos, int64_t *count, const void *buffer)
{
    if (!f.writable) {
        *count = 0;
        return wrPermErr;
    }
    if (*count < 0 || pos < 0) return paramErr;
    int64_t want = *count, put = 0;
    const char *p = static_cast<const char *>(buffer);
    while (put < want) {
        ssize_t n = pwrite(f.fd, p + put, size_t(want - put), off_t(pos + put));
        if (n < 0) {
            if (errno == EINTR) continue;
            *count = put;
            return errno == ENOSPC ? OSErr(dskFulErr) : OSErr(ioErr);
        }
        put += n;
    }
    *count = put;
    return noErr;
}

// The classic calls carry only non-negative 32-bit values.
bool Fits32(int64_t v) { return v >= 0 && v <= 0x7FFFFFFF; }

} // namespace

extern "C" {

// The mark moves by the bytes actually read, even on error, so a short read stops the mark at the
// end of the file.
OSErr FSRead(int16_t refNum, int32_t *count, void *buffer)
{
    OpenFile *f = Find(refNum);
    if (!f) return rfNumErr;
    if (!count) return paramErr;
    int64_t n = *count;
    OSErr err = ReadAt(*f, f->mark, &n, buffer);
    f->mark += n;
    *count = int32_t(n);
    return err;
}

// written is set only when bytes went out, so FlushVol syncs only descriptors that changed.
OSErr FSWrite(int16_t refNum, int32_t *count, const void *buffer)
{
    OpenFile *f = Find(refNum);
    if (!f) return rfNumErr;
    if (!count) return paramErr;
    int64_t n = *count;
    OSErr err = WriteAt(*f, f->mark, &n, buffer);
    f->mark += n;
    if (n > 0) f->written = true;
    *count = int32_t(n);
    return err;
}

// Example on a 100-byte file: fsFromLEOF with -10 sets the mark to 90; with +5 the mark stops at
// 100 and the result is eofErr. A negative position gives posErr and leaves the mark as it was.
// fsAtMark ignores the offset.
OSErr SetFPos64(int16_t refNum, int16_t posMode, int64_t posOffset)
{
    OpenFile *f = Find(refNum);
    if (!f) return rfNumErr;
    int64_t base;
    switch (posMode) {
    case fsAtMark: return noErr;
    case fsFromStart: base = 0; break;
    case fsFromLEOF: base = FileSize(f->fd); break;
    case fsFromMark: base = f->mark; break;
    default: return paramErr;
    }
    int64_t pos = base + posOffset;
    if (pos < 0) return posErr;
    int64_t size = FileSize(f->fd);
    // Past the end: the mark stops at the end, as the classic call does.
    if (pos > size) {
        f->mark = size;
        return eofErr;
    }
    f->mark = pos;
    return noErr;
}

OSErr SetFPos(int16_t refNum, int16_t posMode, int32_t posOffset) { return SetFPos64(refNum, posMode, posOffset); }

OSErr GetFPos64(int16_t refNum, int64_t *filePos)
{
    OpenFile *f = Find(refNum);
    if (!f) return rfNumErr;
    if (!filePos) return paramErr;
    *filePos = f->mark;
    return noErr;
}

// posErr when the 64-bit calls have moved the mark past 0x7FFFFFFF.
OSErr GetFPos(int16_t refNum, int32_t *filePos)
{
    int64_t pos = 0;
    OSErr err = GetFPos64(refNum, &pos);
    if (err) return err;
    if (!Fits32(pos)) return posErr;
    *filePos = int32_t(pos);
    return noErr;
}

OSErr GetEOF64(int16_t refNum, int64_t *logEOF)
{
    OpenFile *f = Find(refNum);
    if (!f) return rfNumErr;
    if (!logEOF) return paramErr;
    int64_t size = FileSize(f->fd);
    if (size < 0) return ioErr;
    *logEOF = size;
    return noErr;
}

OSErr GetEOF(int16_t refNum, int32_t *logEOF)
{
    int64_t size = 0;
    OSErr err = GetEOF64(refNum, &size);
    if (err) return err;
    // A file too large for the classic calls must not look small.
    if (!Fits32(size)) return paramErr;
    *logEOF = int32_t(size);
    return noErr;
}

// ftruncate can grow or shrink the file. The mark is pulled back so it never lies past the new
// end: a mark of 50 with logEOF 20 becomes 20.
OSErr SetEOF64(int16_t refNum, int64_t logEOF)
{
    OpenFile *f = Find(refNum);
    if (!f) return rfNumErr;
    if (!f->writable) return wrPermErr;
    if (logEOF < 0) return paramErr;
    if (ftruncate(f->fd, off_t(logEOF)) != 0) return errno == ENOSPC ? OSErr(dskFulErr) : OSErr(ioErr);
    f->written = true;
    if (f->mark > logEOF) f->mark = logEOF;
    return noErr;
}

OSErr SetEOF(int16_t refNum, int32_t logEOF) { return SetEOF64(refNum, logEOF); }

// Reads at position without consulting the mark, then leaves the mark just past the bytes read.
OSErr FSRead64(int16_t refNum, int64_t position, int64_t *count, void *buffer)
{
    OpenFile *f = Find(refNum);
    if (!f) return rfNumErr;
    if (!count) return paramErr;
    OSErr err = ReadAt(*f, position, count, buffer);
    f->mark = position + *count;
    return err;
}

OSErr FSReadAhead64(int16_t refNum, int64_t position, int64_t count)
{
    OpenFile *f = Find(refNum);
    if (!f) return rfNumErr;
    if (position < 0 || count < 0) return paramErr;
    // Only a hint: a file system that ignores it reads the bytes when asked.
    if (count > 0) posix_fadvise(f->fd, off_t(position), off_t(count), POSIX_FADV_WILLNEED);
    return noErr;
}

OSErr FSWrite64(int16_t refNum, int64_t position, int64_t *count, const void *buffer)
{
    OpenFile *f = Find(refNum);
    if (!f) return rfNumErr;
    if (!count) return paramErr;
    OSErr err = WriteAt(*f, position, count, buffer);
    f->mark = position + *count;
    if (*count > 0) f->written = true;
    return err;
}

// The lock is held through close and erase. The entry is erased even when close fails, so the
// number is freed either way. The path is normalized so that different spellings of one file make
// a single flush entry.
OSErr FSClose(int16_t refNum)
{
    FileTable &t = T();
    std::lock_guard<std::mutex> hold(t.lock);
    auto it = t.files.find(refNum);
    if (it == t.files.end()) return rfNumErr;
    // What was written stays owed to the next FlushVol.
    if (it->second.written) t.unflushedFiles.insert(ridedu::files::NormalPath(it->second.path));
    int rc = close(it->second.fd);
    t.files.erase(it);
    return rc == 0 ? OSErr(noErr) : OSErr(ioErr);
}

// The volume may be named by a Pascal name, which matches "Linux" exactly with an optional
// trailing ':', or by vRefNum 0 or -1; a non-empty name takes precedence. Every owed item is
// synced even after an error, only the first error is returned, and both lists are cleared either
// way. The lock is held throughout, so other table calls wait for the fsyncs.
OSErr FlushVol(ConstStringPtr volName, int16_t vRefNum)
{
    if (volName && volName[0] > 0) {
        std::string_view name = PStrView(volName);
        if (name.back() == ':') name.remove_suffix(1);
        if (name != ridedu::files::kVolumeName) return nsvErr;
    } else if (vRefNum != 0 && vRefNum != ridedu::files::kVolumeRefNum) {
        return nsvErr;
    }
    FileTable &t = T();
    std::lock_guard<std::mutex> hold(t.lock);
    OSErr result = noErr;
    auto keep = [&](OSErr err) {
        if (err != noErr && result == noErr) result = err;
    };
    for (auto &[ref, f] : t.files)
        if (f.written) {
            keep(fsync(f.fd) == 0 ? OSErr(noErr) : OSErr(ioErr));
            f.written = false;
        }
    for (const std::string &path : t.unflushedFiles) keep(SyncPath(path, false));
    for (const std::string &path : t.unflushedFolders) keep(SyncPath(path, true));
    t.unflushedFiles.clear();
    t.unflushedFolders.clear();
    return result;
}

} // extern "C"

namespace ridedu::files {

// Any errno not listed maps to ioErr.
OSErr ErrnoToOSErr(int err)
{
    switch (err) {
    case ENOENT: return fnfErr;
    case EACCES:
    case EPERM: return permErr;
    case EROFS: return wPrErr;
    case EEXIST: return dupFNErr;
    case ENOSPC: return dskFulErr;
    case EMFILE:
    case ENFILE: return tmfoErr;
    case ENAMETOOLONG: return bdNamErr;
    case EISDIR: return paramErr;
    case ENOTDIR: return dirNFErr;
    case ELOOP: return fnfErr;
    case EXDEV: return diffVolErr;
    case ENOTEMPTY:
    case EBUSY:
    case ETXTBSY: return fBsyErr;
    case EDQUOT: return dskFulErr;
    default: return ioErr;
    }
}

// stat follows symbolic links. fsCurPerm first tries read-write when the file is not locked and
// falls back to read-only if that open fails, and writable records which open succeeded. Any
// permission other than fsWrPerm or fsRdWrPerm ends up read-only.
OSErr OpenDataFork(const std::string &path, int8_t permission, int16_t *refNum)
{
    if (!refNum) return paramErr;
    *refNum = 0;
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return ErrnoToOSErr(errno);
    if (S_ISDIR(st.st_mode)) return paramErr;
    // Locked means no owner write bit, whoever runs (root included).
    const bool locked = (st.st_mode & S_IWUSR) == 0;
    bool wantWrite = permission == fsWrPerm || permission == fsRdWrPerm;
    if (wantWrite && locked) return permErr;
    int fd = -1;
    bool writable = false;
    if (permission == fsCurPerm && !locked) {
        fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
        writable = fd >= 0;
    }
    if (fd < 0) {
        int flags = wantWrite ? O_RDWR : O_RDONLY;
        fd = open(path.c_str(), flags | O_CLOEXEC);
        writable = wantWrite;
    }
    if (fd < 0) return ErrnoToOSErr(errno);
    int16_t ref = Register(fd, writable, path, false);
    if (!ref) {
        close(fd);
        return tmfoErr;
    }
    *refNum = ref;
    return noErr;
}

// O_TRUNC empties an existing file, and the 0666 mode is reduced by the umask. The parent folder
// is noted because a name may have appeared. The entry is registered as written, so even an
// untouched new file is owed to FlushVol once it is closed.
OSErr CreateDataFork(const std::string &path, int16_t *refNum)
{
    if (!refNum) return paramErr;
    *refNum = 0;
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return ErrnoToOSErr(errno);
    NoteFolderChanged(ParentPath(NormalPath(path)));
    int16_t ref = Register(fd, true, path, true);
    if (!ref) {
        close(fd);
        return tmfoErr;
    }
    *refNum = ref;
    return noErr;
}

std::string PathOfRefNum(int16_t refNum)
{
    OpenFile *f = Find(refNum);
    return f ? f->path : std::string();
}

int OpenFileCount()
{
    std::lock_guard<std::mutex> hold(T().lock);
    return int(T().files.size());
}

// std::map iterates in key order, so the lowest matching reference number is returned.
int16_t OpenRefNumOf(uint64_t device, uint64_t inode)
{
    std::lock_guard<std::mutex> hold(T().lock);
    for (const auto &[ref, f] : T().files)
        if (f.device == device && f.inode == inode) return ref;
    return 0;
}

// Open paths and both flush sets are rebased. Moving "/d" to "/e" turns a recorded "/d/f" into
// "/e/f".
void NotePathMoved(const std::string &from, const std::string &to)
{
    FileTable &t = T();
    std::lock_guard<std::mutex> hold(t.lock);
    for (auto &[ref, f] : t.files) Rebase(f.path, from, to);
    RebaseSet(t.unflushedFiles, from, to);
    RebaseSet(t.unflushedFolders, from, to);
}

// Only exact paths are swapped. In the flush set each owed name adds the other and keeps itself:
// with only a owed, the set becomes {a, b}.
void NotePathsExchanged(const std::string &a, const std::string &b)
{
    FileTable &t = T();
    std::lock_guard<std::mutex> hold(t.lock);
    // An open file keeps its contents, which now live under the other name.
    for (auto &[ref, f] : t.files) {
        if (f.path == a)
            f.path = b;
        else if (f.path == b)
            f.path = a;
    }
    const bool hadA = t.unflushedFiles.count(a) != 0, hadB = t.unflushedFiles.count(b) != 0;
    if (hadA) t.unflushedFiles.insert(b);
    if (hadB) t.unflushedFiles.insert(a);
}

void NoteFileWritten(const std::string &path)
{
    std::lock_guard<std::mutex> hold(T().lock);
    T().unflushedFiles.insert(path);
}

void NoteFolderChanged(const std::string &path)
{
    std::lock_guard<std::mutex> hold(T().lock);
    T().unflushedFolders.insert(path);
}

}  // namespace ridedu::files
