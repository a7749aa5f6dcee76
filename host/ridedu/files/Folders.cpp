// Folder Manager and the default folder: FindFolder and PBHGetVol.
#include "ridedu/files/Folders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "protocol/Results.h"
#include "ridedu/files/FileSpecInternal.h"
#include "ridedu/files/FoldersRegistry.h"

namespace ridedu::files {

namespace {

std::string PreferencesFolder()
{
    if (const char *config = std::getenv("XDG_CONFIG_HOME"); config && *config == '/')
        return NormalPath(std::string(config) + "/plughost/Preferences");
    if (const char *home = std::getenv("HOME"); home && *home == '/')
        return NormalPath(std::string(home) + "/.config/plughost/Preferences");
    return std::string();
}

std::string TemporaryFolder()
{
    const char *tmp = std::getenv("TMPDIR");
    std::string base = tmp && *tmp == '/' ? tmp : "/tmp";
    return NormalPath(base + "/plughost-" + std::to_string(geteuid()));
}

// The temporary folder sits in a folder everybody may write: it must be a
// real folder of this user that nobody else may write, or someone could
// have put it there to read or replace what goes in.
OSErr CheckPrivateFolder(const std::string &path)
{
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return ErrnoToOSErr(errno);
    if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return permErr;
    return noErr;
}

}  // namespace

bool MakeFolders(const std::string &normal, mode_t mode)
{
    struct stat st {};
    if (stat(normal.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    if (normal.empty() || normal == "/") return false;
    if (!MakeFolders(ParentPath(normal), mode)) return false;
    return mkdir(normal.c_str(), mode) == 0 || errno == EEXIST;
}

}  // namespace ridedu::files

using namespace ridedu::files;

extern "C" {

OSErr FindFolder(int16_t vRefNum, OSType folderType, Boolean createFolder, int16_t *foundVRefNum, int32_t *foundDirID)
{
    if (!foundVRefNum || !foundDirID) return paramErr;
    if (vRefNum != kOnSystemDisk && vRefNum != kOnAppropriateDisk && vRefNum != 0 && vRefNum != kVolumeRefNum)
        return nsvErr;
    std::string path;
    bool isPrivate = false;
    mode_t mode = 0755;
    if (folderType == kPreferencesFolderType) {
        path = PreferencesFolder();
    } else if (folderType == kTemporaryFolderType) {
        path = TemporaryFolder();
        isPrivate = true;
        mode = 0700;
    }
    if (path.empty()) return fnfErr;

    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        if (errno != ENOENT) return ErrnoToOSErr(errno);
        if (!createFolder) return fnfErr;
        if (!MakeFolders(path, mode)) return ErrnoToOSErr(errno);
    } else if (!S_ISDIR(st.st_mode)) {
        return dupFNErr;  // a file stands where the folder belongs
    }
    if (isPrivate) {
        OSErr err = CheckPrivateFolder(path);
        if (err != noErr) return err;
    }
    int32_t id = 0;
    OSErr err = dirids::IdForFolder(path, id);
    if (err != noErr) return err;
    *foundVRefNum = kVolumeRefNum;
    *foundDirID = id;
    return noErr;
}

OSErr PBHGetVolSync(WDPBPtr paramBlock)
{
    if (!paramBlock) return paramErr;
    int32_t id = 0;
    const std::string folder = DefaultFolder();
    OSErr err = folder.empty() ? OSErr(dirNFErr) : dirids::IdForFolder(folder, id);
    if (err == noErr) {
        paramBlock->ioVRefNum = kVolumeRefNum;
        paramBlock->ioWDVRefNum = kVolumeRefNum;
        paramBlock->ioWDProcID = 0;
        paramBlock->ioWDDirID = id;
        if (paramBlock->ioNamePtr) PStrFromView(paramBlock->ioNamePtr, kVolumeName, 27);
    }
    paramBlock->ioResult = err;
    return err;
}

OSErr PBHGetVol(WDPBPtr paramBlock, Boolean async) { return PBHGetVolSync(paramBlock); }

}  // extern "C"
