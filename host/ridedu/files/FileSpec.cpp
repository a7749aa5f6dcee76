// FSSpecs: resolving (volume, folder id, name) to native paths
// and back, FSMakeFSSpec, and the native-path routine for Unix-side modules.
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "protocol/Results.h"
#include "ridedu/files/FileSpecInternal.h"
#include "ridedu/files/FileSpecNative.h"
#include "ridedu/files/Files.h"
#include "ridedu/files/FoldersRegistry.h"
#include "ridedu/files/StandardFileDirectories.h"

namespace ridedu::files {

namespace {

// Holds the check set through SetReadOnlyMountCheck. It is atomic so that it can be replaced while
// other threads read it. Null means statvfs is asked instead.
std::atomic<ReadOnlyMountCheck> gReadOnlyMountCheck{nullptr};

// True only when statvfs succeeds and reports a read-only mount; a failed statvfs counts as
// writable.
bool StatvfsReadOnly(const std::string &path)
{
    struct statvfs vfs {};
    return statvfs(path.c_str(), &vfs) == 0 && (vfs.f_flag & ST_RDONLY) != 0;
}

// The registered path of a folder id, whether or not the folder still exists.
OSErr FolderOfId(int32_t dirID, std::string &path)
{
    // Folder id 0 means the default folder. An empty default gives dirNFErr.
    if (dirID == 0) {
        path = DefaultFolder();
        return path.empty() ? OSErr(dirNFErr) : OSErr(noErr);
    }
    return dirids::FolderForId(dirID, path) ? OSErr(noErr) : OSErr(dirNFErr);
}

bool IsFolder(const std::string &path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// There is a single volume, and 0 stands for the default volume, which is that same one.
bool OurVolume(int16_t vRefNum) { return vRefNum == 0 || vRefNum == kVolumeRefNum; }

}  // namespace

bool OnReadOnlyMount(const std::string &path)
{
    ReadOnlyMountCheck check = gReadOnlyMountCheck.load();
    return check ? check(path) : StatvfsReadOnly(path);
}

void SetReadOnlyMountCheck(ReadOnlyMountCheck check) { gReadOnlyMountCheck.store(check); }

// A folder is locked when its owner write bit is clear, when a caller who is not root fails the
// write check with effective ids, or when it is on a read-only mount.
bool FolderLocked(const std::string &path, const struct stat &st)
{
    if ((st.st_mode & S_IWUSR) == 0) return true;
    if (geteuid() != 0 && faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) return true;
    return OnReadOnlyMount(path);
}

// A folder that cannot be examined counts as unlocked here; later calls report its absence.
bool FolderLocked(const std::string &path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && FolderLocked(path, st);
}

namespace {
// The string lives in a function-local static and is built on the first call.
std::string &HostDefaultFolder()
{
    static std::string folder;
    return folder;
}
}  // namespace

// A path is normalized when it is set. An empty path clears the setting, so DefaultFolder falls
// back to the current directory.
void SetDefaultFolder(const std::string &path) { HostDefaultFolder() = path.empty() ? path : NormalPath(path); }

// Order: the environment variable, then the host's folder (created if missing), then the current
// directory.
std::string DefaultFolder()
{
    if (const char *folder = std::getenv("RIDEDU_DEFAULT_FOLDER"); folder && *folder) return NormalPath(folder);
    if (const std::string &host = HostDefaultFolder(); !host.empty()) {
        std::error_code ignored;  // made on first use; an error shows when the folder is used
        std::filesystem::create_directories(host, ignored);
        return host;
    }
    return NormalPath(".");
}

// Like DefaultFolder, but the host's folder is never used or created.
std::string WorkingFolder()
{
    if (const char *folder = std::getenv("RIDEDU_DEFAULT_FOLDER"); folder && *folder) return NormalPath(folder);
    return NormalPath(".");
}

OSErr FolderPath(int16_t vRefNum, int32_t dirID, std::string &path)
{
    // A working-directory number (an older Standard File reply's) names
    // the volume and, with folder id 0, its folder.
    if (int32_t folder = 0; WorkingDirectoryFolder(vRefNum, folder)) {
        // A working-directory number is replaced by the one volume. Folder id 0 then means that
        // working directory's folder, while a nonzero dirID keeps precedence.
        vRefNum = kVolumeRefNum;
        if (dirID == 0) dirID = folder;
    }
    if (!OurVolume(vRefNum)) return nsvErr;
    OSErr err = FolderOfId(dirID, path);
    if (err != noErr) return err;
    // A registered id whose folder has since been deleted, or replaced by a file, gives dirNFErr.
    return IsFolder(path) ? OSErr(noErr) : OSErr(dirNFErr);
}

// Existence of the final name is not checked here: noErr can name a path that does not exist, and
// callers test it with StatTarget. fnfErr comes only from a name beside the volume, with an empty
// path in target.
OSErr ResolveTarget(int16_t vRefNum, int32_t dirID, ConstStr255Param name, Target &target)
{
    std::string_view text = name ? PStrView(name) : std::string_view();
    const size_t colon = text.find(':');
    std::string current;
    std::string_view rest;
    // A colon after at least one character makes a full path. A leading colon, or no colon at all,
    // is relative to the folder given by vRefNum and dirID.
    if (colon != std::string_view::npos && colon > 0) {
        // A full path: the volume's name, then names from the root.
        if (!SameMacName(text.substr(0, colon), kVolumeName)) return nsvErr;
        current = "/";
        rest = text.substr(colon + 1);
    } else if (dirID == fsRtParID) {
        // The root's parent holds the volume and nothing else.
        if (!OurVolume(vRefNum)) return nsvErr;
        if (SameMacName(text, kVolumeName)) {
            target = Target{"/", kVolumeName};
            return noErr;
        }
        // A name other than the volume's, at the level of the root's parent, gives fnfErr with an
        // empty path. NewPath turns that into bdNamErr, and FSMakeFSSpec into a spec with parID
        // fsRtParID.
        if (text.empty() || text.size() > kMaxNameLength || colon != std::string_view::npos) return bdNamErr;
        target = Target{std::string(), std::string(text)};
        return fnfErr;
    } else {
        OSErr err = FolderPath(vRefNum, dirID, current);
        if (err != noErr) return err;
        rest = text;
        // Only one leading colon is dropped, as the mark of a relative path; each further colon
        // goes up a folder.
        if (!rest.empty() && rest[0] == ':') rest.remove_prefix(1);
    }

    // Names separated by single colons; a colon that follows no name goes up
    // one folder. A name not followed by a colon is the last step.
    struct Step {
        bool up;
        std::string_view name;
    };
    std::vector<Step> steps;
    size_t start = 0;
    // Splits rest into steps. Tracing "a::b": the first colon ends name a, the second follows no
    // name and gives an up step, and the end of the text gives the last name b. A trailing colon,
    // as in "a:", adds nothing after a, so a becomes the target folder.
    for (size_t i = 0; i <= rest.size(); ++i) {
        if (i < rest.size() && rest[i] != ':') continue;
        if (i > start)
            steps.push_back(Step{false, rest.substr(start, i - start)});
        else if (i < rest.size())
            steps.push_back(Step{true, {}});
        start = i + 1;
    }

    std::string leafNative, leafMac;
    for (size_t i = 0; i < steps.size(); ++i) {
        const bool last = i + 1 == steps.size();
        if (steps[i].up) {
            // Going up from the root fails with dirNFErr.
            if (current == "/") return dirNFErr;
            current = ParentPath(current);
            continue;
        }
        std::string native;
        if (!NativeNameFromMac(steps[i].name, native)) return bdNamErr;
        // Only the last name may name a file or a missing entry. Every earlier name must be an
        // existing folder, and an up step before a last name is not reached after it.
        if (last) {
            leafNative = std::move(native);
            leafMac = std::string(steps[i].name);
            break;
        }
        current = JoinPath(current, native);
        if (!IsFolder(current)) return dirNFErr;
    }
    // An empty leaf means the text was empty or ended with a colon, so the target is the current
    // folder itself.
    if (!leafNative.empty()) {
        target = Target{JoinPath(current, leafNative), leafMac};
        return noErr;
    }
    // The target is a folder on the way: name it by its own name.
    if (current == "/") {
        target = Target{"/", kVolumeName};
        return noErr;
    }
    std::string mac;
    if (!MacNameFromNative(LeafName(current), mac)) return bdNamErr;
    target = Target{current, mac};
    return noErr;
}

// The root, and the empty path of a name beside the volume, get fsRtParID as the parent. Any other
// target gets the registered id of its folder.
OSErr SpecOfTarget(const Target &target, FSSpec &fileSpec)
{
    int32_t parent = fsRtParID;
    if (!target.path.empty() && target.path != "/") {
        OSErr err = dirids::IdForFolder(ParentPath(target.path), parent);
        if (err != noErr) return err;
    }
    fileSpec.vRefNum = kVolumeRefNum;
    fileSpec.parID = parent;
    PStrFromView(fileSpec.name, target.macName, kMaxNameLength);
    return noErr;
}

// lstat describes a symbolic link itself rather than what it leads to. Only a missing entry or a
// missing folder on the way maps to fnfErr.
OSErr StatTarget(const std::string &path, struct stat &st)
{
    if (path.empty()) return fnfErr;
    if (lstat(path.c_str(), &st) == 0) return noErr;
    return errno == ENOENT || errno == ENOTDIR ? OSErr(fnfErr) : ErrnoToOSErr(errno);
}

// Builds the path from the parent id and the name without checking that either exists. Unlike
// FolderPath, it accepts no working-directory number.
OSErr NativePath(const FSSpec &fileSpec, std::string &path)
{
    if (!OurVolume(fileSpec.vRefNum)) return nsvErr;
    const std::string_view name = PStrView(fileSpec.name);
    if (name.empty() || name.size() > kMaxNameLength) return bdNamErr;
    if (fileSpec.parID == fsRtParID) {
        if (!SameMacName(name, kVolumeName)) return fnfErr;
        path = "/";
        return noErr;
    }
    std::string folder, native;
    OSErr err = FolderOfId(fileSpec.parID, folder);
    if (err != noErr) return err;
    if (!NativeNameFromMac(name, native)) return bdNamErr;
    path = JoinPath(folder, native);
    return noErr;
}

// The spec is filled before the existence check, so a path that does not exist still yields a spec
// together with fnfErr.
OSErr SpecFromPath(const std::string &path, FSSpec &fileSpec)
{
    if (path.empty()) return paramErr;
    Target target{NormalPath(path), std::string()};
    if (target.path.empty()) return dirNFErr;  // relative, and no working directory
    if (target.path == "/")
        target.macName = kVolumeName;
    else if (!MacNameFromNative(LeafName(target.path), target.macName))
        return bdNamErr;
    OSErr err = SpecOfTarget(target, fileSpec);
    if (err != noErr) return err;
    struct stat st {};
    return StatTarget(target.path, st);
}

// On fnfErr the path is still set, which lets NewPath tell a name beside the volume (empty path)
// apart.
OSErr ResolvePath(int16_t vRefNum, int32_t dirID, ConstStr255Param name, std::string &path)
{
    Target target;
    OSErr err = ResolveTarget(vRefNum, dirID, name, target);
    if (err != noErr && err != fnfErr) return err;
    path = target.path;
    if (err == fnfErr) return err;
    struct stat st {};
    return StatTarget(target.path, st);
}

}  // namespace ridedu::files

using namespace ridedu::files;

extern "C" {

// As with a missing file's spec on the Mac, fnfErr comes with a filled spec that can be used to
// create the file. Any other error leaves the spec unchanged.
OSErr FSMakeFSSpec(int16_t vRefNum, int32_t dirID, ConstStr255Param fileName, FSSpec *fileSpec)
{
    if (!fileSpec) return paramErr;
    Target target;
    OSErr found = ResolveTarget(vRefNum, dirID, fileName, target);
    if (found != noErr && found != fnfErr) return found;
    OSErr err = SpecOfTarget(target, *fileSpec);
    if (err != noErr) return err;
    if (found == fnfErr) return fnfErr;
    struct stat st {};
    return StatTarget(target.path, st);
}

// The caller's buffer must hold PATH_MAX bytes. A longer path gives bdNamErr, and OSErr codes come
// back as int.
int ql_ridedu_fsspec_to_native(const FSSpec *fileSpec, char *path)
{
    if (!fileSpec || !path) return paramErr;
    std::string native;
    OSErr err = NativePath(*fileSpec, native);
    if (err != noErr) return err;
    if (native.size() >= PATH_MAX) return bdNamErr;
    std::memcpy(path, native.c_str(), native.size() + 1);
    return noErr;
}

}  // extern "C"
