/*
 * Backs the buffer and handle service tables with host memory. Each buffer's size is reserved
 * against the memory budget before its heap block is taken. Every live buffer is kept in one
 * process-wide set, so lock, unlock and free ignore ids they do not know, and the live count can
 * be read. Strip allocation sizes a buffer from the largest free block. Handle calls go straight
 * to the memory manager.
 */
#include "harness/HostSuites.h"

#include <cstdlib>
#include <cstring>
#include <set>

#include "protocol/Results.h"
#include "ridedu/memory/Memory.h"
#include "ridedu/memory/MemoryControl.h"

struct HostBuffer {
    uint8_t *data;
    int32_t size;
    // Raised by each LockBuffer and lowered by UnlockBuffer, never below zero; FreeBuffer does not
    // consult it.
    int lockCount;
};

namespace lghost {

namespace {

std::set<HostBuffer *> &Live()
{
    static std::set<HostBuffer *> live;
    return live;
}

// A null or already freed id is unknown, so freeing twice or locking a freed buffer does nothing.
bool Known(BufferID id) { return id && Live().count(id) != 0; }

OSErr AllocateBuffer(int32_t size, BufferID *bufferID)
{
    if (!bufferID) return paramErr;
    *bufferID = nullptr;
    if (size < 0) return paramErr;
    // Every failure after this reservation releases the same size, which keeps the budget
    // balanced.
    if (!ridedu::memory::ReserveBytes(size)) return resultNoMemory;
    // A zero size still mallocs one byte, so a zero-length buffer succeeds with non-null data.
    auto *b = new (std::nothrow) HostBuffer{static_cast<uint8_t *>(std::malloc(size_t(size) ? size_t(size) : 1)),
                                            size, 0};
    if (!b || !b->data) {
        if (b) delete b;
        ridedu::memory::ReleaseBytes(size);
        return resultNoMemory;
    }
    Live().insert(b);
    *bufferID = b;
    return noErr;
}

Ptr LockBuffer(BufferID id, Boolean)
{
    if (!Known(id)) return nullptr;
    id->lockCount++;
    return reinterpret_cast<Ptr>(id->data);
}

void UnlockBuffer(BufferID id)
{
    if (Known(id) && id->lockCount > 0) id->lockCount--;
}

void FreeBuffer(BufferID id)
{
    if (!Known(id)) return;
    Live().erase(id);
    ridedu::memory::ReleaseBytes(id->size);
    std::free(id->data);
    delete id;
}

int32_t BufferSpace() { return MaxBlock(); }

OSErr AllocateStripBuffer(int32_t rowBytes, int16_t minRows, int16_t maxRows, int16_t rowStep, int16_t *rowsGot,
                          BufferID *bufferID)
{
    if (!rowsGot || !bufferID || rowBytes <= 0 || maxRows <= 0) return paramErr;
    *rowsGot = 0;
    *bufferID = nullptr;
    if (minRows < 1) minRows = 1;
    if (rowStep < 1) rowStep = 1;
    // Example: MaxBlock 10000 and rowBytes 300 give fit 33; with maxRows 64 and rowStep 8, rows
    // becomes 32 and the buffer is 9600 bytes.
    int64_t fit = int64_t(MaxBlock()) / rowBytes;
    int64_t rows = fit < maxRows ? fit : maxRows;
    // Rows no larger than rowStep are kept as they are, not rounded down to zero.
    if (rows > rowStep) rows -= rows % rowStep;
    if (rows < minRows) return resultNoMemory;
    OSErr err = AllocateBuffer(int32_t(rows * rowBytes), bufferID);
    if (err == noErr) *rowsGot = int16_t(rows);
    return err;
}

int32_t HandleSize(Handle h) { return GetHandleSize(h); }
OSErr SetSize(Handle h, int32_t size)
{
    SetHandleSize(h, size);
    return MemError();
}
Ptr LockHandle(Handle h, Boolean)
{
    HLock(h);
    return MemError() == noErr ? *h : nullptr;
}

} // namespace

BufferProcs *HostBufferSuite()
{
    static BufferProcs procs = {kCurrentBufferProcsVersion, 6,        AllocateBuffer, LockBuffer, UnlockBuffer,
                                FreeBuffer,                 BufferSpace, AllocateStripBuffer};
    return &procs;
}

HandleProcs *HostHandleSuite()
{
    static HandleProcs procs = {kCurrentHandleProcsVersion, 6, NewHandle, DisposeHandle, HandleSize, SetSize,
                                LockHandle, HUnlock};
    return &procs;
}

int LiveHostBuffers() { return int(Live().size()); }

}  // namespace lghost
