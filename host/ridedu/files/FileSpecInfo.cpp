// Finder information (type, creator, flags) of files and folders, and the
// alias calls: aliases are symbolic links.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

#include "protocol/Results.h"
#include "ridedu/resources/AppleDouble.h"
#include "ridedu/files/Aliases.h"
#include "ridedu/files/FileSpecInternal.h"
#include "ridedu/files/Files.h"

namespace ridedu::files {

namespace {

namespace ad = ridedu::appledouble;

constexpr OSType kFolderAliasType = 0x66647270;  // 'fdrp'
constexpr OSType kFinderCreator = 0x4D414353;    // 'MACS'

// Files only. The companion is read first so that its resource fork and other contents survive;
// only the Finder information fields are replaced.
OSErr SetFinderInfo(const std::string &path, const FInfo &info)
{
    struct stat st {};
    OSErr err = StatTarget(path, st);
    if (err != noErr) return err;
    if (S_ISDIR(st.st_mode)) return fnfErr;  // files only
    if (FileLocked(st)) return fLckdErr;
    if (FolderLocked(ParentPath(path))) return vLckdErr;
    ad::AppleDoubleFile companion;
    ad::CompanionStatus status = ad::ReadCompanion(path, companion);
    // A damaged companion may still hold a resource fork: never overwrite it.
    if (status != ad::CompanionStatus::ok && status != ad::CompanionStatus::missing &&
        status != ad::CompanionStatus::empty)
        return ioErr;
    // A missing or empty companion is replaced by a fresh one.
    if (status != ad::CompanionStatus::ok) companion = ad::AppleDoubleFile{};
    if (!companion.finderInfo) companion.finderInfo = ad::FinderInfo{};
    companion.finderInfo->type = info.fdType;
    companion.finderInfo->creator = info.fdCreator;
    companion.finderInfo->flags = info.fdFlags;
    companion.finderInfo->locationV = info.fdLocation.v;
    companion.finderInfo->locationH = info.fdLocation.h;
    companion.finderInfo->folder = info.fdFldr;
    if (!ad::WriteCompanion(path, companion)) return ioErr;
    NoteFileWritten(ad::CompanionPath(path));
    NoteFolderChanged(ParentPath(path));
    return noErr;
}

// StatTarget uses lstat, so a symbolic link gets alias information, not that of its target.
OSErr GetFinderInfo(const std::string &path, FInfo *info)
{
    if (!info) return paramErr;
    struct stat st {};
    OSErr err = StatTarget(path, st);
    if (err != noErr) return err;
    if (S_ISDIR(st.st_mode)) return fnfErr;  // files only
    FileFinderInfo(path, st, *info, nullptr);
    return noErr;
}

// realpath as a string; empty on failure.
std::string RealPath(const std::string &path)
{
    // realpath with a null buffer returns a malloc'd string, which unique_ptr frees. On failure
    // errno is left as realpath set it, for FollowLink to read.
    std::unique_ptr<char, decltype(&std::free)> real(realpath(path.c_str(), nullptr), &std::free);
    return real ? std::string(real.get()) : std::string();
}

}  // namespace

// A symbolic link takes its type from its target, or the unknown code when the link leads nowhere,
// and is always marked as an alias. Any other entry takes its Finder information from the
// companion, or its type and creator from the extension. Any dot name is also made invisible.
void FileFinderInfo(const std::string &path, const struct stat &lst, FInfo &info, int64_t *resourceLength)
{
    info = FInfo{};
    if (resourceLength) *resourceLength = 0;
    if (S_ISLNK(lst.st_mode)) {
        info.fdType = info.fdCreator = ad::kUnknownCode;
        std::string target;
        struct stat st {};
        if (FollowLink(path, true, target) == noErr && stat(target.c_str(), &st) == 0) {
            if (S_ISDIR(st.st_mode)) {
                info.fdType = kFolderAliasType;
                info.fdCreator = kFinderCreator;
            } else {
                ad::TypeCreator tc = ad::FileTypeCreator(target);
                info.fdType = tc.type;
                info.fdCreator = tc.creator;
            }
        }
        info.fdFlags = kIsAlias;
    } else {
        ad::AppleDoubleFile companion;
        uint64_t forkLength = 0;
        const bool have = ad::ReadCompanionInfo(path, companion, &forkLength) == ad::CompanionStatus::ok;
        if (have && companion.finderInfo) {
            const ad::FinderInfo &fi = *companion.finderInfo;
            info.fdType = fi.type;
            info.fdCreator = fi.creator;
            info.fdFlags = fi.flags;
            info.fdLocation = Point{fi.locationV, fi.locationH};
            info.fdFldr = fi.folder;
        } else {
            ad::TypeCreator tc = ad::TypeCreatorForExtension(path);
            info.fdType = tc.type;
            info.fdCreator = tc.creator;
        }
        // The resource length is filled in only when the companion was read; otherwise it stays 0.
        if (have && resourceLength) *resourceLength = int64_t(forkLength);
    }
    if (IsDotName(LeafName(path))) info.fdFlags |= kIsInvisible;
}

void FolderFinderInfo(const std::string &path, DInfo &info)
{
    info = DInfo{};
    ad::AppleDoubleFile companion;
    // The root never reads a companion.
    if (path != "/" && ad::ReadCompanionInfo(path, companion) == ad::CompanionStatus::ok && companion.finderInfo) {
        // The folder layout of the Finder information: a rectangle, flags,
        // location and view, in the same 16 bytes as a file's.
        const ad::FinderInfo &fi = *companion.finderInfo;
        // Each 32-bit code is split into two 16-bit halves. For example, a type of 0x00100020
        // gives a top of 16 and a left of 32; the creator gives the bottom and right in the same
        // way.
        info.frRect = Rect{int16_t(fi.type >> 16), int16_t(fi.type & 0xFFFF), int16_t(fi.creator >> 16),
                           int16_t(fi.creator & 0xFFFF)};
        info.frFlags = fi.flags;
        info.frLocation = Point{fi.locationV, fi.locationH};
        info.frView = fi.folder;
    }
    if (IsDotName(LeafName(path))) info.frFlags |= kIsInvisible;
}

// An entry that is not a link is its own target. With chain, every link, including those in the
// folders on the way, is followed by realpath. Without it, one link is read, and only the folder
// part of the result is resolved, so the target may itself be a link.
OSErr FollowLink(const std::string &path, bool chain, std::string &target)
{
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return fnfErr;
    if (!S_ISLNK(st.st_mode)) {
        target = path;
        return noErr;
    }
    if (chain) {
        // The kernel's own resolution: every link, in the folders too.
        std::string real = RealPath(path);
        // errno still holds realpath's failure here.
        if (real.empty()) return errno == ENOMEM ? OSErr(resultNoMemory) : OSErr(fnfErr);
        target = real;
        return noErr;
    }
    // The buffer is one byte longer than the link's reported size (or PATH_MAX). A read that fills
    // it completely is treated as cut short.
    std::string link(size_t(st.st_size > 0 && st.st_size < PATH_MAX ? st.st_size : PATH_MAX) + 1, '\0');
    ssize_t n = readlink(path.c_str(), link.data(), link.size());
    if (n < 0 || size_t(n) >= link.size()) return fnfErr;
    link.resize(size_t(n));
    // One step: relative links start at the link's physical folder.
    std::string next = link;
    if (link.empty()) return fnfErr;
    // A relative link is read from the link's real folder, not from the path as written.
    if (link[0] != '/') {
        const std::string folder = RealPath(ParentPath(path));
        if (folder.empty()) return fnfErr;
        next = JoinPath(folder, link);
    }
    const std::string leaf = LeafName(next);
    std::string resolved;
    // An empty leaf, "." or ".." cannot be kept as a name, so the whole path is resolved.
    if (leaf.empty() || leaf == "." || leaf == "..") {
        resolved = RealPath(next);
    } else {
        // Otherwise only the folder part is resolved, and the leaf is kept as it is. "/a/b"
        // resolves "/a"; "/b" resolves "/" because its only slash is at position 0.
        std::string folder = RealPath(next.substr(0, next.rfind('/') == 0 ? 1 : next.rfind('/')));
        if (!folder.empty()) resolved = JoinPath(folder, leaf);
    }
    // The one-step target must exist, at least as an entry, or the result is fnfErr.
    if (resolved.empty() || lstat(resolved.c_str(), &st) != 0) return fnfErr;
    target = resolved;
    return noErr;
}

}  // namespace ridedu::files

using namespace ridedu::files;

extern "C" {

OSErr FSpGetFInfo(const FSSpec *fileSpec, FInfo *fndrInfo)
{
    if (!fileSpec) return paramErr;
    std::string path;
    OSErr err = NativePath(*fileSpec, path);
    return err != noErr ? err : GetFinderInfo(path, fndrInfo);
}

OSErr FSpSetFInfo(const FSSpec *fileSpec, const FInfo *fndrInfo)
{
    if (!fileSpec || !fndrInfo) return paramErr;
    std::string path;
    OSErr err = NativePath(*fileSpec, path);
    return err != noErr ? err : SetFinderInfo(path, *fndrInfo);
}

OSErr HGetFInfo(int16_t vRefNum, int32_t dirID, ConstStr255Param fileName, FInfo *fndrInfo)
{
    std::string path;
    OSErr err = ResolvePath(vRefNum, dirID, fileName, path);
    return err != noErr ? err : GetFinderInfo(path, fndrInfo);
}

OSErr HSetFInfo(int16_t vRefNum, int32_t dirID, ConstStr255Param fileName, const FInfo *fndrInfo)
{
    if (!fndrInfo) return paramErr;
    std::string path;
    OSErr err = ResolvePath(vRefNum, dirID, fileName, path);
    return err != noErr ? err : SetFinderInfo(path, *fndrInfo);
}

// *wasAliased is set to false before any check, and the spec changes only when every step
// succeeds. Any error leaves it as it was.
OSErr ResolveAliasFile(FSSpec *fileSpec, Boolean resolveAliasChains, Boolean *targetIsFolder, Boolean *wasAliased)
{
    if (!fileSpec) return paramErr;
    if (wasAliased) *wasAliased = false;
    std::string path;
    OSErr err = NativePath(*fileSpec, path);
    if (err != noErr) return err;
    struct stat st {};
    err = StatTarget(path, st);
    if (err != noErr) return err;
    if (!S_ISLNK(st.st_mode)) {
        if (targetIsFolder) *targetIsFolder = S_ISDIR(st.st_mode);
        return noErr;
    }
    std::string target;
    err = FollowLink(path, resolveAliasChains != 0, target);
    if (err != noErr) return err;
    FSSpec resolved{};
    // SpecFromPath also fails with fnfErr when the target is missing, in which case the spec is
    // not replaced.
    err = SpecFromPath(target, resolved);
    if (err != noErr) return err;
    *fileSpec = resolved;
    if (wasAliased) *wasAliased = true;
    // Uses stat, which follows links: in one-step mode a result that is itself a link to a folder
    // counts as a folder.
    if (targetIsFolder) *targetIsFolder = stat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    return noErr;
}

}  // extern "C"
