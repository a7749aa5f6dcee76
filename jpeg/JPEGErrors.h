// The library's error flag and last message. Every codec entry that fails
// (an open returning none, a fill or flush returning -1, a close reporting
// failure) records its message here and raises the flag; the flag stays up
// until the caller clears it.
#pragma once

#include "jpeg/Export.h"

// The flag itself (what JPEGErrorFlag answers), per thread.
LG_JPEG_API extern thread_local int gJPEGError;

// Records `text` as the library's last message and raises the error flag.
LG_JPEG_API void JPEGErrorMessage(const char *text);
// Nonzero once a codec call has failed since the flag was last cleared.
LG_JPEG_API int JPEGErrorFlag();
LG_JPEG_API void JPEGClearError();
// The text of the last failure ("" when none was recorded).
LG_JPEG_API const char *JPEGLastErrorMessage();
