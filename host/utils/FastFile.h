// Buffered streams over an open file's reference number, for the format
// modules' many small reads and writes. FastOpen returns 0 when it fails.
#pragma once

#include "protocol/Types.h"

typedef struct FastFileRecord *FastFile;

enum : int16_t { kFastRead = 0, kFastWrite = 1 };

extern "C" {

FastFile FastOpen(int16_t refNum, int16_t mode);
// Reads *count bytes; a short read stores the bytes read in *count and
// gives eofErr.
OSErr FastRead(FastFile file, int32_t *count, void *buffer);
OSErr FastWrite(FastFile file, int32_t *count, const void *buffer);
// mode as SetFPos: fsFromStart 1, fsFromLEOF 2, fsFromMark 3.
OSErr FastSetPosition(FastFile file, int16_t mode, int32_t offset);
OSErr FastGetPosition(FastFile file, int32_t *position);
// Flushes what is written and frees the stream; the file stays open.
OSErr FastClose(FastFile file);

}  // extern "C"
