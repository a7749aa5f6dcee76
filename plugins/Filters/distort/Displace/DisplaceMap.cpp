// The displacement map: chosen in a file dialog at every start, read from
// one of two kinds of file:
//  - '8BIM': resource '8BIM' 1000 (channels, rows, columns, depth, 16-bit
//    signed, big-endian) and the planes, raw, in the data fork;
//  - '8BLG': a native document: a 26-byte header, three skipped sections,
//    then the planes raw or as PackBits rows with a table of byte counts.
// Only the first two channels are kept. Every size is checked before
// anything is allocated for it, so a short or damaged file costs no more
// memory than its data could fill.
#include <cstring>

#include "DisplaceState.h"
#include "PackBits.h"
#include "protocol/Results.h"
#include "ridedu/files/Aliases.h"
#include "ridedu/files/StandardFile.h"
#include "ridedu/memory/Memory.h"
#include "ridedu/os/FixMath.h"
#include "ridedu/os/Gestalt.h"
#include "ridedu/resources/Resources.h"
#include "ridedu/windows/Dialogs.h"
#include "ridedu/windows/Windows.h"

namespace {

constexpr int32_t kHeaderSize = 26;
constexpr int32_t kReadBufferSize = 0xFFFE;  // run-length data is read in groups below 65535 bytes

// ---- Files ----

// Aliases are resolved first when the system has them; one that leads to a
// folder is a bad parameter.
OSErr ResolveSpec(FSSpec &fileSpec)
{
    int32_t response = 0;
    if (Gestalt(gestaltAliasMgrAttr, &response) != noErr || !(response & (1 << gestaltAliasMgrPresent)))
        return noErr;
    Boolean folder = false, aliased = false;
    if (OSErr err = ResolveAliasFile(&fileSpec, true, &folder, &aliased)) return err;
    return folder ? OSErr(paramErr) : OSErr(noErr);
}

OSErr openFileDF(const FSSpec &file, int16_t *refNum)
{
    FSSpec fileSpec = file;
    if (OSErr err = ResolveSpec(fileSpec)) return err;
    return FSpOpenDF(&fileSpec, fsRdPerm, refNum);
}

OSErr openFileRF(const FSSpec &file, int16_t *refNum)
{
    FSSpec fileSpec = file;
    if (OSErr err = ResolveSpec(fileSpec)) return err;
    *refNum = FSpOpenResFile(&fileSpec, fsRdPerm);
    if (*refNum == -1) {
        const OSErr err = ResError();
        return err ? err : OSErr(resFNotFound);
    }
    return noErr;
}

// Exactly `count` bytes at the mark; eofErr when the file ends first.
OSErr GetBytes(int16_t refNum, int64_t count, void *buffer)
{
    int64_t got = count;
    int64_t mark = 0;
    if (OSErr err = GetFPos64(refNum, &mark)) return err;
    OSErr err = FSRead64(refNum, mark, &got, buffer);
    if (err == noErr && got != count) err = eofErr;
    return err;
}

OSErr GetWord(int16_t refNum, uint16_t *value)
{
    uint8_t b[2];
    if (OSErr err = GetBytes(refNum, 2, b)) return err;
    *value = uint16_t(b[0] << 8 | b[1]);
    return noErr;
}

OSErr GetLong(int16_t refNum, uint32_t *value)
{
    uint8_t b[4];
    if (OSErr err = GetBytes(refNum, 4, b)) return err;
    *value = uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
    return noErr;
}

// `count` big-endian words into native ones.
OSErr GetWords(int16_t refNum, int64_t count, uint16_t *words)
{
    if (OSErr err = GetBytes(refNum, count * 2, words)) return err;
    auto *bytes = reinterpret_cast<uint8_t *>(words);
    for (int64_t i = 0; i < count; ++i) words[i] = uint16_t(bytes[2 * i] << 8 | bytes[2 * i + 1]);
    return noErr;
}

// A section: its 32-bit length (unsigned: a length never moves back), then
// that many bytes.
OSErr SkipBytes(int16_t refNum)
{
    uint32_t length = 0;
    if (OSErr err = GetLong(refNum, &length)) return err;
    return SetFPos64(refNum, fsFromMark, int64_t(length));
}

OSErr Remaining(int16_t refNum, int64_t *bytes)
{
    int64_t eof = 0, mark = 0;
    if (OSErr err = GetEOF64(refNum, &eof)) return err;
    if (OSErr err = GetFPos64(refNum, &mark)) return err;
    *bytes = eof - mark;
    return noErr;
}

void Fail(DisplaceState &s, OSErr result, int16_t alert = 0)
{
    if (alert) StopAlert(alert, nullptr);
    s.common.resultCode = result;
}

bool AllocateMap(DisplaceState &s)
{
    const int64_t plane = int64_t(s.mapRows) * s.mapColumns;
    s.mapPlane0 = reinterpret_cast<uint8_t *>(NewPtr(Size(plane * s.mapChannels)));
    if (!s.mapPlane0) {
        s.common.resultCode = resultNoMemory;
        return false;
    }
    return true;
}

// ---- '8BIM' ----

void ReadMapResourceFile(DisplaceState &s, const FSSpec &fileSpec)
{
    int16_t resFile = 0;
    if (OSErr err = openFileRF(fileSpec, &resFile)) return Fail(s, err);
    Handle header = Get1Resource(kDisplaceMapType, kDisplaceMapResource);
    if (!header || GetHandleSize(header) < 8) {
        CloseResFile(resFile);
        return Fail(s, resultCancelled, kDisplaceFormatAlertID);
    }
    HLock(header);
    const uint8_t *h = reinterpret_cast<const uint8_t *>(*header);
    const int16_t channels = int16_t(h[0] << 8 | h[1]);
    const int16_t rows = int16_t(h[2] << 8 | h[3]);
    const int16_t columns = int16_t(h[4] << 8 | h[5]);
    const int16_t depth = int16_t(h[6] << 8 | h[7]);
    HUnlock(header);
    CloseResFile(resFile);
    if (depth != 8) return Fail(s, resultCancelled, kDisplaceDepthAlertID);
    // An empty map would leave nothing to read the moves from.
    if (channels < 1 || rows < 1 || columns < 1) return Fail(s, resultCancelled, kDisplaceFormatAlertID);
    s.fileChannels = channels;
    s.mapChannels = channels < 2 ? channels : int16_t(2);
    s.mapRows = rows;
    s.mapColumns = columns;

    int16_t refNum = 0;
    if (OSErr err = openFileDF(fileSpec, &refNum)) return Fail(s, err);
    const int64_t bytes = int64_t(rows) * columns * s.mapChannels;
    int64_t length = 0;
    OSErr err = GetEOF64(refNum, &length);
    // A data fork too short for the planes fails as the read would.
    if (!err && length < bytes) err = eofErr;
    if (err) {
        FSClose(refNum);
        return Fail(s, err);
    }
    if (!AllocateMap(s)) {
        FSClose(refNum);
        return;
    }
    err = GetBytes(refNum, bytes, s.mapPlane0);
    FSClose(refNum);
    if (err) {
        FreeMap(s);
        Fail(s, err);
    }
}

// ---- '8BLG' ----

bool ValidSize(int16_t channels, int32_t rows, int32_t columns, int16_t mode)
{
    return channels > 0 && rows >= 1 && rows <= kDisplaceMaxSide && columns >= 1 && columns <= kDisplaceMaxSide &&
           mode >= 0 && mode <= 9;
}

// One row into exactly mapColumns bytes, from its own count of bytes.
bool DecodeRLE(const uint8_t *src, size_t count, uint8_t *dst, int32_t columns)
{
    return packbits::DecodeRow(src, count, dst, size_t(columns)) == packbits::RowStatus::ok;
}

// The first `rowCount` rows (mapChannels planes of mapRows rows), read in
// groups of rows whose bytes stay below 65535; each row starts where the
// counts before it end.
void UncompressData(DisplaceState &s, int16_t refNum, const uint16_t *counts, int64_t rowCount)
{
    uint8_t *buffer = reinterpret_cast<uint8_t *>(NewPtr(kReadBufferSize));
    if (!buffer) return Fail(s, resultNoMemory);
    uint8_t *out = s.mapPlane0;
    for (int64_t row = 0; row < rowCount && !s.common.resultCode;) {
        int64_t end = row, bytes = 0;
        while (end < rowCount && bytes + counts[end] < 65535) bytes += counts[end++];
        if (end == row) {  // a count of 65535: no group could hold it
            Fail(s, resultCancelled);
            break;
        }
        if (GetBytes(refNum, bytes, buffer) != noErr) {
            Fail(s, resultCancelled);
            break;
        }
        size_t at = 0;
        for (; row < end; ++row) {
            if (!DecodeRLE(buffer + at, counts[row], out, s.mapColumns)) {
                Fail(s, resultCancelled);
                break;
            }
            at += counts[row];
            out += s.mapColumns;
        }
    }
    DisposePtr(reinterpret_cast<Ptr>(buffer));
}

void ReadNativeDocumentSteps(DisplaceState &s, int16_t refNum)
{
    uint8_t h[kHeaderSize];
    if (OSErr err = GetBytes(refNum, kHeaderSize, h)) return Fail(s, err);
    auto word = [&](int at) { return uint16_t(h[at] << 8 | h[at + 1]); };
    if (std::memcmp(h, "8BLG", 4) != 0 || word(4) != 1) return Fail(s, resultCancelled, kDisplaceFormatAlertID);
    if (word(22) != 8) return Fail(s, resultCancelled, kDisplaceDepthAlertID);
    const int16_t channels = int16_t(word(12));
    // Rows and columns: only the low 16 bits of each 32-bit field count.
    const int32_t rows = word(16), columns = word(20);
    const int16_t mode = int16_t(word(24));
    s.fileChannels = channels;
    s.mapChannels = channels < 2 ? channels : int16_t(2);
    s.mapRows = rows;
    s.mapColumns = columns;
    if (!ValidSize(channels, rows, columns, mode)) return Fail(s, resultCancelled, kDisplaceFormatAlertID);

    for (int section = 0; section < 3; ++section)
        if (OSErr err = SkipBytes(refNum)) return Fail(s, err);
    uint16_t compression = 0;
    if (OSErr err = GetWord(refNum, &compression)) return Fail(s, err);
    const int64_t plane = int64_t(rows) * columns;
    int64_t remaining = 0;
    if (OSErr err = Remaining(refNum, &remaining)) return Fail(s, err);

    if (compression == 0) {
        // A file too short for the planes fails as the read would.
        if (remaining < plane * s.mapChannels) return Fail(s, eofErr);
        if (!AllocateMap(s)) return;
        if (OSErr err = GetBytes(refNum, plane * s.mapChannels, s.mapPlane0)) {
            FreeMap(s);
            Fail(s, err);
        }
        return;
    }

    // Run-length: a count for every row of every channel, then the rows.
    const int64_t countRows = int64_t(rows) * channels;
    if (remaining < countRows * 2) return Fail(s, resultCancelled);
    uint16_t *counts = reinterpret_cast<uint16_t *>(NewPtrClear(Size(countRows * 2)));
    if (!counts) return Fail(s, resultNoMemory);
    const int64_t used = int64_t(rows) * s.mapChannels;
    bool ok = GetWords(refNum, countRows, counts) == noErr;
    // Before the map is allocated: the rows' bytes must be in the file, and
    // each row needs at least two bytes for every 128 of its columns.
    int64_t total = 0;
    const uint32_t least = 2 * ((uint32_t(columns) + 127) / 128);
    for (int64_t i = 0; ok && i < used; ++i) {
        total += counts[i];
        ok = counts[i] >= least;
    }
    if (ok && remaining - countRows * 2 < total) ok = false;
    if (!ok) {
        DisposePtr(reinterpret_cast<Ptr>(counts));
        return Fail(s, resultCancelled);
    }
    if (AllocateMap(s)) {
        UncompressData(s, refNum, counts, used);
        if (s.common.resultCode) FreeMap(s);
    }
    DisposePtr(reinterpret_cast<Ptr>(counts));
}

void ReadNativeDocument(DisplaceState &s, const FSSpec &fileSpec)
{
    int16_t refNum = 0;
    if (OSErr err = openFileDF(fileSpec, &refNum)) return Fail(s, err);
    ReadNativeDocumentSteps(s, refNum);
    FSClose(refNum);
}

// ---- The file dialog ----

// On its first call, in the main dialog, the hook puts the prompt (handed
// over as the dialog's data) into its place.
int16_t myDlgHook(int16_t item, DialogPtr dialog, void *data)
{
    if (item == sfHookFirstCall && OSType(GetWRefCon(dialog)) == sfMainDialogRefCon && data) {
        int16_t type = 0;
        Handle handle = nullptr;
        Rect box;
        GetDialogItem(dialog, kDisplaceFilePromptItem, &type, &handle, &box);
        if (handle) SetIText(handle, static_cast<const unsigned char *>(data));
    }
    return item;
}

bool GetFile(DisplaceState &s, FSSpec &fileSpec, OSType &type)
{
    Str255 prompt;
    GetIndString(prompt, kDisplacePromptList, 1);
    const OSType types[2] = {kDisplaceMapType, kDisplaceDocumentType};
    StandardFileReply reply{};
    CustomGetFile(nullptr, 2, types, &reply, kDisplaceFileDialogID, Point{-1, -1}, myDlgHook, nullptr, nullptr,
                  nullptr, prompt);
    FInfo info{};
    if (!reply.sfGood || FSpGetFInfo(&reply.sfFile, &info) != noErr) {
        s.common.resultCode = resultCancelled;
        return false;
    }
    fileSpec = reply.sfFile;
    type = info.fdType;
    return true;
}

}  // namespace

void FreeMap(DisplaceState &s)
{
    if (s.mapPlane0) DisposePtr(reinterpret_cast<Ptr>(s.mapPlane0));
    s.mapPlane0 = s.mapPlane1 = nullptr;
}

void ReadMapFile(DisplaceState &s, const FSSpec &fileSpec, OSType type)
{
    FreeMap(s);
    s.common.resultCode = noErr;
    if (type == kDisplaceMapType)
        ReadMapResourceFile(s, fileSpec);
    else
        ReadNativeDocument(s, fileSpec);
    if (s.common.resultCode) return;
    s.planesUsed = s.mapChannels;
    s.mapPlane1 = s.mapPlane0 + (s.mapChannels > 1 ? int64_t(s.mapRows) * s.mapColumns : 0);
    s.mapScaleV = FixDiv(s.mapRows, s.common.height);
    s.mapScaleH = FixDiv(s.mapColumns, s.common.width);
}

void GetMap(DisplaceState &s)
{
    FSSpec fileSpec{};
    OSType type = 0;
    if (!GetFile(s, fileSpec, type)) return;
    ReadMapFile(s, fileSpec, type);
}
