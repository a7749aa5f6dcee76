/*
 * Exposes the ASCII85 and JPEG stream filters through one table of plain functions, BNStreams.
 * Most entries pass straight through. The JPEG decode opener narrows the image size and kind into
 * a 16-bit array and sends the decoder's user marker segments to DCTDusermarker.
 */
#include "jpeg/BNStreams.h"

#include "jpeg/JPEGStreams.h"

namespace {

// The decoder's user segments go to the current read stream.
void ToCurrentReadStream(void *, const uint8_t *data, uint16_t marker, uint16_t length)
{
    DCTDusermarker(reinterpret_cast<const char *>(data), marker, length);
}

}  // namespace

Stm *COpenAscii85Encode(Stm *target) { return A85EOpen(target); }
int32_t CCloseAscii85Encode(Stm *stream) { return A85EClose(stream); }
Stm *COpenAscii85Decode(Stm *source) { return A85DOpen(source); }
int16_t CCloseAscii85Decode(Stm *stream) { return A85DClose(stream); }
Stm *COpenJPEGEncode(Stm *target, const JPEGEncParams *params) { return JPEGOpen(target, params); }
int16_t CCloseJPEGEncode(Stm *stream) { return JPEGClose(stream); }

Stm *COpenJPEGDecode(Stm *source, int16_t result[3])
{
    int32_t columns = 0, rows = 0;
    int16_t kind = 0;
    Stm *s = JPEGDOpen(source, &columns, &rows, &kind, ToCurrentReadStream, nullptr);
    // result may be null, in which case size and kind are dropped.
    if (s && result) {
        // Sides are at most 32767, so they fit the 16-bit result.
        result[0] = int16_t(columns);
        result[1] = int16_t(rows);
        result[2] = kind;
    }
    return s;
}

int16_t CCloseJPEGDecode(Stm *stream) { return JPEGDClose(stream); }

// Positional initialisation: the functions fill BNStreamsTable's fields in declaration order.
const BNStreamsTable BNStreams = {COpenAscii85Encode, CCloseAscii85Encode, COpenAscii85Decode, CCloseAscii85Decode,
                                  COpenJPEGEncode,    CCloseJPEGEncode,    COpenJPEGDecode,    CCloseJPEGDecode};
