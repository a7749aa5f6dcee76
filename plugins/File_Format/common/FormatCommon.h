// What every file-format module shares: the globals kept through the data
// cell, byte-order readers and writers over the host's file routines,
// the module's buffers from the host's buffer suite, the revert
// information block. The about box and alerts are in FormatDialogs.h.
#pragma once

#include <cstdint>

#include "protocol/FormatBlock.h"
#include "protocol/Results.h"
#include "utils/FastFile.h"

namespace fmtcommon {

// Every module's globals begin with these two: the record of the current
// call and the result the entry writes back.
struct GlobalsHeader {
    FormatBlock *stuff;
    OSErr result;
};

// ---------------------------------------------------------------------------
// Byte helpers. A format file is either a fast stream (FastOpen) or, when
// `stream` is null, the File Manager reference number itself (FSRead,
// FSWrite). Words and double words are stored in the file's byte order.
// The result is sticky: once it is nonzero the helpers do nothing, so that
// a caller reads a group of fields and tests the result once.

enum class ByteOrder : uint8_t { bigEndian, littleEndian };

struct FormatFile {
    FastFile stream = nullptr;
    int16_t refNum = 0;
    ByteOrder order = ByteOrder::bigEndian;
};

uint8_t readBYTE(const FormatFile &f, OSErr &result);
uint16_t readWORD(const FormatFile &f, OSErr &result);
uint32_t readDWORD(const FormatFile &f, OSErr &result);
// Reads exactly `count` bytes; a short read is eofErr.
void readCount(const FormatFile &f, void *buffer, int32_t count, OSErr &result);

void writeBYTE(const FormatFile &f, uint8_t value, OSErr &result);
void writeWORD(const FormatFile &f, uint16_t value, OSErr &result);
void writeDWORD(const FormatFile &f, uint32_t value, OSErr &result);
void writeCount(const FormatFile &f, const void *buffer, int32_t count, OSErr &result);

// Positions a fast stream or the reference number's mark (from the start).
void SetFilePosition(const FormatFile &f, int64_t position, OSErr &result);
// The logical end of file of the open file in the record.
OSErr FileSize(const FormatBlock *stuff, int64_t &size);

// ---------------------------------------------------------------------------
// Buffers from the host's buffer suite (`bufferProcs`): the pixel buffer
// handed to the host in `pixels`, a file buffer for the format's own
// reading or writing, and a plane (or line) buffer when the format needs
// one. All are locked while allocated and the pixel and plane buffers are
// zeroed.

struct FormatBuffers {
    BufferID pixelID = nullptr, fileID = nullptr, planeID = nullptr;
    uint8_t *pixel = nullptr, *file = nullptr, *plane = nullptr;
    int32_t rowsPerChunk = 0;
    int32_t fileLength = 0;
    int32_t planeLength = 0;
};

constexpr int32_t kChunkBytes = 65536;
constexpr int32_t kFileBufferBytes = 65532;

// rowsPerChunk = min(65536, rowBytes x imageHeight) / rowBytes, at least
// one row; the pixel buffer holds rowsPerChunk rows of rowBytes. The file
// buffer holds min(fileBytes, 65532) bytes and is left out when that is 0;
// the plane buffer is left out when planeBytes is 0. Sizes are computed in
// 64 bits: a buffer of 2 GB or more is resultNoMemory. `pixels` is set to
// the pixel buffer. On failure whatever was allocated is released.
OSErr AllocateBuffers(FormatBlock *stuff, FormatBuffers &b, int32_t rowBytes, int64_t fileBytes, int64_t planeBytes);
// Frees whichever buffers are allocated and clears them; `pixels` becomes 0
// when it pointed at the pixel buffer.
void ReleaseBuffers(FormatBlock *stuff, FormatBuffers &b);

// One locked buffer of `size` bytes from the buffer suite (zeroed when
// asked); resultNoMemory for a size of 0 or 2 GB and more. FreeOne frees
// it and clears both.
OSErr AllocateOne(FormatBlock *stuff, int64_t size, BufferID &id, uint8_t *&ptr, bool zero);
void FreeOne(FormatBlock *stuff, BufferID &id, uint8_t *&ptr);

// Creates the revert information block of `size` bytes (the module's own
// block size), zeroed, through `newHandleProc` when `revertInfo` is 0; a
// block the host hands back that is smaller than `size` is grown and
// zeroed. `created` tells whether the block is new. resultNoMemory when
// that fails.
OSErr AllocateRevertInfo(FormatBlock *stuff, int32_t size, bool *created = nullptr);
// Size of the revert information block, 0 when there is none.
int32_t RevertInfoSize(const FormatBlock *stuff);

// ---------------------------------------------------------------------------
// The globals: a relocatable block from NewHandleClear kept in the data
// cell, locked high during each call. `Globals` must start with a
// GlobalsHeader's two fields (`stuff`, `result`) and be trivially copyable. `init` runs once, when the block
// is new; `dispatch` runs the selector.
template <typename Globals, typename Init, typename Dispatch>
void RunEntry(int16_t selector, FormatBlock *record, intptr_t *data, int16_t *result, Init init, Dispatch dispatch);

Handle NewGlobals(int32_t size, OSErr &error);
void LockGlobals(Handle h);
void UnlockGlobals(Handle h);

template <typename Globals, typename Init, typename Dispatch>
void RunEntry(int16_t selector, FormatBlock *record, intptr_t *data, int16_t *result, Init init, Dispatch dispatch)
{
    Handle h = reinterpret_cast<Handle>(*data);
    if (!h) {
        OSErr error = noErr;
        h = NewGlobals(int32_t(sizeof(Globals)), error);
        if (!h) {
            *result = error;
            return;
        }
        *data = reinterpret_cast<intptr_t>(h);
        LockGlobals(h);
        init(*reinterpret_cast<Globals *>(*h));
    } else {
        LockGlobals(h);
    }
    Globals &g = *reinterpret_cast<Globals *>(*h);
    g.stuff = record;
    g.result = noErr;
    // Unlocking happens whatever the selector does, exceptions included.
    struct Unlock {
        Handle h;
        ~Unlock() { UnlockGlobals(h); }
    } unlock{h};
    dispatch(g, selector);
    *result = g.result;
}

}  // namespace fmtcommon
