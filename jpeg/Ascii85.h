// The ASCII base-85 encode and decode filters ("~>"-terminated, as in
// PostScript), each a stream stacked on another stream.
//
// Encoding: bytes written into the encoder's stream go out to the target
// as groups of five digits ('!' .. 'u'), 'z' for four zero bytes, with a
// line feed before any group that would start on a line already holding 64
// or more characters. A85EClose writes the final partial group and "~>".
//
// Decoding: bytes read from the decoder's stream are the data decoded from
// the source's text; whitespace is skipped. Decoding stops at "~>", or with
// the stream's error flag set on anything malformed: 'z' inside a group,
// '~' not followed by '>', a character outside the alphabet, a group worth
// more than 2^32 - 1, a lone final digit, or the end of the source before
// "~>".
#pragma once

#include <cstdint>

#include "jpeg/Export.h"
#include "jpeg/Stm.h"

LG_JPEG_API Stm *A85EOpen(Stm *target);
// Completes and frees the encoder; the number of line breaks written, or
// -1 when the target failed.
LG_JPEG_API int32_t A85EClose(Stm *stream);
LG_JPEG_API Stm *A85DOpen(Stm *source);
// Frees the decoder; 0, or -1 when it met malformed text or a failing source.
LG_JPEG_API int16_t A85DClose(Stm *stream);
