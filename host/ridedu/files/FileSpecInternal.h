// What the File Manager's FSSpec, catalogue and folder calls share:
// name conversion, lexical paths, locks and the resolution of
// (volume, folder id, name) triples. Not for modules.
#pragma once

#include <sys/stat.h>

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/Types.h"
#include "ridedu/files/Files.h"

namespace ridedu::files {

constexpr size_t kMaxNameLength = 63;

// Mac name (Mac Roman bytes) to native name (UTF-8), with '/' stored as ':'.
// False for names that cannot be one native name: empty, longer than 63
// bytes, holding ':' (the Mac separator) or NUL, or "." and "..".
bool NativeNameFromMac(std::string_view mac, std::string &native);
// Native name to Mac name, with ':' read as '/'. False when the name is not
// valid UTF-8, has a character without a Mac Roman form, or is longer than
// 63 bytes in Mac Roman.
bool MacNameFromNative(std::string_view native, std::string &mac);
// Mac names compare without regard to ASCII case (volume names).
bool SameMacName(std::string_view a, std::string_view b);

// Absolute, lexically normal form of a path: no "." or ".." components, no
// repeated or trailing slashes. Relative paths start at the working
// directory. Empty when the working directory cannot be found.
std::string NormalPath(const std::string &path);
// Parent and last component of a normal path ("/" is its own parent).
std::string ParentPath(const std::string &normal);
std::string LeafName(const std::string &normal);
std::string JoinPath(const std::string &folder, const std::string &name);

// Makes a folder and the missing folders above it (mode for each new one).
bool MakeFolders(const std::string &normal, mode_t mode);

// Whether a name is hidden from listings: AppleDouble companions and every
// other name beginning with '.'.
inline bool IsDotName(std::string_view native) { return !native.empty() && native[0] == '.'; }

// A file without its owner write bit is locked, whoever runs.
inline bool FileLocked(const struct stat &st) { return !S_ISDIR(st.st_mode) && (st.st_mode & S_IWUSR) == 0; }
// A folder is locked when it lacks its owner write bit, when the effective
// user may not write it (root always may), or when it lies on a read-only
// mount.
bool FolderLocked(const std::string &path, const struct stat &st);
bool FolderLocked(const std::string &path);
// Whether a path lies on a read-only mount (statvfs, or the check tests
// install).
bool OnReadOnlyMount(const std::string &path);
// Tests replace the read-only-mount check; nullptr restores statvfs.
using ReadOnlyMountCheck = bool (*)(const std::string &path);
void SetReadOnlyMountCheck(ReadOnlyMountCheck check);

// The default folder (PBHGetVol, folder id 0): RIDEDU_DEFAULT_FOLDER
// (absolute) when set, else the folder the host program chose
// (SetDefaultFolder, made when missing), else the working directory. Empty
// when none can be had.
std::string DefaultFolder();
// Where file dialogs start: RIDEDU_DEFAULT_FOLDER when set, else the
// working directory.
std::string WorkingFolder();

// The native path of folder dirID on volume vRefNum (0 or -1): 0 is the
// default folder, 2 the root, others from the registry. nsvErr for another
// volume, dirNFErr when the id is unknown or its folder is gone.
OSErr FolderPath(int16_t vRefNum, int32_t dirID, std::string &path);

// Where (vRefNum, dirID, name) leads. For the root itself, path is "/" and
// macName the volume name.
struct Target {
    std::string path;     // native, normal
    std::string macName;  // the target's own name, Mac Roman
};
// Resolves as FSMakeFSSpec does; the target need not exist (the caller
// checks), but every folder on the way must.
OSErr ResolveTarget(int16_t vRefNum, int32_t dirID, ConstStr255Param name, Target &target);

// The FSSpec of a target: its parent's id (registered on demand) and
// its Mac name.
OSErr SpecOfTarget(const Target &target, FSSpec &fileSpec);
// lstat as a File Manager result: noErr, fnfErr or the mapped errno.
OSErr StatTarget(const std::string &path, struct stat &st);

// Mac time (seconds since 1904, local time) of a Unix time, clamped to the
// 32-bit range.
uint32_t MacTime(time_t unixTime);

// Names of a folder that listings show, as (native, Mac) pairs in bytewise
// order of the native names. Hidden: dot names, names without a Mac form,
// and entries that are not files, folders or symbolic links.
struct ListedName {
    std::string native;
    std::string mac;
};
OSErr ListFolder(const std::string &path, std::vector<ListedName> &names);

// Finder information of a file or alias as the File Manager reports it:
// from the companion, else the type from the name's extension and creator
// '????'. An alias (symbolic link) carries kIsAlias and its target's type
// and creator ('fdrp'/'MACS' for a folder). Dot names carry kIsInvisible.
// `resourceLength` (when not null) receives the resource fork's length.
void FileFinderInfo(const std::string &path, const struct stat &lst, FInfo &info, int64_t *resourceLength);
// Finder flags and location of a folder, from its companion when it has one.
void FolderFinderInfo(const std::string &path, DInfo &info);

// Exchanges two names by three renames through a hidden temporary name,
// for file systems that cannot exchange in one step. A failed step undoes
// the ones before it. Returns 0 or an errno value.
int ExchangeByRenames(const std::string &a, const std::string &b);

// Follows a symbolic link (a chain when `chain`) to its final target, as a
// normal path. fnfErr when a link points nowhere, and for a chain of more
// than 32 links.
OSErr FollowLink(const std::string &path, bool chain, std::string &target);

}  // namespace ridedu::files
