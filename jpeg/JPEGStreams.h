// The stream layer: the codec's filters behind the host's stream classes.
//
// TJPEGWriteStream is a host write stream (buffered, 16384 bytes) on a
// target stream; StartJPEG opens the encoder (and, for PostScript, the
// ASCII85 encoder beneath it) on a bridging codec stream whose 8192-byte
// buffer goes to the host stream's PutBytes. PutJPEGRaster takes one row;
// StopJPEG completes the file and hands every byte on.
//
// TJPEGReadStream is a host read stream on a source; StartJPEG opens the
// decoder (over the ASCII85 decoder for PostScript) on a bridging codec
// stream fed by GetBytes, reads the headers, and gathers the resolution and
// the host's resource block from the marker segments; GetJPEGRaster gives
// one row; StopJPEG closes.
//
// Failures: every host-facing call raises a host failure (ridedu/streams/
// Failure.h). A host failure inside the bridging procedures is caught there
// and stored, never thrown through the codec, and raised at the next host-
// facing call. A codec failure raises resultCodecFailure (-25830); the
// codec's text is JPEGLastErrorMessage().
//
// Markers: the decoder hands every user segment to DCTDusermarker, which
// passes it to the current read stream (gJPEGReadStream, the one whose
// StartJPEG is running) or drops it when there is none. Memory decoding
// (StartJPEGDecompress) hands its segments to no stream.
#pragma once

#include <cstdint>

#include "jpeg/Export.h"
#include "jpeg/JPEGCodec.h"
#include "jpeg/JPEGErrors.h"
#include "jpeg/Stm.h"
#include "ridedu/streams/Streams.h"

// What the host asks the encoder for.
struct LG_JPEG_API JPEGWriteOptions {
    int32_t quality = 2;      // 0 (smallest) to 6 (best); clamped into that range
    int16_t xDensity = 72;    // dots per inch
    int16_t yDensity = 72;
    int16_t columns = 0;
    int16_t rows = 0;
    int16_t colours = 3;      // 1, 3 or 4
    int32_t colourMode = 0;   // 0: JFIF, transform on; 1: no JFIF (CMYK); 2: JFIF, no transform
};

// What the decoder tells the host.
struct LG_JPEG_API JPEGReadInfo {
    int16_t columns = 0;
    int16_t rows = 0;
    int16_t planes = 0;  // 3, 4 or 1
    int16_t kind = 0;    // kJPEGKindThree, kJPEGKindFour, kJPEGKindOne
};

constexpr int32_t kJPEGHostBufferSize = 16384;
constexpr int16_t kJPEGBridgeSize = 8192;

class LG_JPEG_API TJPEGWriteStream : public TWriteStream {
public:
    TJPEGWriteStream(TStream *target, bool ownsTarget);
    ~TJPEGWriteStream() override;

    // The host's resource block to embed (kept by the caller; nil for none).
    void SetResources(Handle block) { fResources = block; }
    void StartJPEG(const JPEGWriteOptions &options, bool ascii85);
    void PutJPEGRaster(const char *row, long length);
    void StopJPEG();
    // The resource block as APP13 segments, in a new large handle (nil
    // when there is no block).
    Handle SpoolUserMarkers();

    OSErr HostError() const { return fError; }

    // The bridging procedures reach the stream through its codec stream.
    friend int16_t MyWriteStmFlush(Stm *stream);

private:
    void Abandon();

    OSErr fError = noErr;
    Handle fResources = nullptr;
    Stm fBridge{};
    Stm *fJPEG = nullptr;
    Stm *fA85 = nullptr;
    bool fAbandoned = false;
    uint8_t fBuffer[kJPEGBridgeSize];
};

class LG_JPEG_API TJPEGReadStream : public TReadStream {
public:
    TJPEGReadStream(TStream *source, bool ownsSource);
    ~TJPEGReadStream() override;

    void StartJPEG(JPEGReadInfo &info, bool ascii85);
    // Copies the next row (planes x columns bytes) into `row`.
    void GetJPEGRaster(char *row);
    // The next rows, as many as the decoder holds (at least one), read in
    // place: valid until the next read or StopJPEG. Sets `rows` to their
    // number.
    const char *TakeJPEGRows(long &rows);
    void StopJPEG();
    void ParseUserMarker(const char *data, unsigned short marker, unsigned short length);

    // 16.16 dots per inch; 0 when the file gives none.
    Fixed Resolution() const { return fResolution; }
    // The resource block gathered (owned by the stream; nil when none).
    Handle Resources() const { return fResources; }
    // Hands the block over to the caller.
    Handle DetachResources();
    OSErr HostError() const { return fError; }

    friend int16_t MyReadStmFilBuf(Stm *stream);
    friend void DCTDusermarker(const char *data, unsigned short marker, unsigned short length);

private:
    void CloseFilters();
    [[noreturn]] void RaiseStart(OSErr error);
    // The failure to raise now, or noErr.
    OSErr PendingFailure(bool complete) const;

    OSErr fError = noErr;
    Fixed fResolution = 0;
    Handle fResources = nullptr;
    int32_t fRowBytes = 0;
    int32_t fRows = 0, fRowsRead = 0;
    Stm fBridge{};
    Stm *fJPEG = nullptr;
    Stm *fA85 = nullptr;
    // One byte more than the bridge's size: a 0xFF goes after the last byte fetched.
    uint8_t fBuffer[kJPEGBridgeSize + 1];
};

// The read stream that receives user markers (per thread, as the error
// flag gJPEGError of jpeg/JPEGErrors.h).
LG_JPEG_API extern thread_local TJPEGReadStream *gJPEGReadStream;

LG_JPEG_API TJPEGWriteStream *MakeJPEGWritePostScriptStream(TStream *target);
LG_JPEG_API TJPEGWriteStream *MakeJPEGWriteFileStream(TFile *file);
LG_JPEG_API TJPEGReadStream *MakeJPEGReadPostScriptStream(TStream *source);
LG_JPEG_API TJPEGReadStream *MakeJPEGReadFileStream(TFile *file);

// Hands a user segment to the current read stream (none: dropped). Never raises.
LG_JPEG_API void DCTDusermarker(const char *data, unsigned short marker, unsigned short length);

// The bridging procedures of the codec streams.
LG_JPEG_API int16_t MyWriteStmFlush(Stm *stream);
LG_JPEG_API int16_t MyWriteStmFlsBuf(int16_t byte, Stm *stream);
LG_JPEG_API int16_t MyWriteStmFilBuf(Stm *stream);
LG_JPEG_API int16_t MyReadStmFilBuf(Stm *stream);
LG_JPEG_API int16_t MyReadStmFlsBuf(int16_t byte, Stm *stream);

// Decoding a JPEG image held in memory. Markers go to no stream.
struct JPEGThumb;
// The decoder on `length` bytes at `data` (kept alive by the caller until
// CloseJPEG), or nil when it cannot be read.
LG_JPEG_API JPEGThumb *StartJPEGDecompress(const void *data, long length, short *columns, short *rows, short *planes);
// Reads `rows` rows into `buffer`, one every `rowBytes` bytes: 1 when every
// row came whole, 0 otherwise (and for a nil handle).
LG_JPEG_API short GetJPEGData(JPEGThumb *handle, void *buffer, long rows, long rowBytes);
LG_JPEG_API void CloseJPEG(JPEGThumb *handle);
