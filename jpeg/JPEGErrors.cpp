#include "jpeg/JPEGErrors.h"

#include <cstdio>

#include "jpeg/DCTError.h"

// The flag and message belong to the thread that made the failing call, so
// that documents coded on different threads do not see each other's errors.
thread_local int gJPEGError = 0;

namespace {

thread_local char gJPEGMessage[kDCTMessageSize] = "";

}  // namespace

void JPEGErrorMessage(const char *text)
{
    std::snprintf(gJPEGMessage, sizeof gJPEGMessage, "%s", text ? text : "");
    gJPEGError = 1;
}

int JPEGErrorFlag() { return gJPEGError; }

void JPEGClearError()
{
    gJPEGError = 0;
    gJPEGMessage[0] = 0;
}

const char *JPEGLastErrorMessage() { return gJPEGMessage; }

[[noreturn]] void DCTStmErr0(const char *message) { throw DCTError(message); }

[[noreturn]] void DCTStmErr1(const char *format, long value)
{
    char text[kDCTMessageSize];
    std::snprintf(text, sizeof text, format, value);
    throw DCTError(text);
}

[[noreturn]] void DCTStmErr2(const char *format, long a, long b)
{
    char text[kDCTMessageSize];
    std::snprintf(text, sizeof text, format, a, b);
    throw DCTError(text);
}

DCTError::DCTError(const char *message) { std::snprintf(text, sizeof text, "%s", message); }
