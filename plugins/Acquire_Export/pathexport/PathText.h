// pathexport's text: Fixed numbers as decimal text, a buffered text output
// and one path's records as drawing operators. No host services: the
// export, the tests and the benchmark all use it as it is.
#pragma once

#include <cstddef>
#include <cstdint>

#include "protocol/Types.h"

namespace pathx {

constexpr int kRecordBytes = 26;

// Path record selectors.
enum : int16_t {
    kClosedLength = 0,
    kClosedLinked = 1,
    kClosedUnlinked = 2,
    kOpenLength = 3,
    kOpenLinked = 4,
    kOpenUnlinked = 5,
};

// v (16.16) as decimal text with at most `decimals` (0 to 16) places: the
// exact value's integer part, then the places truncated, trailing zeros and
// a trailing '.' dropped, '-' in front of a negative value (so a small
// negative value gives "-0"). Writes no terminator; returns the length (at
// most 24).
int ConvertFixed(Fixed v, int decimals, char *out);

// Text collected in a buffer and handed to a sink when the buffer is full
// and at Flush. The first error of the sink sticks and ends the writing.
class TextOut {
public:
    typedef OSErr (*Sink)(const char *data, int32_t length, void *refCon);
    TextOut(Sink sink, void *refCon) : sink_(sink), refCon_(refCon) {}
    TextOut(const TextOut &) = delete;
    TextOut &operator=(const TextOut &) = delete;

    void Put(const char *text, size_t length);
    void Put(char c)
    {
        if (used_ == sizeof buffer_) Drain();
        buffer_[used_++] = c;
    }
    // Length-prefixed text.
    void PutP(ConstStr255Param text) { Put(reinterpret_cast<const char *>(text + 1), text[0]); }
    void PutNumber(Fixed v, int decimals);
    OSErr Flush();
    OSErr Error() const { return error_; }

private:
    void Drain();
    Sink sink_;
    void *refCon_;
    OSErr error_ = noErr;
    size_t used_ = 0;
    char buffer_[8192];
};

// Why WritePath stopped.
enum class PathResult {
    ok,
    outOfRange,  // a point maps to 32768 points or more from the origin
    malformed,   // records that do not make subpaths
};

// Writes the subpaths of `size` bytes of records as drawing operators: a
// point (h, v), fractions of the width and height in 8.24 from the top
// left, goes to x = h W, y = (1 - v) H (W and H in points, 16.16).
// Lines already written stay when it stops.
PathResult WritePath(const uint8_t *records, size_t size, Fixed width, Fixed height, TextOut &out);

}  // namespace pathx
