/*
 * Buffers reads and writes of an open file in one 64 KB block, so the format modules' many small
 * transfers become few file calls. FastOpen takes the file's current mark as the stream's start
 * and tracks the file position of the buffer's first byte itself. Every read and write passes that
 * position to the file call explicitly. A reader refills the buffer when it runs dry, and a writer
 * flushes it when it is full, on a position change and at close. The stream's position is the
 * buffer start plus the read cursor or the count of bytes waiting. FastClose must be called once
 * to flush the last bytes and free the record.
 */
#include "utils/FastFile.h"

#include <cstring>
#include <new>

#include "protocol/Results.h"
#include "ridedu/files/Files.h"

// A writer uses only fill, never cursor: bytes are appended at fill.
struct FastFileRecord {
    static constexpr int32_t kBufferSize = 65536;
    int16_t refNum;
    int16_t mode;
    int64_t bufferStart;  // file position of buffer[0]
    int32_t fill;         // valid bytes (reading) or bytes waiting (writing)
    int32_t cursor;       // next byte within the buffer
    OSErr sticky;         // first write error, reported again at close
    uint8_t buffer[kBufferSize];
};

namespace {

// Does nothing for a reader or an empty buffer. The buffer start moves on by the bytes actually
// written even when the write fails, so the stream's position stays true. Only the first error is
// kept for FastClose.
OSErr Flush(FastFileRecord *f)
{
    if (f->mode != kFastWrite || f->fill == 0) return noErr;
    int64_t n = f->fill;
    OSErr err = FSWrite64(f->refNum, f->bufferStart, &n, f->buffer);
    f->bufferStart += n;
    f->fill = f->cursor = 0;
    if (err && !f->sticky) f->sticky = err;
    return err;
}

} // namespace

extern "C" {

FastFile FastOpen(int16_t refNum, int16_t mode)
{
    if (mode != kFastRead && mode != kFastWrite) return nullptr;
    int64_t pos = 0;
    if (GetFPos64(refNum, &pos) != noErr) return nullptr;
    auto *f = new (std::nothrow) FastFileRecord;
    if (!f) return nullptr;
    f->refNum = refNum;
    f->mode = mode;
    f->bufferStart = pos;
    f->fill = f->cursor = 0;
    f->sticky = noErr;
    return f;
}

OSErr FastRead(FastFile f, int32_t *count, void *buffer)
{
    // A negative count is rejected before anything is read.
    if (!f || !count || *count < 0 || f->mode != kFastRead) return paramErr;
    uint8_t *out = static_cast<uint8_t *>(buffer);
    int32_t want = *count, got = 0;
    while (got < want) {
        // The buffer is used up: its start moves past the consumed bytes before anything new is
        // read.
        if (f->cursor == f->fill) {
            f->bufferStart += f->fill;
            f->fill = f->cursor = 0;
            int32_t remaining = want - got;
            // Example: 100000 bytes wanted with nothing buffered gives one direct 100000-byte
            // read. The buffer stays empty, with its start just after the data.
            if (remaining >= FastFileRecord::kBufferSize) {
                // Large reads go straight to the caller's buffer.
                int64_t n = remaining;
                OSErr err = FSRead64(f->refNum, f->bufferStart, &n, out + got);
                f->bufferStart += n;
                got += int32_t(n);
                if (err) {
                    *count = got;
                    return err;
                }
                continue;
            }
            int64_t n = FastFileRecord::kBufferSize;
            OSErr err = FSRead64(f->refNum, f->bufferStart, &n, f->buffer);
            f->fill = int32_t(n);
            // Only an empty read ends the call. A short read fills the buffer, and its error shows
            // up when the next refill reads nothing.
            if (n == 0) {
                *count = got;
                return err == noErr ? OSErr(eofErr) : err;
            }
        }
        int32_t take = f->fill - f->cursor;
        if (take > want - got) take = want - got;
        std::memcpy(out + got, f->buffer + f->cursor, size_t(take));
        f->cursor += take;
        got += take;
    }
    *count = got;
    return noErr;
}

OSErr FastWrite(FastFile f, int32_t *count, const void *buffer)
{
    if (!f || !count || *count < 0 || f->mode != kFastWrite) return paramErr;
    const uint8_t *in = static_cast<const uint8_t *>(buffer);
    int32_t want = *count, put = 0;
    while (put < want) {
        // Bytes are only copied, and the file is written once the buffer is exactly full.
        int32_t room = FastFileRecord::kBufferSize - f->fill;
        int32_t take = want - put < room ? want - put : room;
        std::memcpy(f->buffer + f->fill, in + put, size_t(take));
        f->fill += take;
        put += take;
        if (f->fill == FastFileRecord::kBufferSize) {
            if (OSErr err = Flush(f)) {
                *count = put;
                return err;
            }
        }
    }
    *count = put;
    return noErr;
}

OSErr FastSetPosition(FastFile f, int16_t mode, int32_t offset)
{
    if (!f) return paramErr;
    // After the flush, a writer's buffer start is its logical position, so current below is
    // correct for both modes.
    if (OSErr err = Flush(f)) return err;
    int64_t current = f->bufferStart + f->cursor;
    int64_t eof = 0;
    if (OSErr err = GetEOF64(f->refNum, &eof)) return err;
    int64_t pos;
    switch (mode) {
    case fsFromStart: pos = offset; break;
    case fsFromLEOF: pos = eof + offset; break;
    case fsFromMark:
    case fsAtMark: pos = current + (mode == fsFromMark ? offset : 0); break;
    default: return paramErr;
    }
    if (pos < 0) return posErr;
    OSErr result = noErr;
    // A reader past the end stops at the end and reports eofErr, though the move still happens. A
    // writer may be placed beyond the end.
    if (pos > eof && f->mode == kFastRead) {
        pos = eof;
        result = eofErr;
    }
    // A buffered reader keeps its buffer when the new position lies in it.
    if (f->mode == kFastRead && pos >= f->bufferStart && pos <= f->bufferStart + f->fill) {
        f->cursor = int32_t(pos - f->bufferStart);
    } else {
        f->bufferStart = pos;
        f->fill = f->cursor = 0;
    }
    return result;
}

OSErr FastGetPosition(FastFile f, int32_t *position)
{
    if (!f || !position) return paramErr;
    // A writer's position includes the bytes still waiting in the buffer. Positions past the
    // 32-bit range give posErr.
    int64_t pos = f->bufferStart + (f->mode == kFastWrite ? f->fill : f->cursor);
    if (pos > 0x7FFFFFFF) return posErr;
    *position = int32_t(pos);
    return noErr;
}

OSErr FastClose(FastFile f)
{
    if (!f) return paramErr;
    // The record is freed whatever happens. The result is the final flush's error, or else the
    // first error of an earlier flush.
    OSErr err = Flush(f);
    if (!err && f->mode == kFastWrite) {
        // Leave the file's mark after what was written.
        SetFPos64(f->refNum, fsFromStart, f->bufferStart);
    }
    OSErr sticky = f->sticky;
    delete f;
    return err ? err : sticky;
}

}  // extern "C"
