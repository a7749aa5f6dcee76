// File Manager: open files are named by reference numbers. Data forks are
// real files; reads and writes go straight to them. Positions and sizes
// are 32-bit in the classic calls, 64-bit in the ...64 calls beside them.
//
// There is one volume, reference number -1, named "Linux": the whole native
// file system from "/". Folders have ids that stay the same from one run to
// the next (a registry of id and native path, see FoldersRegistry.h): the
// root is folder 2 and its parent, which holds only the volume, is 1.
//
// Names: an FSSpec holds a Mac Roman name of at most 63 bytes;
// native names are UTF-8. A '/' in a Mac name is stored as ':' in the native
// name, and a ':' in a native name reads as '/' in the Mac name, so neither
// ever acts as the other side's path separator. A native name that has no
// Mac Roman form, or whose Mac form is longer than 63 bytes, cannot become
// an FSSpec (bdNamErr) and is left out of catalogue listings.
//
// Finder information (type, creator, flags) and resource forks live in the
// AppleDouble companion "._name" beside each file; the calls that create,
// delete, rename or exchange files carry the companion along.
//
// Locks: a file without its owner write bit is locked, whoever runs (root
// included). A folder is locked when it lacks its owner write bit, when the
// user may not write it, or when it lies on a read-only mount; files cannot
// be created, removed or renamed in a locked folder (vLckdErr).
#pragma once

#include <cstddef>
#include <string>

#include "protocol/Types.h"

enum : int16_t {
    fsAtMark = 0,
    fsFromStart = 1,
    fsFromLEOF = 2,
    fsFromMark = 3,
};

enum : int8_t {
    fsCurPerm = 0,
    fsRdPerm = 1,
    fsWrPerm = 2,
    fsRdWrPerm = 3,
};

enum : int32_t {
    fsRtParID = 1,  // the parent of the root: holds only the volume
    fsRtDirID = 2,  // the root folder, "/"
};

// A file reference: volume, parent folder id, and a name of at most 63
// Mac Roman characters. References stay valid from one run to the next.
struct FSSpec {
    int16_t vRefNum;
    int32_t parID;
    Str63 name;
};
typedef FSSpec *FSSpecPtr;

// Finder flags (fdFlags, frFlags).
enum : uint16_t {
    kIsOnDesk = 0x0001,
    kColor = 0x000E,
    kIsShared = 0x0040,
    kHasNoINITs = 0x0080,
    kHasBeenInited = 0x0100,
    kHasCustomIcon = 0x0400,
    kIsStationery = 0x0800,
    kNameLocked = 0x1000,
    kHasBundle = 0x2000,
    kIsInvisible = 0x4000,
    kIsAlias = 0x8000,
};

// ioFlAttrib bits of a catalogue record.
enum : uint8_t {
    kioFlAttribLockedMask = 0x01,
    kioFlAttribResOpenMask = 0x04,
    kioFlAttribDataOpenMask = 0x08,
    kioFlAttribDirMask = 0x10,
    kioFlAttribFileOpenMask = 0x80,
};

// ioVAtrb bits of the volume information.
enum : uint16_t {
    kHFSVolumeHardwareLockMask = 0x0080,
    kHFSVolumeSoftwareLockMask = 0x8000,
};

// Finder information of a file.
struct FInfo {
    OSType fdType;
    OSType fdCreator;
    uint16_t fdFlags;
    Point fdLocation;
    int16_t fdFldr;
};
// Extended Finder information of a file.
struct FXInfo {
    int16_t fdIconID;
    int16_t fdReserved[3];
    int8_t fdScript;
    int8_t fdXFlags;
    int16_t fdComment;
    int32_t fdPutAway;
};
// Finder information of a folder.
struct DInfo {
    Rect frRect;
    uint16_t frFlags;
    Point frLocation;
    int16_t frView;
};
// Extended Finder information of a folder.
struct DXInfo {
    Point frScroll;
    int32_t frOpenChain;
    int8_t frScript;
    int8_t frXFlags;
    int16_t frComment;
    int32_t frPutAway;
};
static_assert(sizeof(FInfo) == 16 && sizeof(FXInfo) == 16 && sizeof(DInfo) == 16 && sizeof(DXInfo) == 16);

// Parameter blocks. Calls run synchronously: an asynchronous request is
// carried out at once and its completion routine is not called.
typedef void (*IOCompletionProcPtr)(void *paramBlock);

#define RIDEDU_PARAM_BLOCK_HEADER          \
    void *qLink;                           \
    int16_t qType;                         \
    int16_t ioTrap;                        \
    Ptr ioCmdAddr;                         \
    IOCompletionProcPtr ioCompletion;      \
    OSErr ioResult;                        \
    StringPtr ioNamePtr;                   \
    int16_t ioVRefNum;

// Catalogue information of a file (PBGetCatInfo).
struct HFileInfo {
    RIDEDU_PARAM_BLOCK_HEADER
    int16_t ioFRefNum;
    int8_t ioFVersNum;
    int8_t filler1;
    int16_t ioFDirIndex;
    int8_t ioFlAttrib;
    int8_t ioACUser;
    FInfo ioFlFndrInfo;
    int32_t ioDirID;
    uint16_t ioFlStBlk;
    int32_t ioFlLgLen;
    int32_t ioFlPyLen;
    uint16_t ioFlRStBlk;
    int32_t ioFlRLgLen;
    int32_t ioFlRPyLen;
    uint32_t ioFlCrDat;
    uint32_t ioFlMdDat;
    uint32_t ioFlBkDat;
    FXInfo ioFlXFndrInfo;
    int32_t ioFlParID;
    int32_t ioFlClpSiz;
};

// Catalogue information of a folder (PBGetCatInfo).
struct DirInfo {
    RIDEDU_PARAM_BLOCK_HEADER
    int16_t ioFRefNum;
    int8_t ioFVersNum;
    int8_t filler1;
    int16_t ioFDirIndex;
    int8_t ioFlAttrib;
    int8_t ioACUser;
    DInfo ioDrUsrWds;
    int32_t ioDrDirID;
    uint16_t ioDrNmFls;
    // Two more words than the classic nine: with natural alignment the file
    // variant gains two padding words, and this keeps the dates, the Finder
    // information and the parent id at the same offsets in both variants.
    int16_t filler3[11];
    uint32_t ioDrCrDat;
    uint32_t ioDrMdDat;
    uint32_t ioDrBkDat;
    DXInfo ioDrFndrInfo;
    int32_t ioDrParID;
};

union CInfoPBRec {
    HFileInfo hFileInfo;
    DirInfo dirInfo;
};
typedef CInfoPBRec *CInfoPBPtr;
// Code reads these through either variant, as it could in the classic record.
static_assert(offsetof(HFileInfo, ioDirID) == offsetof(DirInfo, ioDrDirID));
static_assert(offsetof(HFileInfo, ioFlCrDat) == offsetof(DirInfo, ioDrCrDat));
static_assert(offsetof(HFileInfo, ioFlMdDat) == offsetof(DirInfo, ioDrMdDat));
static_assert(offsetof(HFileInfo, ioFlParID) == offsetof(DirInfo, ioDrParID));

// Volume information (PBHGetVInfo).
struct HVolumeParam {
    RIDEDU_PARAM_BLOCK_HEADER
    int32_t filler2;
    int16_t ioVolIndex;
    uint32_t ioVCrDate;
    uint32_t ioVLsMod;
    uint16_t ioVAtrb;
    uint16_t ioVNmFls;
    int16_t ioVBitMap;
    int16_t ioAllocPtr;
    uint16_t ioVNmAlBlks;
    int32_t ioVAlBlkSiz;
    int32_t ioVClpSiz;
    int16_t ioAlBlSt;
    int32_t ioVNxtCNID;
    uint16_t ioVFrBlk;
    uint16_t ioVSigWord;
    int16_t ioVDrvInfo;
    int16_t ioVDRefNum;
    int16_t ioVFSID;
    uint32_t ioVBkUp;
    int16_t ioVSeqNum;
    int32_t ioVWrCnt;
    int32_t ioVFilCnt;
    int32_t ioVDirCnt;
    int32_t ioVFndrInfo[8];
};

union HParamBlockRec {
    HVolumeParam volumeParam;
};
typedef HParamBlockRec *HParmBlkPtr;

// The default folder (PBHGetVol).
struct WDPBRec {
    RIDEDU_PARAM_BLOCK_HEADER
    int16_t filler1;
    int16_t ioWDIndex;
    int32_t ioWDProcID;
    int16_t ioWDVRefNum;
    int16_t filler2[7];
    int32_t ioWDDirID;
};
typedef WDPBRec *WDPBPtr;

extern "C" {

OSErr FSRead(int16_t refNum, int32_t *count, void *buffer);
OSErr FSWrite(int16_t refNum, int32_t *count, const void *buffer);
OSErr SetFPos(int16_t refNum, int16_t posMode, int32_t posOffset);
OSErr GetFPos(int16_t refNum, int32_t *filePos);
OSErr GetEOF(int16_t refNum, int32_t *logEOF);
OSErr SetEOF(int16_t refNum, int32_t logEOF);
OSErr FSClose(int16_t refNum);

OSErr FSRead64(int16_t refNum, int64_t position, int64_t *count, void *buffer);
OSErr FSWrite64(int16_t refNum, int64_t position, int64_t *count, const void *buffer);
// Tells the system that these bytes will be read soon, so that it may start
// fetching them (all of a list of scattered runs at once, rather than one
// after another). Nothing is read; only a bad reference number or a
// negative position or count is an error.
OSErr FSReadAhead64(int16_t refNum, int64_t position, int64_t count);
OSErr GetEOF64(int16_t refNum, int64_t *logEOF);
OSErr SetEOF64(int16_t refNum, int64_t logEOF);
OSErr GetFPos64(int16_t refNum, int64_t *filePos);
OSErr SetFPos64(int16_t refNum, int16_t posMode, int64_t posOffset);

// FSSpecs. A name may be a partial path with ':' separators, as
// classic relative paths are (":a:b", "::b" one folder up), or a full path
// beginning with the volume name ("Linux:tmp:x"); an empty name means the
// folder dirID itself. Folder id 0 is the default folder (PBHGetVol). A
// target that does not exist gives fnfErr with the FSSpec filled in;
// a missing folder on the way gives dirNFErr.
OSErr FSMakeFSSpec(int16_t vRefNum, int32_t dirID, ConstStr255Param fileName, FSSpec *fileSpec);

OSErr FSpOpenDF(const FSSpec *fileSpec, int8_t permission, int16_t *refNum);
OSErr HOpenDF(int16_t vRefNum, int32_t dirID, ConstStr255Param fileName, int8_t permission, int16_t *refNum);

// Creating writes the type and creator into a fresh companion; an existing
// name gives dupFNErr.
OSErr FSpCreate(const FSSpec *fileSpec, OSType creator, OSType fileType, int16_t scriptTag);
OSErr HCreate(int16_t vRefNum, int32_t dirID, ConstStr255Param fileName, OSType creator, OSType fileType);
OSErr DirCreate(int16_t vRefNum, int32_t parentDirID, ConstStr255Param directoryName, int32_t *createdDirID);
OSErr FSpDirCreate(const FSSpec *fileSpec, int16_t scriptTag, int32_t *createdDirID);

// Deleting removes the companion too. A locked file gives fLckdErr, a file
// open in this process fBsyErr, a folder that is not empty fBsyErr.
OSErr FSpDelete(const FSSpec *fileSpec);
OSErr HDelete(int16_t vRefNum, int32_t dirID, ConstStr255Param fileName);

// Renames within the folder; the companion follows. An existing new name
// gives dupFNErr.
OSErr FSpRename(const FSSpec *fileSpec, ConstStr255Param newName);

// Swaps the contents (and companions) of two files: afterwards each name
// holds what the other held. Atomic where the file system can exchange two
// names in one step, otherwise done by three renames that are undone on
// failure. Files on different file systems give diffVolErr.
OSErr FSpExchangeFiles(const FSSpec *source, const FSSpec *dest);

// Makes everything this process wrote since the last flush durable: the
// data of files written (open or since closed), their companions, and the
// folders where names were created, removed or changed.
OSErr FlushVol(ConstStringPtr volName, int16_t vRefNum);

OSErr FSpGetFInfo(const FSSpec *fileSpec, FInfo *fndrInfo);
OSErr FSpSetFInfo(const FSSpec *fileSpec, const FInfo *fndrInfo);
OSErr HGetFInfo(int16_t vRefNum, int32_t dirID, ConstStr255Param fileName, FInfo *fndrInfo);
OSErr HSetFInfo(int16_t vRefNum, int32_t dirID, ConstStr255Param fileName, const FInfo *fndrInfo);

// The default folder: RIDEDU_DEFAULT_FOLDER when set, else the host
// program's folder (ridedu::files::SetDefaultFolder), else the working
// directory.
OSErr PBHGetVol(WDPBPtr paramBlock, Boolean async = false);
OSErr PBHGetVolSync(WDPBPtr paramBlock);

// Catalogue information. ioFDirIndex > 0: the Nth visible entry of folder
// ioDirID, in bytewise order of the native names; 0: the entry named by
// ioNamePtr (a partial path) or, when the name is empty, the folder itself;
// < 0: the folder ioDirID itself. Names returned in ioNamePtr are up to 63
// bytes: the buffer must hold a Str63. AppleDouble companions and other
// names beginning with '.' are not listed (looked up by name they carry the
// invisible flag); neither are names without a Mac form nor anything that is
// not a file, folder or symbolic link. Lengths beyond 2 GB read 0x7FFFFFFF.
// Symbolic links are alias files (kIsAlias, with their target's type and
// length). A folder's record gets its id in ioDrDirID; a file's leaves ioDirID as
// given (files have no numbers here) and its folder is in ioFlParID.
OSErr PBGetCatInfo(CInfoPBPtr paramBlock, Boolean async = false);
OSErr PBGetCatInfoSync(CInfoPBPtr paramBlock);

// Volume information. A read-only root file system is software-locked
// (ioVAtrb bit 15, kHFSVolumeSoftwareLockMask); the hardware-lock bit 7 is
// never set. Block counts are 16-bit: the block size grows so that they fit.
OSErr PBHGetVInfo(HParmBlkPtr paramBlock, Boolean async = false);
OSErr PBHGetVInfoSync(HParmBlkPtr paramBlock);

}  // extern "C"

namespace ridedu::files {

// Opens a data fork by native path with a permission (fsRdPerm ...;
// fsCurPerm: read-write when allowed, else read-only). A file the user
// may not write (no owner write bit, whoever runs) is locked: opening it
// for writing gives permErr.
OSErr OpenDataFork(const std::string &path, int8_t permission, int16_t *refNum);
// Creates (or truncates) a file and opens it read-write.
OSErr CreateDataFork(const std::string &path, int16_t *refNum);
// The native path of an open file, or empty.
std::string PathOfRefNum(int16_t refNum);
// Files still open (tests check that modules close what they open).
int OpenFileCount();
// The File Manager code for an errno value.
OSErr ErrnoToOSErr(int err);

// The one volume.
constexpr int16_t kVolumeRefNum = -1;
constexpr const char *kVolumeName = "Linux";

// The native path an FSSpec names (which need not exist). nsvErr for
// another volume, dirNFErr for an unknown folder id, bdNamErr for a name that
// is empty, longer than 63 bytes or has no native form.
OSErr NativePath(const FSSpec &fileSpec, std::string &path);
// The FSSpec of a native path (relative paths start at the working
// directory; "." and ".." are taken lexically). Like FSMakeFSSpec: fnfErr
// with the FSSpec filled in when the file does not exist, dirNFErr
// when its folder does not, bdNamErr when the name has no Mac form.
OSErr SpecFromPath(const std::string &path, FSSpec &fileSpec);
// The native path of (vRefNum, dirID, name) as FSMakeFSSpec resolves it;
// fnfErr (with the path set) when the target does not exist.
OSErr ResolvePath(int16_t vRefNum, int32_t dirID, ConstStr255Param name, std::string &path);

// Whether a file (by device and inode) is open in this process, and the
// reference number of one such opening (0 when none).
int16_t OpenRefNumOf(uint64_t device, uint64_t inode);
// Keeps the open-file table and the flush list truthful when a name moves
// or two names exchange contents.
void NotePathMoved(const std::string &from, const std::string &to);
void NotePathsExchanged(const std::string &a, const std::string &b);
// Records a file written, or a folder whose names changed, by means other
// than the reference-number calls, so that the next FlushVol makes it
// durable.
void NoteFileWritten(const std::string &path);
void NoteFolderChanged(const std::string &path);

}  // namespace ridedu::files
