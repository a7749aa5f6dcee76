// The baseline JPEG encoder and decoder as stream filters.
//
// Encoding: JPEGOpen returns a stream into which the caller writes pixel
// rows (interleaved components, columns x colours bytes a row, top row
// first); whenever its buffer fills the codec consumes it and writes the
// compressed bytes to the target stream. JPEGClose completes the file.
//
// Decoding: JPEGDOpen reads a JPEG stream up to its first scan and returns a
// stream from which the caller reads decoded pixel rows in the same layout.
//
// Failures: an open returns none, a fill or flush returns -1, a close
// returns -1; the stream is then marked failed, its message is available
// through JPEGStreamMessage and the library's error flag is raised with the
// same text (jpeg/JPEGErrors.h). Nothing is thrown out of these entries.
//
// Memory: the codec allocates its state and buffers with plain C++
// allocation. The later stream layer may route these through the host's
// memory services; nothing else here depends on where the memory comes from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "jpeg/Export.h"
#include "jpeg/Stm.h"

// Encoder parameters, read once when the encoder is opened.
struct LG_JPEG_API JPEGEncParams {
    double qualityScale = 1.0;   // multiplier of the quantisation tables; negative taken as 0
    uint8_t subsample = 0;       // 2 x 2 subsampling of the chroma components
    uint8_t blend = 0;           // chroma samples average the pixels they cover
    uint8_t transform = 1;       // colour transform requested (decided again by colourMode)
    int16_t units = 1;           // JFIF density units (1: dots per inch)
    int16_t xDensity = 72;
    int16_t yDensity = 72;
    int32_t columns = 0;
    int32_t rows = 0;
    int16_t colours = 3;         // components per pixel: 1, 3 or 4
    // 1: no JFIF segment, transform on; 2: JFIF segment, transform off, no
    // subsampling; anything else: JFIF segment, transform on.
    int16_t colourMode = 0;
    // Ready-made marker segments copied after the JFIF segment (the
    // resource-block segments); copied at open, not kept.
    const uint8_t *markerData = nullptr;
    int32_t markerLength = 0;
};

// The largest image side the codec writes or reads.
constexpr int32_t kJPEGMaxSide = 32767;

// Sets the quality-dependent parameters for quality 0 (smallest files) to
// 6 (best): the quality scale, and subsampling with blend below quality 3.
// Returns false, leaving `params` untouched, for a quality outside 0..6.
LG_JPEG_API bool JPEGSetQuality(JPEGEncParams &params, int quality);

// The host's resource block as marker segments for markerData: chunks of
// at most 32000 bytes, each an APP13 segment FF ED, length (chunk + 16, big-
// endian), "Lumograph 3.0" and a zero byte, then the chunk.
LG_JPEG_API std::vector<uint8_t> JPEGResourceSegments(const uint8_t *data, size_t length);

LG_JPEG_API Stm *JPEGOpen(Stm *target, const JPEGEncParams *params);
LG_JPEG_API int16_t JPEGEFlsBuf(int16_t byte, Stm *stream);
// Completes the file (EOI) and frees the encoder; 0, or -1 when the encoder
// failed or was closed before its last row. The stream is gone afterwards.
LG_JPEG_API int16_t JPEGClose(Stm *stream);

// Output kinds of the decoder.
enum : int16_t { kJPEGKindThree = 0, kJPEGKindFour = 1, kJPEGKindOne = 2 };

// Receives every marker segment the decoder does not interpret itself
// (APPn other than the codec's own APP14, APP15, COM): its data without the
// length bytes, its marker code (0xFFE0 ...) and the data length.
using JPEGUserMarkerProc = void (*)(void *refCon, const uint8_t *data, uint16_t marker, uint16_t length);

LG_JPEG_API Stm *JPEGDOpen(Stm *source, int32_t *columns, int32_t *rows, int16_t *kind,
                           JPEGUserMarkerProc userMarker = nullptr, void *refCon = nullptr);
LG_JPEG_API int16_t JPEGDFilBuf(Stm *stream);
// The decoded bytes not read yet, all at once and without a copy: what is
// left of the current strip, else the next strip, decoded now. They are
// read when this returns and stay valid until the next read. Returns null,
// with *bytes 0, at the end (the stream's eof set) or on failure (its error
// set), as JPEGDFilBuf returns -1.
LG_JPEG_API const uint8_t *JPEGDTakeRows(Stm *stream, size_t *bytes);
// Frees the decoder; 0, or -1 when it had failed. The stream is gone afterwards.
LG_JPEG_API int16_t JPEGDClose(Stm *stream);

// The message of a failed encoder or decoder stream ("" while it is well).
LG_JPEG_API const char *JPEGStreamMessage(const Stm *stream);

// The colour transform a decoder stream applies (0 none, 1 YCbCr, 2 YCCK).
LG_JPEG_API int JPEGDTransform(const Stm *stream);
