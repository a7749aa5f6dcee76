/*
 * Gives the file-format modules byte-order reads and writes over either a fast stream or a File
 * Manager reference number, locked buffers from the host's buffer procedures, the revert
 * information block and the globals handle. The readers and writers share one result by reference.
 * Each returns at once while that result holds an error, so the first failure in a group of fields
 * is the one the caller sees. AllocateBuffers builds each buffer through AllocateOne, and
 * ReleaseBuffers undoes them through FreeOne.
 */
#include "FormatCommon.h"

#include <cstring>

#include "ridedu/files/Files.h"
#include "ridedu/memory/Memory.h"

namespace fmtcommon {

namespace {

// A negative count gives paramErr and nothing is read. A read that returns noErr but fewer bytes
// than asked becomes eofErr, so a partly read field never passes as success.
void ReadRaw(const FormatFile &f, void *buffer, int32_t count, OSErr &result)
{
    if (result != noErr) return;
    if (count < 0) {
        result = paramErr;
        return;
    }
    int32_t n = count;
    OSErr err = f.stream ? FastRead(f.stream, &n, buffer) : FSRead(f.refNum, &n, buffer);
    if (err == noErr && n != count) err = eofErr;
    if (err != noErr) result = err;
}

// Works as ReadRaw does, except that a short write without an error becomes ioErr.
void WriteRaw(const FormatFile &f, const void *buffer, int32_t count, OSErr &result)
{
    if (result != noErr) return;
    if (count < 0) {
        result = paramErr;
        return;
    }
    int32_t n = count;
    OSErr err = f.stream ? FastWrite(f.stream, &n, buffer) : FSWrite(f.refNum, &n, buffer);
    if (err == noErr && n != count) err = ioErr;
    if (err != noErr) result = err;
}

// Big-endian takes b[0] as the most significant byte, and little-endian starts from b[n-1]. So the
// bytes 12 34 give 0x1234 in big-endian order and 0x3412 in little-endian order.
uint32_t Assemble(const uint8_t *b, int n, ByteOrder order)
{
    uint32_t v = 0;
    if (order == ByteOrder::bigEndian) {
        for (int i = 0; i < n; ++i) v = (v << 8) | b[i];
    } else {
        for (int i = n; i-- > 0;) v = (v << 8) | b[i];
    }
    return v;
}

void Split(uint32_t v, uint8_t *b, int n, ByteOrder order)
{
    // Byte i holds bits 8i to 8i+7, and big-endian puts it at n-1-i. So 0x1234 is stored as 12 34
    // in big-endian order and 34 12 in little-endian order.
    for (int i = 0; i < n; ++i) {
        int at = order == ByteOrder::bigEndian ? n - 1 - i : i;
        b[at] = uint8_t(v >> (8 * i));
    }
}

} // namespace

void FreeOne(FormatBlock *stuff, BufferID &id, uint8_t *&ptr)
{
    // The ID and pointer are cleared even when there is no free procedure, so a repeated call
    // frees nothing.
    if (id && stuff && stuff->bufferProcs && stuff->bufferProcs->freeProc) stuff->bufferProcs->freeProc(id);
    id = nullptr;
    ptr = nullptr;
}

OSErr AllocateOne(FormatBlock *stuff, int64_t size, BufferID &id, uint8_t *&ptr, bool zero)
{
    // The size is refused here, before the int32_t cast below could truncate it.
    if (size <= 0 || size > 0x7FFFFFFF) return resultNoMemory;
    BufferProcs *procs = stuff->bufferProcs;
    if (!procs || !procs->allocateProc || !procs->lockProc || !procs->freeProc) return resultNoMemory;
    if (OSErr err = procs->allocateProc(int32_t(size), &id)) {
        id = nullptr;
        return err == noErr ? resultNoMemory : err;
    }
    ptr = reinterpret_cast<uint8_t *>(procs->lockProc(id, 1));
    // A buffer that cannot be locked is freed at once, which leaves id and ptr cleared.
    if (!ptr) {
        procs->freeProc(id);
        id = nullptr;
        return resultNoMemory;
    }
    if (zero) std::memset(ptr, 0, size_t(size));
    return noErr;
}

uint8_t readBYTE(const FormatFile &f, OSErr &result)
{
    uint8_t b = 0;
    ReadRaw(f, &b, 1, result);
    return result == noErr ? b : 0;
}

uint16_t readWORD(const FormatFile &f, OSErr &result)
{
    uint8_t b[2] = {0, 0};
    ReadRaw(f, b, 2, result);
    return result == noErr ? uint16_t(Assemble(b, 2, f.order)) : 0;
}

uint32_t readDWORD(const FormatFile &f, OSErr &result)
{
    uint8_t b[4] = {0, 0, 0, 0};
    ReadRaw(f, b, 4, result);
    return result == noErr ? Assemble(b, 4, f.order) : 0;
}

void readCount(const FormatFile &f, void *buffer, int32_t count, OSErr &result) { ReadRaw(f, buffer, count, result); }

void writeBYTE(const FormatFile &f, uint8_t value, OSErr &result) { WriteRaw(f, &value, 1, result); }

void writeWORD(const FormatFile &f, uint16_t value, OSErr &result)
{
    uint8_t b[2];
    Split(value, b, 2, f.order);
    WriteRaw(f, b, 2, result);
}

void writeDWORD(const FormatFile &f, uint32_t value, OSErr &result)
{
    uint8_t b[4];
    Split(value, b, 4, f.order);
    WriteRaw(f, b, 4, result);
}

void writeCount(const FormatFile &f, const void *buffer, int32_t count, OSErr &result)
{
    WriteRaw(f, buffer, count, result);
}

void SetFilePosition(const FormatFile &f, int64_t position, OSErr &result)
{
    if (result != noErr) return;
    // Only offsets that fit the int32_t the File Manager takes are passed on.
    if (position < 0 || position > 0x7FFFFFFF) {
        result = posErr;
        return;
    }
    OSErr err = f.stream ? FastSetPosition(f.stream, fsFromStart, int32_t(position))
                         : SetFPos(f.refNum, fsFromStart, int32_t(position));
    if (err != noErr) result = err;
}

OSErr FileSize(const FormatBlock *stuff, int64_t &size)
{
    int32_t eof = 0;
    OSErr err = GetEOF(FormatFileRefNum(stuff), &eof);
    size = err == noErr ? eof : 0;
    return err;
}

OSErr AllocateBuffers(FormatBlock *stuff, FormatBuffers &b, int32_t rowBytes, int64_t fileBytes, int64_t planeBytes)
{
    ReleaseBuffers(stuff, b);
    if (rowBytes <= 0) return resultNoMemory;
    // A record without a positive height counts as one row. With rowBytes 1000 and 100 rows, the
    // chunk is capped at 65536 bytes and holds 65 rows. With rowBytes 100000, the quotient 0 is
    // raised to one row.
    const int64_t height = stuff->imageHeight > 0 ? stuff->imageHeight : 1;
    int64_t chunk = int64_t(rowBytes) * height;
    if (chunk > kChunkBytes) chunk = kChunkBytes;
    int64_t rows = chunk / rowBytes;
    if (rows < 1) rows = 1;
    b.rowsPerChunk = int32_t(rows);
    OSErr err = AllocateOne(stuff, rows * rowBytes, b.pixelID, b.pixel, true);
    if (err == noErr && fileBytes > 0) {
        b.fileLength = int32_t(fileBytes < kFileBufferBytes ? fileBytes : kFileBufferBytes);
        err = AllocateOne(stuff, b.fileLength, b.fileID, b.file, false);
    }
    if (err == noErr && planeBytes > 0) {
        b.planeLength = planeBytes > 0x7FFFFFFF ? 0 : int32_t(planeBytes);
        err = AllocateOne(stuff, planeBytes, b.planeID, b.plane, true);
    }
    // A failure in any of the allocations frees the ones already made, leaving b empty.
    if (err != noErr) {
        ReleaseBuffers(stuff, b);
        return err;
    }
    stuff->pixels = b.pixel;
    return noErr;
}

void ReleaseBuffers(FormatBlock *stuff, FormatBuffers &b)
{
    if (stuff && b.pixel && stuff->pixels == b.pixel) stuff->pixels = nullptr;
    FreeOne(stuff, b.pixelID, b.pixel);
    FreeOne(stuff, b.fileID, b.file);
    FreeOne(stuff, b.planeID, b.plane);
    b.rowsPerChunk = 0;
    b.fileLength = 0;
    b.planeLength = 0;
}

OSErr AllocateRevertInfo(FormatBlock *stuff, int32_t size, bool *created)
{
    if (created) *created = false;
    if (size <= 0) return resultNoMemory;
    // A block at least size bytes long is kept with its contents. A smaller one is resized and
    // then zeroed as a whole.
    if (stuff->revertInfo) {
        // A block handed back by the host that is too small to be this
        // module's (kept by another version, or damaged) starts afresh.
        if (RevertInfoSize(stuff) >= size) return noErr;
        SetHandleSize(stuff->revertInfo, size);
        if (MemError() != noErr || RevertInfoSize(stuff) < size) return resultNoMemory;
        std::memset(*stuff->revertInfo, 0, size_t(size));
        if (created) *created = true;
        return noErr;
    }
    if (!stuff->newHandleProc) return resultNoMemory;
    Handle h = stuff->newHandleProc(size);
    if (!h || !*h) return resultNoMemory;
    std::memset(*h, 0, size_t(size));
    stuff->revertInfo = h;
    if (created) *created = true;
    return noErr;
}

int32_t RevertInfoSize(const FormatBlock *stuff)
{
    if (!stuff->revertInfo || !*stuff->revertInfo) return 0;
    Size n = GetHandleSize(stuff->revertInfo);
    return n > 0 ? n : 0;
}

Handle NewGlobals(int32_t size, OSErr &error)
{
    // error is set only on failure, to MemError or to resultNoMemory when MemError reports none.
    Handle h = NewHandleClear(size);
    if (!h) {
        error = MemError();
        if (error == noErr) error = resultNoMemory;
    }
    return h;
}

void LockGlobals(Handle h) { HLockHi(h); }
void UnlockGlobals(Handle h) { HUnlock(h); }

}  // namespace fmtcommon
