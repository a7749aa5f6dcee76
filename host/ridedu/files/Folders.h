// Folder Manager: where the per-user folders are.
#pragma once

#include "ridedu/files/Files.h"

enum : int16_t {
    kOnSystemDisk = -32768,
    kOnAppropriateDisk = -32767,
};

enum : Boolean {
    kDontCreateFolder = 0,
    kCreateFolder = 1,
};

// Folder types: four-character codes.
constexpr OSType kPreferencesFolderType = 0x70726566;      // 'pref'
constexpr OSType kTemporaryFolderType = 0x74656D70;        // 'temp'

extern "C" {

// The preferences folder is $XDG_CONFIG_HOME/plughost/Preferences (or
// ~/.config/plughost/Preferences); the temporary-items folder is
// ${TMPDIR:-/tmp}/plughost-<uid>, private to the user. With createFolder a
// missing folder is made; without, it gives fnfErr. An unknown folder type
// gives fnfErr, a volume other than this one nsvErr.
OSErr FindFolder(int16_t vRefNum, OSType folderType, Boolean createFolder, int16_t *foundVRefNum,
                 int32_t *foundDirID);

}  // extern "C"

namespace ridedu::files {

// The host program's default folder (PBHGetVol, folder id 0), used unless
// RIDEDU_DEFAULT_FOLDER is set; empty: the working directory. plughost
// takes a per-user folder, so that what modules keep there (lighting
// styles) stays with the user wherever plughost runs.
void SetDefaultFolder(const std::string &path);

}  // namespace ridedu::files

