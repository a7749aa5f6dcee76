// Calls on files and folders named by FSSpec or by (volume, folder
// id, name): open, create, delete, rename and exchange.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "protocol/Results.h"
#include "ridedu/resources/AppleDouble.h"
#include "ridedu/files/FileSpecInternal.h"
#include "ridedu/files/Files.h"
#include "ridedu/files/FoldersRegistry.h"

namespace ridedu::files {

namespace {

namespace ad = ridedu::appledouble;

// Uses lstat, so a link that leads nowhere still counts as existing.
bool Exists(const std::string &path)
{
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

// A new name must not look like another file's companion.
bool CompanionLike(const std::string &native) { return native.size() >= 2 && native[0] == '.' && native[1] == '_'; }

// The folder a new entry goes into: it must exist and not be locked.
OSErr CheckNewEntryFolder(const std::string &path)
{
    // Checks in order: a companion-like name gives bdNamErr, a missing parent folder gives
    // dirNFErr, and a locked parent gives vLckdErr. stat follows links, so the parent may be a
    // link to a folder.
    if (CompanionLike(LeafName(path))) return bdNamErr;
    const std::string parent = ParentPath(path);
    struct stat st {};
    if (stat(parent.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return dirNFErr;
    return FolderLocked(parent, st) ? OSErr(vLckdErr) : OSErr(noErr);
}

// A companion left behind by a file that is gone would wrongly attach
// itself to a new file of the same name.
void RemoveOrphanCompanion(const std::string &path) { unlink(ad::CompanionPath(path).c_str()); }

OSErr CreateFile(const std::string &path, OSType creator, OSType fileType)
{
    OSErr err = CheckNewEntryFolder(path);
    if (err != noErr) return err;
    // O_EXCL makes creation fail when the name exists, even if it appeared after the caller's
    // check. The mode 0666 is reduced by the umask.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return ErrnoToOSErr(errno);
    close(fd);
    ad::AppleDoubleFile companion;
    companion.finderInfo = ad::FinderInfo{};
    companion.finderInfo->type = fileType;
    companion.finderInfo->creator = creator;
    // The new data fork is empty. The companion holds the type and creator.
    if (!ad::WriteCompanion(path, companion)) {
        // Without its type the file would be half made: take it back.
        unlink(path.c_str());
        return ioErr;
    }
    NoteFileWritten(path);
    NoteFileWritten(ad::CompanionPath(path));
    NoteFolderChanged(ParentPath(path));
    return noErr;
}

// createdDirID may be null. The id is taken from the registry for the new path only after the
// folder exists.
OSErr CreateFolder(const std::string &path, int32_t *createdDirID)
{
    OSErr err = CheckNewEntryFolder(path);
    if (err != noErr) return err;
    if (mkdir(path.c_str(), 0777) != 0) return ErrnoToOSErr(errno);
    // A companion left by an earlier entry of the same name is removed so it does not attach to
    // the new folder.
    RemoveOrphanCompanion(path);
    NoteFolderChanged(ParentPath(path));
    int32_t id = 0;
    err = dirids::IdForFolder(path, id);
    if (err != noErr) return err;
    if (createdDirID) *createdDirID = id;
    return noErr;
}

// Checks in order: existence, a locked parent folder (vLckdErr), then for a file its lock
// (fLckdErr) and whether it is open (fBsyErr). A folder is refused only by rmdir.
OSErr DeletePath(const std::string &path)
{
    struct stat st {};
    OSErr err = StatTarget(path, st);
    if (err != noErr) return err;
    const std::string parent = ParentPath(path);
    if (FolderLocked(parent)) return vLckdErr;
    if (S_ISDIR(st.st_mode)) {
        // Only an empty folder goes; anything in it, even hidden, keeps it.
        if (rmdir(path.c_str()) != 0)
            return errno == ENOTEMPTY || errno == EEXIST ? OSErr(fBsyErr) : ErrnoToOSErr(errno);
    } else {
        if (FileLocked(st)) return fLckdErr;
        if (OpenRefNumOf(uint64_t(st.st_dev), uint64_t(st.st_ino)) != 0) return fBsyErr;
        if (unlink(path.c_str()) != 0) return ErrnoToOSErr(errno);
    }
    RemoveOrphanCompanion(path);
    NoteFolderChanged(parent);
    return noErr;
}

// Moves `from` to `to` unless `to` exists.
int RenameNoReplace(const std::string &from, const std::string &to)
{
    // RENAME_NOREPLACE makes the refusal atomic. The fallback is used only when the kernel or the
    // file system does not support the flag.
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return errno;
    // The file system cannot refuse by itself: look first.
    if (Exists(to)) return EEXIST;
    return rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

}  // namespace

// Swaps with a temporary name in a's folder: a goes to the temporary name, b goes to a, and the
// temporary name goes to b. A failed step undoes the earlier ones where it can. Returns 0 or an
// errno value.
int ExchangeByRenames(const std::string &a, const std::string &b)
{
    std::string temp;
    for (int attempt = 0;; ++attempt) {
        temp = JoinPath(ParentPath(a), ".exchange-" + std::to_string(getpid()) + "-" + std::to_string(attempt));
        if (!Exists(temp)) break;
        // The names for attempts 0 to 100 are tried, so 101 taken names give EEXIST.
        if (attempt == 100) return EEXIST;
    }
    if (rename(a.c_str(), temp.c_str()) != 0) return errno;
    if (rename(b.c_str(), a.c_str()) != 0) {
        int err = errno;
        // b could not move: a's contents go back to their own name.
        rename(temp.c_str(), a.c_str());
        return err;
    }
    if (rename(temp.c_str(), b.c_str()) != 0) {
        int err = errno;
        // The last step failed: b's contents go back to b, then a's contents go back to a.
        rename(a.c_str(), b.c_str());
        rename(temp.c_str(), a.c_str());
        return err;
    }
    return 0;
}

namespace {

// Swaps what two names refer to: in one step where the file system can,
// otherwise by three renames. Returns 0 or an errno value.
int ExchangeNames(const std::string &a, const std::string &b)
{
    // RENAME_EXCHANGE swaps both names atomically. Only an unsupported flag leads to the three
    // renames.
    if (renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return errno;
    return ExchangeByRenames(a, b);
}

// The new name is checked for form before the file's existence. The file stays in its folder; only
// its name changes.
OSErr RenamePath(const std::string &path, ConstStr255Param newName)
{
    if (!newName) return paramErr;
    std::string native;
    if (!NativeNameFromMac(PStrView(newName), native) || CompanionLike(native)) return bdNamErr;
    struct stat st {};
    OSErr err = StatTarget(path, st);
    if (err != noErr) return err;
    if (path == "/") return paramErr;  // the volume keeps its name
    const std::string parent = ParentPath(path);
    const std::string newPath = JoinPath(parent, native);
    if (newPath == path) return noErr;
    if (FolderLocked(parent)) return vLckdErr;
    if (FileLocked(st)) return fLckdErr;
    struct stat existing {};
    int rc;
    // When the new name finds the same inode (on a case-insensitive file system, a name differing
    // only in case), a plain rename is used. RenameNoReplace would refuse it because the name
    // exists.
    if (lstat(newPath.c_str(), &existing) == 0 && existing.st_dev == st.st_dev && existing.st_ino == st.st_ino)
        rc = rename(path.c_str(), newPath.c_str()) == 0 ? 0 : errno;  // the same file: a change of case
    else
        rc = RenameNoReplace(path, newPath);
    if (rc != 0) return ErrnoToOSErr(rc);

    const std::string oldCompanion = ad::CompanionPath(path), newCompanion = ad::CompanionPath(newPath);
    // The companion follows the file. If it cannot move, the file's rename is undone, so the data
    // and the companion keep the same name.
    if (Exists(oldCompanion)) {
        if (rename(oldCompanion.c_str(), newCompanion.c_str()) != 0) {
            int companionErr = errno;
            rename(newPath.c_str(), path.c_str());
            return ErrnoToOSErr(companionErr);
        }
    } else {
        // Without a companion of its own, any stale companion at the new name is removed so it
        // does not attach to the renamed file.
        unlink(newCompanion.c_str());
    }
    NotePathMoved(path, newPath);
    NoteFolderChanged(parent);
    return noErr;
}

// Only two regular files on the same device are exchanged. Their names are swapped first, then
// their companions. If the companions fail, the names are swapped back.
OSErr ExchangePaths(const std::string &a, const std::string &b)
{
    struct stat sa {}, sb {};
    OSErr err = StatTarget(a, sa);
    if (err == noErr) err = StatTarget(b, sb);
    if (err != noErr) return err;
    if (!S_ISREG(sa.st_mode) || !S_ISREG(sb.st_mode)) return paramErr;
    // Two names for the same file: nothing to exchange.
    if (sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino) return noErr;
    if (FileLocked(sa) || FileLocked(sb)) return fLckdErr;
    if (FolderLocked(ParentPath(a)) || FolderLocked(ParentPath(b))) return vLckdErr;
    // rename cannot cross devices, so different devices give diffVolErr.
    if (sa.st_dev != sb.st_dev) return diffVolErr;
    if (int rc = ExchangeNames(a, b)) return ErrnoToOSErr(rc);

    const std::string ca = ad::CompanionPath(a), cb = ad::CompanionPath(b);
    const bool hasA = Exists(ca), hasB = Exists(cb);
    int rc = 0;
    // Both companions exist: swap them. Only one exists: it moves to the other name, so each
    // companion stays with its contents.
    if (hasA && hasB)
        rc = ExchangeNames(ca, cb);
    else if (hasA)
        rc = rename(ca.c_str(), cb.c_str()) == 0 ? 0 : errno;
    else if (hasB)
        rc = rename(cb.c_str(), ca.c_str()) == 0 ? 0 : errno;
    if (rc != 0) {
        ExchangeNames(a, b);  // contents and companions stay together
        return ErrnoToOSErr(rc);
    }
    NotePathsExchanged(a, b);
    NoteFolderChanged(ParentPath(a));
    NoteFolderChanged(ParentPath(b));
    return noErr;
}

// The path (vRefNum, dirID, name) names, which must exist.
OSErr ExistingPath(int16_t vRefNum, int32_t dirID, ConstStr255Param name, std::string &path)
{
    return ResolvePath(vRefNum, dirID, name, path);
}

// The path (vRefNum, dirID, name) names, which must not exist yet.
OSErr NewPath(int16_t vRefNum, int32_t dirID, ConstStr255Param name, std::string &path)
{
    // An existing name gives dupFNErr. Any error other than fnfErr passes through unchanged.
    OSErr err = ResolvePath(vRefNum, dirID, name, path);
    if (err == noErr) return dupFNErr;
    if (err != fnfErr) return err;
    // An empty path means a name beside the volume, where nothing can be made.
    return path.empty() ? OSErr(bdNamErr) : OSErr(noErr);  // beside the volume
}

}  // namespace

}  // namespace ridedu::files

using namespace ridedu::files;

extern "C" {

// NativePath does not check existence; OpenDataFork reports a missing file.
OSErr FSpOpenDF(const FSSpec *fileSpec, int8_t permission, int16_t *refNum)
{
    if (!fileSpec || !refNum) return paramErr;
    std::string path;
    OSErr err = NativePath(*fileSpec, path);
    return err != noErr ? err : OpenDataFork(path, permission, refNum);
}

OSErr HOpenDF(int16_t vRefNum, int32_t dirID, ConstStr255Param fileName, int8_t permission, int16_t *refNum)
{
    if (!refNum) return paramErr;
    std::string path;
    OSErr err = ExistingPath(vRefNum, dirID, fileName, path);
    return err != noErr ? err : OpenDataFork(path, permission, refNum);
}

// The name's existence is not checked beforehand. An existing file makes the O_EXCL open fail, and
// ErrnoToOSErr converts that error.
OSErr FSpCreate(const FSSpec *fileSpec, OSType creator, OSType fileType, int16_t scriptTag)
{
    if (!fileSpec) return paramErr;
    std::string path;
    OSErr err = NativePath(*fileSpec, path);
    return err != noErr ? err : CreateFile(path, creator, fileType);
}

// Unlike FSpCreate, an existing name is refused by NewPath with dupFNErr before anything is
// created.
OSErr HCreate(int16_t vRefNum, int32_t dirID, ConstStr255Param fileName, OSType creator, OSType fileType)
{
    std::string path;
    OSErr err = NewPath(vRefNum, dirID, fileName, path);
    return err != noErr ? err : CreateFile(path, creator, fileType);
}

OSErr DirCreate(int16_t vRefNum, int32_t parentDirID, ConstStr255Param directoryName, int32_t *createdDirID)
{
    std::string path;
    OSErr err = NewPath(vRefNum, parentDirID, directoryName, path);
    return err != noErr ? err : CreateFolder(path, createdDirID);
}

OSErr FSpDirCreate(const FSSpec *fileSpec, int16_t scriptTag, int32_t *createdDirID)
{
    if (!fileSpec) return paramErr;
    std::string path;
    OSErr err = NativePath(*fileSpec, path);
    return err != noErr ? err : CreateFolder(path, createdDirID);
}

// The spec is converted without an existence check; DeletePath reports a missing entry.
OSErr FSpDelete(const FSSpec *fileSpec)
{
    if (!fileSpec) return paramErr;
    std::string path;
    OSErr err = NativePath(*fileSpec, path);
    return err != noErr ? err : DeletePath(path);
}

OSErr HDelete(int16_t vRefNum, int32_t dirID, ConstStr255Param fileName)
{
    std::string path;
    OSErr err = ExistingPath(vRefNum, dirID, fileName, path);
    return err != noErr ? err : DeletePath(path);
}

OSErr FSpRename(const FSSpec *fileSpec, ConstStr255Param newName)
{
    if (!fileSpec) return paramErr;
    std::string path;
    OSErr err = NativePath(*fileSpec, path);
    return err != noErr ? err : RenamePath(path, newName);
}

// Both specs are converted before any file is touched, so a bad second spec changes nothing.
OSErr FSpExchangeFiles(const FSSpec *source, const FSSpec *dest)
{
    if (!source || !dest) return paramErr;
    std::string a, b;
    OSErr err = NativePath(*source, a);
    if (err == noErr) err = NativePath(*dest, b);
    return err != noErr ? err : ExchangePaths(a, b);
}

}  // extern "C"
