// The layer's thin wrappers over the host's File, Resource and Memory
// Managers, the FSSpec record's byte form, and the big buffer.
#include <algorithm>
#include <cstring>

#include "RasterFormatsInternal.h"
#include "protocol/Results.h"
#include "ridedu/files/Files.h"
#include "ridedu/memory/Memory.h"
#include "ridedu/resources/Resources.h"

namespace regionedit {

namespace {

// Builds the host's FSSpec field by field; the padding field has no FSSpec counterpart and is
// dropped.
FSSpec ToFSSpec(const RasterFileSpec &fileSpec)
{
    FSSpec fs{};
    fs.vRefNum = fileSpec.vRefNum;
    fs.parID = fileSpec.parID;
    std::memcpy(fs.name, fileSpec.name, sizeof fs.name);
    // A length byte above 63 would make the name claim characters past its 64-byte block, so it is
    // cut to 63 and the File Manager reads only stored bytes.
    if (fs.name[0] > 63) fs.name[0] = 63;
    return fs;
}

// Memory kept free in each zone so the host stays responsive.
constexpr int64_t kZoneReserve = 40000;

}  // namespace

// The reverse of ToFSSpec; padding keeps its default of 0, and the name is copied without
// clamping.
RasterFileSpec RasterFileSpecOf(const FSSpec &fs)
{
    RasterFileSpec fileSpec;
    fileSpec.vRefNum = fs.vRefNum;
    fileSpec.parID = fs.parID;
    std::memcpy(fileSpec.name, fs.name, sizeof fileSpec.name);
    return fileSpec;
}

// Byte form: 0–1 volume big-endian, 2–3 zero from the memset (padding is never written), 4–7
// parent id big-endian, 8–71 the name block as is.
void SpecToBytes(const RasterFileSpec &fileSpec, uint8_t out[kFileSpecBytes])
{
    std::memset(out, 0, kFileSpecBytes);
    // Going through uint16_t makes the shift work on the two's-complement bits, so vRefNum -2
    // becomes 0xFFFE and writes 0xFF, 0xFE.
    out[0] = uint8_t(uint16_t(fileSpec.vRefNum) >> 8);
    out[1] = uint8_t(fileSpec.vRefNum);
    uint32_t par = uint32_t(fileSpec.parID);
    // i = 0 shifts by 24, so the most significant byte lands first; parID 2 gives 00 00 00 02.
    for (int i = 0; i < 4; ++i) out[4 + i] = uint8_t(par >> (24 - 8 * i));
    std::memcpy(out + 8, fileSpec.name, 64);
}

RasterFileSpec SpecFromBytes(const uint8_t in[kFileSpecBytes])
{
    RasterFileSpec fileSpec;
    // Reassembled through uint16_t and then int16_t so negative volumes come back: 0xFF, 0xFE
    // gives 65534, then -2.
    fileSpec.vRefNum = int16_t(uint16_t(in[0] << 8 | in[1]));
    fileSpec.parID = int32_t(uint32_t(in[4]) << 24 | uint32_t(in[5]) << 16 | uint32_t(in[6]) << 8 | in[7]);
    std::memcpy(fileSpec.name, in + 8, 64);
    // Bytes may come from outside memory, so the same 63-character cap as ToFSSpec applies.
    if (fileSpec.name[0] > 63) fileSpec.name[0] = 63;
    return fileSpec;
}

float ClampToFloat(double value)
{
    // The largest finite float.
    constexpr double kMax = 3.4028234663852886e38;
    // Only NaN fails value == value; it becomes 0 rather than passing through. Infinities and 1e40
    // clamp to ±3.4028235e38.
    if (!(value == value)) return 0.0f;
    return float(std::clamp(value, -kMax, kMax));
}

OSErr AllocateBigBuffer(int64_t rowBytes, int64_t rowsWanted, int64_t *rowsGot, Handle *buffer)
{
    *rowsGot = 0;
    *buffer = nullptr;
    if (rowBytes < 1 || rowsWanted < 1) return paramErr;
    // Room left in the temporary zone after keeping the reserve free, floored at 0 so a nearly
    // full zone gives no room rather than a negative one.
    int64_t tempRoom = std::max<int64_t>(0, int64_t(TempMaxMem(nullptr)) - kZoneReserve);
    int64_t appRoom = std::max<int64_t>(0, int64_t(MaxBlock()) - kZoneReserve);
    // A block is at most what a Size can count.
    tempRoom = std::min<int64_t>(tempRoom, INT32_MAX);
    appRoom = std::min<int64_t>(appRoom, INT32_MAX);
    // The app zone is used when it holds every row wanted or has at least as much room. Example:
    // rowBytes 1000, 500 rows wanted, appRoom 300000, tempRoom 2000000: the app zone fits only 300
    // rows and has less room, so the temp zone is used with all 500 rows. With tempRoom 200000 the
    // app zone wins and gives 300.
    bool inApp = appRoom / rowBytes >= rowsWanted || appRoom >= tempRoom;
    int64_t room = inApp ? appRoom : tempRoom;
    int64_t rows = std::min(rowsWanted, room / rowBytes);
    // Less room than one row.
    if (rows < 1) return resultNoMemory;
    // rows * rowBytes never exceeds room, which is capped at INT32_MAX, so the product fits a
    // Size.
    Size bytes = Size(rows * rowBytes);
    Handle h = nullptr;
    if (inApp) {
        h = NewHandle(bytes);
    } else {
        OSErr err = noErr;
        h = TempNewHandle(bytes, &err);
    }
    if (!h) return resultNoMemory;
    // Locked so the block cannot move while callers such as TransferArea use *buffer as a plain
    // pointer.
    HLock(h);
    *rowsGot = rows;
    *buffer = h;
    return noErr;
}

// Nulls the caller's handle, so a second call finds nothing and does nothing.
void DisposeBigBuffer(Handle *buffer)
{
    if (*buffer) {
        HUnlock(*buffer);
        DisposeHandle(*buffer);
        *buffer = nullptr;
    }
}

OSErr OpenFile(const RasterFileSpec &fileSpec, int16_t *refNum)
{
    // Opens the data fork. A refNum of 0 is what CloseFile treats as nothing open.
    FSSpec fs = ToFSSpec(fileSpec);
    *refNum = 0;
    return FSpOpenDF(&fs, fsCurPerm, refNum);
}

OSErr CloseFile(int16_t *refNum)
{
    // Lets CloseFile run on a never-opened or already-closed refNum.
    if (*refNum == 0) return noErr;
    // The refNum is reset even when FSClose fails, so the file is never closed twice.
    OSErr err = FSClose(*refNum);
    *refNum = 0;
    return err;
}

OSErr ReadBytes(int16_t refNum, int64_t count, void *buffer)
{
    if (count < 1) return noErr;
    int64_t position = 0;
    // The current mark becomes the explicit position, so both forms share one path through
    // ReadBytesAt.
    if (OSErr err = GetFPos64(refNum, &position)) return err;
    return ReadBytesAt(refNum, position, count, buffer);
}

OSErr WriteBytes(int16_t refNum, int64_t count, const void *buffer)
{
    if (count < 1) return noErr;
    int64_t position = 0;
    if (OSErr err = GetFPos64(refNum, &position)) return err;
    return WriteBytesAt(refNum, position, count, buffer);
}

OSErr ReadBytesAt(int16_t refNum, int64_t position, int64_t count, void *buffer)
{
    if (count < 1) return noErr;
    int64_t n = count;
    OSErr err = FSRead64(refNum, position, &n, buffer);
    // A read that stops short without an error still fails, as eofErr, so callers never see a
    // partly filled buffer as success.
    if (!err && n != count) err = eofErr;
    return err;
}

OSErr WriteBytesAt(int16_t refNum, int64_t position, int64_t count, const void *buffer)
{
    if (count < 1) return noErr;
    int64_t n = count;
    OSErr err = FSWrite64(refNum, position, &n, buffer);
    // A short write becomes ioErr for the same reason.
    if (!err && n != count) err = ioErr;
    return err;
}

// Moves relative to the current mark; the next three seek from the start, seek to the logical end,
// or read the mark.
OSErr SkipBytes(int16_t refNum, int64_t count) { return SetFPos64(refNum, fsFromMark, count); }
OSErr SeekTo(int16_t refNum, int64_t position) { return SetFPos64(refNum, fsFromStart, position); }
OSErr SeekToEOF(int16_t refNum) { return SetFPos64(refNum, fsFromLEOF, 0); }
OSErr GetPosition(int16_t refNum, int64_t *position) { return GetFPos64(refNum, position); }
OSErr GetFileLength(int16_t refNum, int64_t *length) { return GetEOF64(refNum, length); }

OSErr ReadByte(int16_t refNum, uint8_t *value) { return ReadBytes(refNum, 1, value); }

OSErr ReadWord(int16_t refNum, bool littleEndian, uint16_t *value)
{
    uint8_t b[2] = {};
    OSErr err = ReadBytes(refNum, 2, b);
    *value = littleEndian ? uint16_t(b[1] << 8 | b[0]) : uint16_t(b[0] << 8 | b[1]);
    return err;
}

OSErr ReadLong(int16_t refNum, bool littleEndian, uint32_t *value)
{
    uint8_t b[4] = {};
    OSErr err = ReadBytes(refNum, 4, b);
    *value = littleEndian ? uint32_t(b[3]) << 24 | uint32_t(b[2]) << 16 | uint32_t(b[1]) << 8 | b[0]
                          : uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
    return err;
}

OSErr ReadPString(int16_t refNum, Str255 value)
{
    // The length byte is set only after the body is read, so a failed read leaves an empty string.
    // A length of 0 reads no body and succeeds.
    value[0] = 0;
    uint8_t length = 0;
    if (OSErr err = ReadByte(refNum, &length)) return err;
    if (OSErr err = ReadBytes(refNum, length, value + 1)) return err;
    value[0] = length;
    return noErr;
}

OSErr OpenResourceFile(const RasterFileSpec &fileSpec, int16_t *resRefNum)
{
    FSSpec fs = ToFSSpec(fileSpec);
    *resRefNum = FSpOpenResFile(&fs, fsRdPerm);
    if (*resRefNum == -1) {
        OSErr err = ResError();
        // FSpOpenResFile signals failure with -1. When ResError reports nothing, resFNotFound is
        // returned so a failure never reads as noErr.
        return err ? err : OSErr(resFNotFound);
    }
    return noErr;
}

OSErr GetFileType(const RasterFileSpec &fileSpec, OSType *fileType)
{
    FSSpec fs = ToFSSpec(fileSpec);
    FInfo info{};
    OSErr err = FSpGetFInfo(&fs, &info);
    *fileType = err ? 0 : info.fdType;
    return err;
}

OSErr GetFileWriteable(const RasterFileSpec &fileSpec, bool *writeable)
{
    *writeable = false;
    Str63 name;
    // Copied into a local because the parameter block takes a non-const name pointer and fileSpec
    // is const.
    std::memcpy(name, fileSpec.name, sizeof name);
    CInfoPBRec cat{};
    cat.hFileInfo.ioNamePtr = name;
    cat.hFileInfo.ioVRefNum = fileSpec.vRefNum;
    cat.hFileInfo.ioDirID = fileSpec.parID;
    // Index 0 makes the call look the file up by name in parID.
    cat.hFileInfo.ioFDirIndex = 0;
    if (OSErr err = PBGetCatInfoSync(&cat)) return err;
    HParamBlockRec vol{};
    vol.volumeParam.ioVRefNum = fileSpec.vRefNum;
    // Index 0 makes the call use ioVRefNum to pick the volume.
    vol.volumeParam.ioVolIndex = 0;
    if (OSErr err = PBHGetVInfoSync(&vol)) return err;
    bool fileLocked = (cat.hFileInfo.ioFlAttrib & kioFlAttribLockedMask) != 0;
    bool volumeLocked =
        (vol.volumeParam.ioVAtrb & (kHFSVolumeHardwareLockMask | kHFSVolumeSoftwareLockMask)) != 0;
    *writeable = !fileLocked && !volumeLocked;
    return noErr;
}

}  // namespace regionedit
