// The table of filter constructors through which the stream layer opens
// and closes the library's filters, and the constructors themselves.
#pragma once

#include <cstdint>

#include "jpeg/Ascii85.h"
#include "jpeg/Export.h"
#include "jpeg/JPEGCodec.h"

LG_JPEG_API Stm *COpenAscii85Encode(Stm *target);
LG_JPEG_API int32_t CCloseAscii85Encode(Stm *stream);
LG_JPEG_API Stm *COpenAscii85Decode(Stm *source);
LG_JPEG_API int16_t CCloseAscii85Decode(Stm *stream);
LG_JPEG_API Stm *COpenJPEGEncode(Stm *target, const JPEGEncParams *params);
LG_JPEG_API int16_t CCloseJPEGEncode(Stm *stream);
// Fills result with columns, rows and kind (kJPEGKindThree, ...).
LG_JPEG_API Stm *COpenJPEGDecode(Stm *source, int16_t result[3]);
LG_JPEG_API int16_t CCloseJPEGDecode(Stm *stream);

struct LG_JPEG_API BNStreamsTable {
    Stm *(*COpenAscii85Encode)(Stm *target);
    int32_t (*CCloseAscii85Encode)(Stm *stream);
    Stm *(*COpenAscii85Decode)(Stm *source);
    int16_t (*CCloseAscii85Decode)(Stm *stream);
    Stm *(*COpenJPEGEncode)(Stm *target, const JPEGEncParams *params);
    int16_t (*CCloseJPEGEncode)(Stm *stream);
    Stm *(*COpenJPEGDecode)(Stm *source, int16_t result[3]);
    int16_t (*CCloseJPEGDecode)(Stm *stream);
};

LG_JPEG_API extern const BNStreamsTable BNStreams;
