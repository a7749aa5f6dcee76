/*
 * Implements the File Manager's data-fork calls over POSIX file descriptors. OpenDataFork and
 * CreateDataFork open a native file and register it in a process-wide table under a 16-bit
 * reference number; every other call looks that entry up, and FSClose closes the descriptor and
 * drops the entry. Each entry carries its own mark: FSRead and FSWrite transfer at it and advance
 * it, while the ...64 positional calls leave it just past what they transferred. Transfers use
 * pread and pwrite, so the descriptor's own offset plays no part. The 32-bit calls forward to the
 * 64-bit ones and reject results above 0x7FFFFFFF.
 */
#include "ridedu/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>

#include "protocol/Results.h"

namespace {

// One open file: mark is where FSRead and FSWrite transfer next, writable is checked before any
// pwrite or ftruncate, and path is kept only for PathOfRefNum.
struct OpenFile {
    int fd;
    bool writable;
    int64_t mark;
    std::string path;
};

// next is the next number Register tries; it cycles through 100..30000.
struct FileTable {
    std::map<int16_t, OpenFile> files;
    int16_t next = 100;  // reference numbers are positive and never 0
};

FileTable &T()
{
    // A function-local static, so the table is built on first use whatever the order of static
    // initialisation.
    static FileTable t;
    return t;
}

OpenFile *Find(int16_t refNum)
{
    auto it = T().files.find(refNum);
    return it == T().files.end() ? nullptr : &it->second;
}

// Numbers are handed out in turn and in-use ones are skipped, e.g. with next at 30000 the call
// tries 30000 and sets next to 100; 30000 tries cover all 29901 numbers, so 0 means every number
// is taken.
int16_t Register(int fd, bool writable, const std::string &path)
{
    FileTable &t = T();
    for (int tries = 0; tries < 30000; ++tries) {
        int16_t ref = t.next;
        t.next = int16_t(t.next >= 30000 ? 100 : t.next + 1);
        if (!t.files.count(ref)) {
            t.files[ref] = OpenFile{fd, writable, 0, path};
            return ref;
        }
    }
    return 0;
}

int64_t FileSize(int fd)
{
    struct stat st {};
    // -1 on failure, which callers must tell apart from a size.
    if (fstat(fd, &st) != 0) return -1;
    return int64_t(st.st_size);
}

// Loops because pread may return fewer bytes than asked, retrying on EINTR and stopping at end of
// file; *count ends as the bytes read, e.g. 100 asked at 950 of a 1000-byte file gives 50 and
// eofErr.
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

OSErr WriteAt(OpenFile &f, int64_t pos, int64_t *count, const void *buffer)
{
    // Checked before the parameters, so a read-only file always answers wrPermErr with a count of
    // 0.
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
            // On failure *count still reports the bytes already written.
            return errno == ENOSPC ? OSErr(dskFulErr) : OSErr(ioErr);
        }
        put += n;
    }
    *count = put;
    return noErr;
}

// The range the 32-bit calls can report: negatives and values above 0x7FFFFFFF fail.
bool Fits32(int64_t v) { return v >= 0 && v <= 0x7FFFFFFF; }

} // namespace

extern "C" {

OSErr FSRead(int16_t refNum, int32_t *count, void *buffer)
{
    OpenFile *f = Find(refNum);
    if (!f) return rfNumErr;
    if (!count) return paramErr;
    int64_t n = *count;
    OSErr err = ReadAt(*f, f->mark, &n, buffer);
    // The mark advances by the bytes actually moved, even when err is set, so a short read leaves
    // it right after the last byte returned.
    f->mark += n;
    *count = int32_t(n);
    return err;
}

OSErr FSWrite(int16_t refNum, int32_t *count, const void *buffer)
{
    OpenFile *f = Find(refNum);
    if (!f) return rfNumErr;
    if (!count) return paramErr;
    int64_t n = *count;
    OSErr err = WriteAt(*f, f->mark, &n, buffer);
    f->mark += n;
    *count = int32_t(n);
    return err;
}

// Example: a 1000-byte file with the mark at 900 and fsFromMark +200 gives 1100, which is past the
// end, so the mark becomes 1000 and eofErr is returned; a result below 0 gives posErr and leaves
// the mark.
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

OSErr GetFPos(int16_t refNum, int32_t *filePos)
{
    int64_t pos = 0;
    OSErr err = GetFPos64(refNum, &pos);
    if (err) return err;
    // A mark set through SetFPos64 beyond 32 bits gives posErr rather than a truncated value.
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

OSErr SetEOF64(int16_t refNum, int64_t logEOF)
{
    OpenFile *f = Find(refNum);
    if (!f) return rfNumErr;
    if (!f->writable) return wrPermErr;
    if (logEOF < 0) return paramErr;
    if (ftruncate(f->fd, off_t(logEOF)) != 0) return errno == ENOSPC ? OSErr(dskFulErr) : OSErr(ioErr);
    // Shrinking pulls the mark back to the new end; growing leaves it where it was.
    if (f->mark > logEOF) f->mark = logEOF;
    return noErr;
}

OSErr SetEOF(int16_t refNum, int32_t logEOF) { return SetEOF64(refNum, logEOF); }

OSErr FSRead64(int16_t refNum, int64_t position, int64_t *count, void *buffer)
{
    OpenFile *f = Find(refNum);
    if (!f) return rfNumErr;
    if (!count) return paramErr;
    // The mark is not read here; afterwards it sits at position plus the bytes read, so a
    // following FSRead continues from there.
    OSErr err = ReadAt(*f, position, count, buffer);
    f->mark = position + *count;
    return err;
}

OSErr FSWrite64(int16_t refNum, int64_t position, int64_t *count, const void *buffer)
{
    OpenFile *f = Find(refNum);
    if (!f) return rfNumErr;
    if (!count) return paramErr;
    OSErr err = WriteAt(*f, position, count, buffer);
    f->mark = position + *count;
    return err;
}

OSErr FSClose(int16_t refNum)
{
    OpenFile *f = Find(refNum);
    if (!f) return rfNumErr;
    int rc = close(f->fd);
    // The entry goes even when close fails, so the number is invalid afterwards either way.
    T().files.erase(refNum);
    return rc == 0 ? OSErr(noErr) : OSErr(ioErr);
}

} // extern "C"

namespace ridedu::files {

// Any errno not listed becomes ioErr.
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
    default: return ioErr;
    }
}

OSErr OpenDataFork(const std::string &path, int8_t permission, int16_t *refNum)
{
    if (!refNum) return paramErr;
    *refNum = 0;
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return ErrnoToOSErr(errno);
    if (S_ISDIR(st.st_mode)) return paramErr;
    // Locked means no owner write bit, whoever runs (root included).
    const bool locked = (st.st_mode & S_IWUSR) == 0;
    // fsWrPerm counts as a write request too, and opens below with O_RDWR like fsRdWrPerm.
    bool wantWrite = permission == fsWrPerm || permission == fsRdWrPerm;
    if (wantWrite && locked) return permErr;
    int fd = -1;
    bool writable = false;
    // fsCurPerm on an unlocked file tries read-write first; if that open fails, the block below
    // retries read-only, and writable records which one succeeded.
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
    int16_t ref = Register(fd, writable, path);
    // No free number: the descriptor is closed so it does not leak.
    if (!ref) {
        close(fd);
        return tmfoErr;
    }
    *refNum = ref;
    return noErr;
}

OSErr CreateDataFork(const std::string &path, int16_t *refNum)
{
    if (!refNum) return paramErr;
    *refNum = 0;
    // An existing file is emptied; mode 0666 is further narrowed by the process umask.
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return ErrnoToOSErr(errno);
    int16_t ref = Register(fd, true, path);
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
    // An unknown or closed number gives an empty string.
    return f ? f->path : std::string();
}

int OpenFileCount() { return int(T().files.size()); }

}  // namespace ridedu::files
