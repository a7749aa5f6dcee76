// The codec byte stream: a buffer with a count and a cursor, and two
// procedures supplied by the stream's owner, one that refills an empty
// buffer and one that empties a full one. Every filter of the library reads
// its input from, and writes its output to, such a stream; filters are
// stacked by making one filter's stream the target (or source) of the next.
//
// The stream owns nothing: the buffer, the owner and the procedures belong
// to whoever opened it, and closing it is that owner's business.
#pragma once

#include <cstddef>
#include <cstdint>

#include "jpeg/Export.h"

struct Stm;

// Called when a write finds no room: empties the buffer, stores `byte` and
// returns it, or returns -1 on failure. A `byte` of -1 asks the owner to
// write out everything and mark the end.
using StmFlushProc = int16_t (*)(int16_t byte, Stm *stream);
// Called when a read finds the buffer empty: refills it, returns the first
// new byte and leaves `count` and `next` describing the rest, or returns -1
// at the end or on failure.
using StmFillProc = int16_t (*)(Stm *stream);
// Optional: asked by StmFWrite, before it copies into the buffer, to take
// what it can of `data` straight from the caller's memory; returns how many
// bytes it took (0: the buffer way goes on).
using StmWriteProc = size_t (*)(const uint8_t *data, size_t n, Stm *stream);

struct LG_JPEG_API Stm {
    uint8_t eof = 0;    // nonzero once the end has been reached
    uint8_t error = 0;  // nonzero after a failure
    int16_t count = 0;  // bytes left to read, or room left to write; may dip to -1 inside the byte routines
    uint8_t *next = nullptr;
    uint8_t *base = nullptr;
    void *owner = nullptr;
    int16_t size = 0;   // buffer capacity
    StmFlushProc flushProc = nullptr;
    StmFillProc fillProc = nullptr;
    StmWriteProc writeProc = nullptr;
};

// The largest window a stream's buffer may describe (count and size are 16-bit).
constexpr int32_t kStmMaxWindow = 32767;

LG_JPEG_API int16_t os_fgetc(Stm *stream);
LG_JPEG_API int16_t os_fputc(int16_t byte, Stm *stream);
LG_JPEG_API size_t StmFRead(void *buffer, size_t size, size_t items, Stm *stream);
LG_JPEG_API size_t StmFWrite(const void *buffer, size_t size, size_t items, Stm *stream);
LG_JPEG_API int16_t StmUnGetc(int16_t byte, Stm *stream);

// The same as os_fgetc and os_fputc, inlined for the codec's own loops.
inline int16_t StmGetc(Stm *s)
{
    if (--s->count >= 0) return *s->next++;
    return s->fillProc(s);
}

inline int16_t StmPutc(int16_t byte, Stm *s)
{
    if (--s->count >= 0) return *s->next++ = uint8_t(byte);
    return s->flushProc(int16_t(byte & 255), s);
}
