// File Manager: open files are named by reference numbers. Data forks are
// real files; reads and writes go straight to them. Positions and sizes
// are 32-bit in the classic calls, 64-bit in the ...64 calls beside them.
#pragma once

#include <string>

#include "protocol/Types.h"

enum : int16_t {
    fsAtMark = 0,
    fsFromStart = 1,
    fsFromLEOF = 2,
    fsFromMark = 3,
};

enum : int8_t {
    fsCurPerm = 0,
    fsRdPerm = 1,
    fsWrPerm = 2,
    fsRdWrPerm = 3,
};

// A file specification: volume, parent folder id, and a name of at most 63
// Mac Roman characters. Specifications stay valid from one run to the next.
struct FSSpec {
    int16_t vRefNum;
    int32_t parID;
    Str63 name;
};

extern "C" {

OSErr FSRead(int16_t refNum, int32_t *count, void *buffer);
OSErr FSWrite(int16_t refNum, int32_t *count, const void *buffer);
OSErr SetFPos(int16_t refNum, int16_t posMode, int32_t posOffset);
OSErr GetFPos(int16_t refNum, int32_t *filePos);
OSErr GetEOF(int16_t refNum, int32_t *logEOF);
OSErr SetEOF(int16_t refNum, int32_t logEOF);
OSErr FSClose(int16_t refNum);

OSErr FSRead64(int16_t refNum, int64_t position, int64_t *count, void *buffer);
OSErr FSWrite64(int16_t refNum, int64_t position, int64_t *count, const void *buffer);
OSErr GetEOF64(int16_t refNum, int64_t *logEOF);
OSErr SetEOF64(int16_t refNum, int64_t logEOF);
OSErr GetFPos64(int16_t refNum, int64_t *filePos);
OSErr SetFPos64(int16_t refNum, int16_t posMode, int64_t posOffset);

}  // extern "C"

namespace ridedu::files {

// Opens a data fork by native path with a permission (fsRdPerm ...;
// fsCurPerm: read-write when allowed, else read-only). A file the user
// may not write (no owner write bit, whoever runs) is locked: opening it
// for writing gives permErr.
OSErr OpenDataFork(const std::string &path, int8_t permission, int16_t *refNum);
// Creates (or truncates) a file and opens it read-write.
OSErr CreateDataFork(const std::string &path, int16_t *refNum);
// The native path of an open file, or empty.
std::string PathOfRefNum(int16_t refNum);
// Files still open (tests check that modules close what they open).
int OpenFileCount();
// The File Manager code for an errno value.
OSErr ErrnoToOSErr(int err);

}  // namespace ridedu::files
