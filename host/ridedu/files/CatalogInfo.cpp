// Catalogue and volume information: PBGetCatInfo (indexed listing and
// look-up by name) and PBHGetVInfo.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>

#include "protocol/Results.h"
#include "ridedu/files/FileSpecInternal.h"
#include "ridedu/files/Files.h"
#include "ridedu/files/FoldersRegistry.h"

namespace ridedu::files {

namespace {

// Volume names written back are cut to this many characters; entry names use kMaxNameLength
// instead.
constexpr size_t kMaxVolumeNameLength = 27;

// Narrows a 64-bit length to the signed 32-bit fields of a parameter block. Negatives become 0 and
// anything above 0x7FFFFFFF becomes 0x7FFFFFFF, so a 5 GB file reports 2147483647 bytes.
int32_t Clamp32(int64_t value) { return value < 0 ? 0 : value > 0x7FFFFFFF ? 0x7FFFFFFF : int32_t(value); }

// Rounds up to whole 512-byte blocks: 1 gives 512, 512 stays 512 and 0 stays 0.
int64_t RoundToBlock(int64_t length) { return (length + 511) / 512 * 512; }

// The root has no registered parent folder, so its parent is the fixed fsRtParID. Every other path
// asks the folder registry for the id of the folder that holds it.
OSErr ParentId(const std::string &path, int32_t &id)
{
    if (path == "/") {
        id = fsRtParID;
        return noErr;
    }
    return dirids::IdForFolder(ParentPath(path), id);
}

// Writes the folder view of the parameter block. GetCatInfo calls either this or FillFile on the
// same block, chosen by the entry's type, and never both.
OSErr FillFolder(DirInfo &d, const std::string &path, const struct stat &st)
{
    int32_t id = 0, parent = 0;
    OSErr err = dirids::IdForFolder(path, id);
    if (err == noErr) err = ParentId(path, parent);
    if (err != noErr) return err;
    std::vector<ListedName> names;
    if (ListFolder(path, names) != noErr) names.clear();  // unreadable: nothing to show
    d.ioFRefNum = 0;
    d.ioFlAttrib = int8_t(kioFlAttribDirMask | (FolderLocked(path, st) ? kioFlAttribLockedMask : 0));
    d.ioACUser = 0;
    FolderFinderInfo(path, d.ioDrUsrWds);
    d.ioDrDirID = id;
    // The count of visible entries is pinned to 16 bits, so a folder with 70000 listed entries
    // reports 65535.
    d.ioDrNmFls = uint16_t(std::min<size_t>(names.size(), 0xFFFF));
    std::fill(std::begin(d.filler3), std::end(d.filler3), int16_t(0));
    // Only the modification time is used, for both the creation and the modification date.
    d.ioDrCrDat = d.ioDrMdDat = MacTime(st.st_mtime);
    d.ioDrBkDat = 0;
    d.ioDrFndrInfo = DXInfo{};
    d.ioDrParID = parent;
    return noErr;
}

// lst is the lstat result, so for a symbolic link it describes the link itself. The locked bit and
// the Finder information come from lst. The lengths and the open state come from the followed
// target.
OSErr FillFile(HFileInfo &f, const std::string &path, const struct stat &lst)
{
    int32_t parent = 0;
    OSErr err = ParentId(path, parent);
    if (err != noErr) return err;
    // An alias shows the length of what it leads to.
    struct stat st = lst;
    // A link that leads nowhere falls back to the link's own stat data rather than keeping
    // whatever the failed stat left.
    if (S_ISLNK(lst.st_mode) && stat(path.c_str(), &st) != 0) st = lst;
    int64_t resourceLength = 0;
    FileFinderInfo(path, lst, f.ioFlFndrInfo, &resourceLength);
    // A nonzero reference number means the target is open. It is reported in ioFRefNum and sets
    // both open bits.
    const int16_t open = OpenRefNumOf(uint64_t(st.st_dev), uint64_t(st.st_ino));
    f.ioFRefNum = open;
    f.ioFlAttrib = int8_t((FileLocked(lst) ? kioFlAttribLockedMask : 0) |
                          (open ? kioFlAttribFileOpenMask | kioFlAttribDataOpenMask : 0));
    f.ioACUser = 0;
    const int64_t length = S_ISREG(st.st_mode) ? int64_t(st.st_size) : 0;
    f.ioFlStBlk = 0;
    f.ioFlLgLen = Clamp32(length);
    // The physical length is the larger of the allocated blocks and the logical length rounded to
    // 512. A sparse 1000-byte file with no allocated blocks therefore reports 1024.
    f.ioFlPyLen = Clamp32(S_ISREG(st.st_mode) ? std::max<int64_t>(int64_t(st.st_blocks) * 512, RoundToBlock(length)) : 0);
    f.ioFlRStBlk = 0;
    // The resource fork length comes from the companion file read by FileFinderInfo. It is 0 when
    // that read did not succeed.
    f.ioFlRLgLen = Clamp32(resourceLength);
    f.ioFlRPyLen = Clamp32(RoundToBlock(resourceLength));
    f.ioFlCrDat = f.ioFlMdDat = MacTime(st.st_mtime);
    f.ioFlBkDat = 0;
    f.ioFlXFndrInfo = FXInfo{};
    f.ioFlParID = parent;
    f.ioFlClpSiz = 0;
    return noErr;
}

// ioFDirIndex > 0 picks the n-th entry (counting from 1) of the sorted listing of folder ioDirID.
// An index < 0 describes folder ioDirID itself, and 0 looks the entry up by ioNamePtr. Only the
// two indexed cases write the found name back.
OSErr GetCatInfo(CInfoPBRec &pb)
{
    HFileInfo &f = pb.hFileInfo;
    const int16_t index = f.ioFDirIndex;
    const StringPtr namePtr = f.ioNamePtr;
    std::string path, mac;
    OSErr err = noErr;
    if (index != 0) {
        std::string folder;
        err = FolderPath(f.ioVRefNum, f.ioDirID, folder);
        if (err != noErr) return err;
        if (index > 0) {
            std::vector<ListedName> names;
            err = ListFolder(folder, names);
            if (err != noErr) return err;
            // An index past the end gives fnfErr: index 4 in a folder with three listed entries
            // fails.
            if (size_t(index) > names.size()) return fnfErr;
            path = JoinPath(folder, names[size_t(index) - 1].native);
            mac = names[size_t(index) - 1].mac;
        } else {
            path = folder;
            if (folder == "/")
                mac = kVolumeName;
            else if (!MacNameFromNative(LeafName(folder), mac))
                return bdNamErr;
        }
    } else {
        Target target;
        err = ResolveTarget(f.ioVRefNum, f.ioDirID, namePtr, target);
        if (err != noErr) return err;
        path = target.path;
        mac = target.macName;
    }
    struct stat st {};
    err = StatTarget(path, st);
    if (err != noErr) return err;
    // StatTarget uses lstat, so a symbolic link to a folder is described as a file (an alias), not
    // as a folder.
    err = S_ISDIR(st.st_mode) ? FillFolder(pb.dirInfo, path, st) : FillFile(f, path, st);
    if (err != noErr) return err;
    // In a look-up by name, the caller's name buffer is left as it was.
    if (index != 0 && namePtr) PStrFromView(namePtr, mac, kMaxNameLength);
    return noErr;
}

// There is only one volume. A positive index must be 1. Index 0 with a non-empty name must name
// the volume. Any other case, including a negative index, is accepted only when ioVRefNum is 0 or
// kVolumeRefNum.
OSErr GetVolumeInfo(HVolumeParam &v)
{
    if (v.ioVolIndex > 0) {
        if (v.ioVolIndex != 1) return nsvErr;
    } else if (v.ioVolIndex == 0 && v.ioNamePtr && v.ioNamePtr[0] > 0) {
        // A name, or a path whose first part names the volume.
        std::string_view name = PStrView(v.ioNamePtr);
        // "Disk:Folder:File" is reduced to "Disk"; a name without a colon is kept whole.
        name = name.substr(0, name.find(':'));
        if (!SameMacName(name, kVolumeName)) return nsvErr;
    } else if (v.ioVRefNum != 0 && v.ioVRefNum != kVolumeRefNum) {
        return nsvErr;
    }
    struct statvfs vfs {};
    struct stat root {};
    if (statvfs("/", &vfs) != 0 || stat("/", &root) != 0) return ioErr;

    std::vector<ListedName> names;
    uint32_t files = 0;
    // Only entries directly in the root that are not folders are counted, so links count as files.
    // An unreadable root gives 0.
    if (ListFolder("/", names) == noErr)
        for (const ListedName &n : names) {
            struct stat st {};
            if (lstat(JoinPath("/", n.native).c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) ++files;
        }

    // Sixteen-bit block counts: the block size grows until the volume fits.
    const uint64_t unit = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
    // f_frsize is the unit in which f_blocks and f_bavail are counted; when it reads 0, f_bsize
    // stands in.
    const uint64_t total = uint64_t(vfs.f_blocks) * unit, available = uint64_t(vfs.f_bavail) * unit;
    // Divides the total by 65535, rounding up, with 512 as the least result; the next line rounds
    // that up to a multiple of 512. For a 1 GiB volume: 1073741824 / 65535 rounds up to 16385,
    // which becomes 16896-byte blocks and 63550 blocks in all.
    uint64_t block = std::max<uint64_t>(512, (total + 0xFFFE) / 0xFFFF);
    block = (block + 511) / 512 * 512;
    // The cap keeps the size within the signed 32-bit ioVAlBlkSiz and still a multiple of 512.
    if (block > 0x7FFFFE00) block = 0x7FFFFE00;

    v.ioVRefNum = kVolumeRefNum;
    v.ioVCrDate = MacTime(root.st_ctime);
    v.ioVLsMod = MacTime(root.st_mtime);
    v.ioVAtrb = OnReadOnlyMount("/") ? kHFSVolumeSoftwareLockMask : 0;
    v.ioVNmFls = uint16_t(std::min<uint32_t>(files, 0xFFFF));
    v.ioVBitMap = 0;
    v.ioAllocPtr = 0;
    // Both block counts are pinned to 16 bits, even though the chosen block size normally makes
    // the total fit already.
    v.ioVNmAlBlks = uint16_t(std::min<uint64_t>(total / block, 0xFFFF));
    v.ioVAlBlkSiz = int32_t(block);
    v.ioVClpSiz = int32_t(block);
    v.ioAlBlSt = 0;
    v.ioVNxtCNID = 0;
    v.ioVFrBlk = uint16_t(std::min<uint64_t>(available / block, 0xFFFF));
    v.ioVSigWord = 0x4244;  // 'BD', the signature of a hierarchical volume
    v.ioVDrvInfo = 0;
    v.ioVDRefNum = 0;
    v.ioVFSID = 0;
    v.ioVBkUp = 0;
    v.ioVSeqNum = 0;
    v.ioVWrCnt = 0;
    v.ioVFilCnt = 0;  // unknown: counting would walk the whole file system
    v.ioVDirCnt = 0;
    std::fill(std::begin(v.ioVFndrInfo), std::end(v.ioVFndrInfo), 0);
    if (v.ioNamePtr) PStrFromView(v.ioNamePtr, kVolumeName, kMaxVolumeNameLength);
    return noErr;
}

}  // namespace

// Lists only regular files, folders and symbolic links whose names have a Mac form. The list is
// sorted by native name, so an index names the same entry between calls while the folder is
// unchanged. A missing path, or a path that is not a folder, gives dirNFErr.
OSErr ListFolder(const std::string &path, std::vector<ListedName> &names)
{
    names.clear();
    DIR *dir = opendir(path.c_str());
    if (!dir) return errno == ENOENT || errno == ENOTDIR ? OSErr(dirNFErr) : ErrnoToOSErr(errno);
    while (const struct dirent *entry = readdir(dir)) {
        const std::string_view name(entry->d_name);
        if (IsDotName(name)) continue;  // ".", "..", companions and hidden files
        unsigned type = entry->d_type;
        // Some file systems leave d_type unknown. The entry is then examined without following
        // links, so a link stays a link, and an entry that cannot be examined is skipped.
        if (type == DT_UNKNOWN) {
            struct stat st {};
            if (fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            type = IFTODT(st.st_mode);
        }
        // Sockets, FIFOs and device nodes are not shown.
        if (type != DT_REG && type != DT_DIR && type != DT_LNK) continue;
        std::string mac;
        if (!MacNameFromNative(name, mac)) continue;
        names.push_back(ListedName{std::string(name), std::move(mac)});
    }
    closedir(dir);
    // Bytewise: std::string compares as unsigned bytes.
    std::sort(names.begin(), names.end(), [](const ListedName &a, const ListedName &b) { return a.native < b.native; });
    return noErr;
}

}  // namespace ridedu::files

using namespace ridedu::files;

extern "C" {

OSErr PBGetCatInfoSync(CInfoPBPtr paramBlock)
{
    if (!paramBlock) return paramErr;
    OSErr err = GetCatInfo(*paramBlock);
    // The result is also stored in ioResult, where callers of the parameter-block interface read
    // it.
    paramBlock->hFileInfo.ioResult = err;
    return err;
}

// The async flag is ignored: the call has completed by the time it returns.
OSErr PBGetCatInfo(CInfoPBPtr paramBlock, Boolean async) { return PBGetCatInfoSync(paramBlock); }

OSErr PBHGetVInfoSync(HParmBlkPtr paramBlock)
{
    if (!paramBlock) return paramErr;
    OSErr err = GetVolumeInfo(paramBlock->volumeParam);
    paramBlock->volumeParam.ioResult = err;
    return err;
}

OSErr PBHGetVInfo(HParmBlkPtr paramBlock, Boolean async) { return PBHGetVInfoSync(paramBlock); }

}  // extern "C"
