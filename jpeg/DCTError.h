// The codec's non-local exit: the error routines format their message and
// throw a DCTError, which every entry that a caller reaches (open, fill,
// flush, close) catches and turns into the error flag, the stream's failed
// state and the entry's failure value.
#pragma once

#include <cstddef>

constexpr size_t kDCTMessageSize = 256;

struct DCTError {
    explicit DCTError(const char *message);
    char text[kDCTMessageSize];
};

[[noreturn]] void DCTStmErr0(const char *message);
[[noreturn]] void DCTStmErr1(const char *format, long value);
[[noreturn]] void DCTStmErr2(const char *format, long a, long b);
