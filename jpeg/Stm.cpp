/*
 * Out-of-line byte routines for the codec stream: single-byte get and put, block read and write,
 * and one-byte push-back. Block read and write copy through the buffer window (`next`, `count`)
 * and call the owner's fill or flush procedure one byte at a time when the window is empty or
 * full.
 */
#include "jpeg/Stm.h"

#include <algorithm>
#include <cstring>

int16_t os_fgetc(Stm *stream) { return StmGetc(stream); }

int16_t os_fputc(int16_t byte, Stm *stream) { return StmPutc(byte, stream); }

namespace {

// Items not wholly moved when `remaining` of the request's bytes are left.
size_t WholeItems(size_t items, size_t size, size_t remaining)
{
    // A partly moved item counts as not moved: size 4, items 3, remaining 5 gives 3 - (5+3)/4 = 1
    // whole item.
    return items - (remaining + size - 1) / size;
}

}  // namespace

size_t StmFRead(void *buffer, size_t size, size_t items, Stm *stream)
{
    if (size == 0 || items == 0) return items;
    // Guards the size * items product against overflow.
    if (items > SIZE_MAX / size) return 0;
    uint8_t *out = static_cast<uint8_t *>(buffer);
    size_t remaining = size * items;
    while (remaining > 0) {
        if (stream->count > 0) {
            size_t n = std::min(remaining, size_t(stream->count));
            std::memcpy(out, stream->next, n);
            stream->next += n;
            stream->count = int16_t(stream->count - int16_t(n));
            out += n;
            remaining -= n;
        } else {
            // Clears a count the inline byte routines may have left at -1, so the fill procedure
            // starts from an empty window.
            stream->count = 0;
            // A negative result means the end or a failure, and the loop stops with bytes still
            // remaining.
            int16_t c = stream->fillProc(stream);
            if (c < 0) break;
            *out++ = uint8_t(c);
            --remaining;
        }
    }
    return WholeItems(items, size, remaining);
}

size_t StmFWrite(const void *buffer, size_t size, size_t items, Stm *stream)
{
    if (size == 0 || items == 0) return items;
    if (items > SIZE_MAX / size) return 0;
    const uint8_t *in = static_cast<const uint8_t *>(buffer);
    size_t remaining = size * items;
    while (remaining > 0) {
        // A direct writer that takes 0 bytes lets the buffered path go on.
        if (stream->writeProc) {
            size_t took = stream->writeProc(in, remaining, stream);
            in += took;
            remaining -= took;
            if (remaining == 0) break;
        }
        if (stream->count > 0) {
            size_t n = std::min(remaining, size_t(stream->count));
            std::memcpy(stream->next, in, n);
            stream->next += n;
            stream->count = int16_t(stream->count - int16_t(n));
            in += n;
            remaining -= n;
        } else {
            stream->count = 0;
            if (stream->flushProc(*in, stream) < 0) break;
            ++in;
            --remaining;
        }
    }
    return WholeItems(items, size, remaining);
}

int16_t StmUnGetc(int16_t byte, Stm *stream)
{
    // The end-of-stream value -1 is never pushed back.
    if (byte == -1) return -1;
    if (!stream->base || stream->size <= 0 || stream->next < stream->base) return -1;
    if (stream->next == stream->base) {
        if (stream->count != 0) return -1;
        ++stream->next;  // an empty buffer: the byte goes into the first slot
    }
    --stream->next;
    ++stream->count;
    *stream->next = uint8_t(byte);
    // Clears the end flag, since a byte can be read again.
    stream->eof = 0;
    return int16_t(byte & 255);
}
