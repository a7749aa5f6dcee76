/*
 * Connects the host's stream classes to the codec's Stm streams. On writing, a bridge Stm over
 * fBuffer passes flushed bytes to the host stream; StartJPEG opens an optional ASCII85 encoder on
 * it and the JPEG encoder on top, PutJPEGRaster feeds rows, and StopJPEG closes the chain from the
 * top down. Reading mirrors this: the bridge's fill pulls host bytes, and rows come out through
 * GetJPEGRaster or TakeJPEGRows. Host failures met inside the callbacks are caught into fError and
 * raised once control is back in a member function. gJPEGReadStream routes decoded marker segments
 * to the read stream, and JPEGThumb decodes an image held in memory.
 */
#include "jpeg/JPEGStreams.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "jpeg/BNStreams.h"
#include "ridedu/memory/LargeHandles.h"
#include "ridedu/memory/Memory.h"
#include "ridedu/streams/Failure.h"

// Per thread: the read stream that DCTDusermarker passes marker segments to. It is set by
// StartJPEG and cleared by StopJPEG, by a failing start and by the destructor.
thread_local TJPEGReadStream *gJPEGReadStream = nullptr;

// ------------------------------------------------------------------ writing

TJPEGWriteStream::TJPEGWriteStream(TStream *target, bool ownsTarget)
    : TWriteStream(target, kJPEGHostBufferSize, ownsTarget)
{
}

// Destruction without StopJPEG drops the unfinished output instead of completing it.
TJPEGWriteStream::~TJPEGWriteStream() { Abandon(); }

void TJPEGWriteStream::Abandon()
{
    // Closing an unfinished encoder would push its last bytes on: drop them.
    fAbandoned = true;
    // fAbandoned is set first, so MyWriteStmFlush discards whatever these closes push out. The
    // JPEG encoder is closed before the ASCII85 encoder it writes into.
    if (fJPEG) BNStreams.CCloseJPEGEncode(fJPEG);
    if (fA85) BNStreams.CCloseAscii85Encode(fA85);
    fJPEG = fA85 = nullptr;
}

Handle TJPEGWriteStream::SpoolUserMarkers()
{
    if (!fResources) return nullptr;
    const Size length = GetHandleSize(fResources);
    if (length <= 0) return nullptr;
    // Locked while JPEGResourceSegments reads the block, so the memory that *fResources points to
    // stays in place.
    HLock(fResources);
    std::vector<uint8_t> segments = JPEGResourceSegments(reinterpret_cast<const uint8_t *>(*fResources), size_t(length));
    HUnlock(fResources);
    // The segments must fit a handle's Size and the 32-bit markerLength.
    if (segments.size() > size_t(INT32_MAX)) Failure(resultNoMemory, 0);
    Handle h = NewLargeHandle(Size(segments.size()));
    BNMemory.copy(segments.data(), *h, Size(segments.size()));
    return h;
}

void TJPEGWriteStream::StartJPEG(const JPEGWriteOptions &options, bool ascii85)
{
    if (fJPEG || fA85) Failure(paramErr, 0);
    JPEGEncParams p;
    // Quality outside 0..6 would select no scale: take the nearest.
    JPEGSetQuality(p, std::clamp<int32_t>(options.quality, 0, 6));
    p.units = 1;
    p.xDensity = options.xDensity;
    p.yDensity = options.yDensity;
    p.columns = options.columns;
    p.rows = options.rows;
    p.colours = options.colours;
    p.colourMode = int16_t(options.colourMode);

    fError = noErr;
    fAbandoned = false;
    // A fresh bridge over fBuffer with its whole size free, so the first bytes the codec writes go
    // straight in.
    fBridge = Stm{};
    fBridge.owner = this;
    fBridge.base = fBridge.next = fBuffer;
    fBridge.size = fBridge.count = kJPEGBridgeSize;
    fBridge.flushProc = MyWriteStmFlsBuf;
    fBridge.fillProc = MyWriteStmFilBuf;

    Handle markers = SpoolUserMarkers();
    if (markers) {
        // Locked for the open, which copies the segments; the handle is freed right after.
        HLock(markers);
        p.markerData = reinterpret_cast<const uint8_t *>(*markers);
        p.markerLength = GetHandleSize(markers);
    }
    JPEGClearError();
    if (ascii85) fA85 = BNStreams.COpenAscii85Encode(&fBridge);
    // With ascii85, the JPEG encoder writes into the ASCII85 encoder, which writes into the
    // bridge. When the ASCII85 encoder fails to open, no JPEG encoder is opened and the failure
    // path below runs.
    if (!ascii85 || fA85) fJPEG = BNStreams.COpenJPEGEncode(fA85 ? fA85 : &fBridge, &p);
    FreeLargeHandle(markers);  // the encoder has its own copy
    if (!fJPEG) {
        // fError is read before Abandon closes anything. FailNIL(nullptr) covers the case where no
        // host error was stored.
        const OSErr stored = fError;
        Abandon();
        FailOSErr(stored);
        FailNIL(nullptr);
    }
}

void TJPEGWriteStream::PutJPEGRaster(const char *row, long length)
{
    if (!fJPEG) Failure(paramErr, 0);
    if (length < 0) Failure(paramErr, 0);
    if (length == 0) return;
    // The row is written as one item of length bytes; a host error held in fError is raised ahead
    // of the generic ioErr.
    if (StmFWrite(row, size_t(length), 1, fJPEG) != 1 || fJPEG->error) {
        FailOSErr(fError);
        Failure(ioErr, 0);
    }
}

void TJPEGWriteStream::StopJPEG()
{
    if (!fJPEG) Failure(paramErr, 0);
    // Closed from the top down: the JPEG close writes EOI into the ASCII85 encoder, its close
    // writes its tail into the bridge, and the bridge is then flushed to the host stream.
    const int16_t coded = BNStreams.CCloseJPEGEncode(fJPEG);
    fJPEG = nullptr;
    const int32_t text = fA85 ? BNStreams.CCloseAscii85Encode(fA85) : 0;
    fA85 = nullptr;
    const bool flushed = MyWriteStmFlush(&fBridge) == 0;
    // The host stream's own buffer is flushed only when nothing has failed; its error is caught
    // into fError.
    if (fError == noErr) TryBlock(fError, Flush());
    FailOSErr(fError);
    // A codec failure at the close (too few rows: "Premature close before
    // EOI") leaves a cut file: as PutJPEGRaster, -36 when the host had none.
    if (coded != 0 || text < 0 || !flushed) Failure(ioErr, 0);
}

int16_t MyWriteStmFlush(Stm *s)
{
    auto *w = static_cast<TJPEGWriteStream *>(s->owner);
    // The buffer is reset before any check, so its bytes are passed on at most once.
    const size_t n = size_t(s->next - s->base);
    s->next = s->base;
    s->count = s->size;
    // After Abandon, the bytes are dropped and the call reports success.
    if (w->fAbandoned) return 0;
    if (s->error) {
        s->count = 0;
        return -1;
    }
    if (n == 0) return 0;
    OSErr e = noErr;
    // The qualified call runs TWriteStream's PutBytes itself, not an override. A failure is caught
    // and kept in fError instead of being thrown through the codec.
    TryBlock(e, w->TWriteStream::PutBytes(int32_t(n), s->base));
    if (e != noErr) {
        w->fError = e;
        s->error = 1;
        s->count = 0;
        return -1;
    }
    return 0;
}

int16_t MyWriteStmFlsBuf(int16_t byte, Stm *s)
{
    if (MyWriteStmFlush(s) < 0) return -1;
    if (byte == -1) {
        s->eof = 1;
        return -1;
    }
    --s->count;
    *s->next++ = uint8_t(byte);
    return int16_t(byte & 255);
}

int16_t MyWriteStmFilBuf(Stm *s)
{
    // A write stream is never read.
    s->error = 1;
    s->count = 0;
    return -1;
}

// ------------------------------------------------------------------ reading

TJPEGReadStream::TJPEGReadStream(TStream *source, bool ownsSource)
    : TReadStream(source, kJPEGHostBufferSize, ownsSource)
{
}

TJPEGReadStream::~TJPEGReadStream()
{
    if (gJPEGReadStream == this) gJPEGReadStream = nullptr;
    CloseFilters();
    FreeLargeHandle(fResources);
}

void TJPEGReadStream::CloseFilters()
{
    // The decoder reads from the ASCII85 decoder, so it is closed first.
    if (fJPEG) BNStreams.CCloseJPEGDecode(fJPEG);
    if (fA85) BNStreams.CCloseAscii85Decode(fA85);
    fJPEG = fA85 = nullptr;
}

void TJPEGReadStream::RaiseStart(OSErr error)
{
    // Closes whatever this start opened and releases the marker target before raising.
    CloseFilters();
    if (gJPEGReadStream == this) gJPEGReadStream = nullptr;
    Failure(error, 0);
}

Handle TJPEGReadStream::DetachResources()
{
    // The caller owns the returned handle; the destructor no longer frees it.
    Handle h = fResources;
    fResources = nullptr;
    return h;
}

OSErr TJPEGReadStream::PendingFailure(bool complete) const
{
    // A host failure says more than the decoder's "Source EOF" that follows
    // it; the end of the host's data matters only while rows are missing.
    if (fError != noErr && fError != eofErr) return fError;
    if ((fJPEG && fJPEG->error) || gJPEGError) return resultCodecFailure;
    // With eofErr from the host and no codec error, the result is eofErr while rows are missing
    // and noErr once all rows have been read.
    if (!complete && fError == eofErr) return eofErr;
    return noErr;
}

void TJPEGReadStream::StartJPEG(JPEGReadInfo &info, bool ascii85)
{
    if (fJPEG || fA85) Failure(paramErr, 0);
    // Named as the marker target before the decoder opens, so DCTDusermarker can reach this stream
    // during the open.
    gJPEGReadStream = this;
    JPEGClearError();
    fError = noErr;
    fResolution = 0;
    FreeLargeHandle(fResources);
    fResources = nullptr;
    fRowBytes = fRows = fRowsRead = 0;
    fBridge = Stm{};
    fBridge.owner = this;
    fBridge.base = fBridge.next = fBuffer;
    fBridge.size = kJPEGBridgeSize;
    fBridge.count = 0;
    fBridge.fillProc = MyReadStmFilBuf;
    fBridge.flushProc = MyReadStmFlsBuf;

    if (ascii85) {
        fA85 = BNStreams.COpenAscii85Decode(&fBridge);
        if (!fA85) RaiseStart(resultNoMemory);
    }
    int16_t result[3] = {};
    fJPEG = BNStreams.COpenJPEGDecode(fA85 ? fA85 : &fBridge, result);
    if (!fJPEG) {
        OSErr e = PendingFailure(false);
        // The host data ran out before the first scan: this is a codec failure if the decoder
        // raised the flag, and a plain eofErr otherwise. With no reason at all, resultNoMemory is
        // raised.
        if (e == eofErr) e = gJPEGError ? resultCodecFailure : eofErr;
        RaiseStart(e != noErr ? e : resultNoMemory);
    }
    // A host or marker-parsing error met during the open is raised even though the decoder did
    // open.
    if (fError != noErr && fError != eofErr) RaiseStart(fError);
    info.columns = result[0];
    info.rows = result[1];
    info.kind = result[2];
    info.planes = info.kind == kJPEGKindFour ? 4 : info.kind == kJPEGKindOne ? 1 : 3;
    // Bytes per output row: a three-plane image 100 columns wide reads 300 bytes a row.
    fRowBytes = int32_t(info.planes) * info.columns;
    fRows = info.rows;
}

void TJPEGReadStream::GetJPEGRaster(char *row)
{
    if (!fJPEG) Failure(paramErr, 0);
    const size_t n = size_t(fRowBytes);
    // One full row with no stream error counts as read; a held host error other than eofErr is
    // still raised after it.
    if (StmFRead(row, 1, n, fJPEG) == n && !fJPEG->error) {
        ++fRowsRead;
        if (fError != noErr && fError != eofErr) Failure(fError, 0);
        return;
    }
    // No row: something is always raised, -39 when nothing else is known.
    const OSErr e = PendingFailure(false);
    Failure(e != noErr ? e : eofErr, 0);
}

const char *TJPEGReadStream::TakeJPEGRows(long &rows)
{
    if (!fJPEG) Failure(paramErr, 0);
    size_t n = 0;
    const uint8_t *p = JPEGDTakeRows(fJPEG, &n);
    // Whole rows, as long as every earlier read was of whole rows.
    if (p && n >= size_t(fRowBytes) && n % size_t(fRowBytes) == 0 && !fJPEG->error) {
        rows = long(n / size_t(fRowBytes));
        fRowsRead += int32_t(rows);
        if (fError != noErr && fError != eofErr) Failure(fError, 0);
        return reinterpret_cast<const char *>(p);
    }
    const OSErr e = PendingFailure(false);
    Failure(e != noErr ? e : eofErr, 0);
}

void TJPEGReadStream::StopJPEG()
{
    // Cleared before anything is raised: a stream deleted after a failing
    // stop must not stay the target of the next decoder's markers.
    if (gJPEGReadStream == this) gJPEGReadStream = nullptr;
    const bool complete = fRowsRead >= fRows;
    const int16_t coded = fJPEG ? BNStreams.CCloseJPEGDecode(fJPEG) : 0;
    fJPEG = nullptr;
    const int16_t text = fA85 ? BNStreams.CCloseAscii85Decode(fA85) : 0;
    fA85 = nullptr;
    if (fError != noErr && fError != eofErr) Failure(fError, 0);
    // A failing ASCII85 close counts only while rows were missing; a failing decoder close always
    // counts.
    if (coded != 0 || (text != 0 && !complete)) Failure(resultCodecFailure, 0);
}

namespace {

bool Begins(const char *data, unsigned length, const char *tag, unsigned tagLength)
{
    return length >= tagLength && std::memcmp(data, tag, tagLength) == 0;
}

uint32_t BigEndian32(const char *p)
{
    auto *u = reinterpret_cast<const uint8_t *>(p);
    return uint32_t(u[0]) << 24 | uint32_t(u[1]) << 16 | uint32_t(u[2]) << 8 | u[3];
}

}  // namespace

void TJPEGReadStream::ParseUserMarker(const char *data, unsigned short marker, unsigned short length)
{
    if (!data) return;
    auto *u = reinterpret_cast<const uint8_t *>(data);
    // The data starts after the length bytes: "JFIF" and its zero, then the units at byte 7 and
    // the horizontal density at bytes 8 and 9, big-endian. Units 0 leave the resolution alone, and
    // units other than 0 and 2 read the density as dots per inch.
    if (marker == 0xFFE0 && length > 13 && Begins(data, length, "JFIF", 5)) {
        const int units = u[7];
        const unsigned x = unsigned(u[8]) << 8 | u[9];
        if (units != 0) {
            // Densities that would overflow the 16.16 value give none.
            if (units == 2) fResolution = x < 12901 ? Fixed(std::lround(x * 2.54)) << 16 : 0;
            else fResolution = x < 32768 ? Fixed(x << 16) : 0;
        }
        return;
    }
    if (marker != 0xFFED) return;
    // Used only when no resolution is known yet, for a 14-byte segment with this tag. Its value is
    // at bytes 10 and 11 and must lie in 1..9999.
    if (fResolution == 0 && length == 14 && Begins(data, length, "Storm", 6)) {
        const unsigned v = unsigned(u[10]) << 8 | u[11];
        if (v >= 1 && v <= 9999) fResolution = Fixed(v << 16);
        return;
    }
    // Only the first such segment counts: bytes 19 to 22 hold a big-endian 16.16 resolution, and
    // the resource data starts at byte 27.
    if (!fResources && length > 26 && Begins(data, length, "Zelto_Lumograph2.5:", 19)) {
        fResolution = Fixed(BigEndian32(data + 19));
        Handle h = NewLargeHandle(Size(length - 27));
        BNMemory.copy(data + 27, *h, Size(length - 27));
        fResources = h;
        return;
    }
    // Segments with this tag are appended in the order they arrive, rebuilding a block that
    // JPEGResourceSegments split into chunks; each chunk follows the 14-byte tag.
    if (length > 14 && Begins(data, length, "Lumograph 3.0", 14)) {
        const Size add = Size(length - 14);
        if (!fResources) {
            fResources = NewLargeHandle(add);
            BNMemory.copy(data + 14, *fResources, add);
        } else {
            const Size old = GetHandleSize(fResources);
            ResizeLargeHandle(fResources, old + add);
            BNMemory.copy(data + 14, *fResources + old, add);
        }
    }
}

void DCTDusermarker(const char *data, unsigned short marker, unsigned short length)
{
    TJPEGReadStream *s = gJPEGReadStream;
    if (!s) return;
    OSErr e = noErr;
    // A failure inside the parse is caught rather than thrown through the decoder, and only the
    // first error is kept.
    TryBlock(e, s->ParseUserMarker(data, marker, length));
    if (e != noErr && s->fError == noErr) s->fError = e;
}

int16_t MyReadStmFilBuf(Stm *s)
{
    auto *r = static_cast<TJPEGReadStream *>(s->owner);
    s->count = 0;
    if (s->error || s->eof) return -1;
    int64_t left = 0;
    OSErr e = noErr;
    TryBlock(e, left = r->GetSize() - r->GetPosition());
    // A negative remainder counts as no data left.
    int32_t n = int32_t(std::clamp<int64_t>(left, 0, kJPEGBridgeSize));
    if (e == noErr && n == 0) {
        // The end of the host's data: a failure only if the decoder still needs bytes.
        if (r->fError == noErr) r->fError = eofErr;
        s->eof = 1;
        return -1;
    }
    if (e == noErr) TryBlock(e, r->TReadStream::GetBytes(n, r->fBuffer));
    if (e != noErr) {
        // The host's error is kept for PendingFailure; the decoder sees only -1.
        r->fError = e;
        s->error = 1;
        return -1;
    }
    r->fBuffer[n] = 0xFF;  // within the buffer's spare byte, even after a full fetch
    s->base = r->fBuffer;
    s->next = r->fBuffer + 1;
    // As with any fill, the first byte is returned as read and next and count cover the rest: 100
    // bytes fetched leave a count of 99.
    s->count = int16_t(n - 1);
    return r->fBuffer[0];
}

int16_t MyReadStmFlsBuf(int16_t, Stm *s)
{
    // A read stream is never written.
    s->error = 1;
    s->count = 0;
    return -1;
}

// ------------------------------------------------------------ construction

namespace {

// A layer stream owning the file stream `f`; when it cannot be made, the
// file stream is released and there is none.
template <class Layer>
Layer *OnFileStream(TStream *f)
{
    try {
        // If the constructor throws, the layer never took the file stream, so it is deleted here.
        return new Layer(f, true);
    } catch (...) {
        delete f;
        return nullptr;
    }
}

}  // namespace

// The PostScript-stream variants do not own their host stream; the file-stream variants do.
TJPEGWriteStream *MakeJPEGWritePostScriptStream(TStream *target) { return new TJPEGWriteStream(target, false); }

TJPEGWriteStream *MakeJPEGWriteFileStream(TFile *file) { return OnFileStream<TJPEGWriteStream>(file->MakeWriteStream()); }

TJPEGReadStream *MakeJPEGReadPostScriptStream(TStream *source) { return new TJPEGReadStream(source, false); }

TJPEGReadStream *MakeJPEGReadFileStream(TFile *file) { return OnFileStream<TJPEGReadStream>(file->MakeReadStream()); }

// --------------------------------------------------------- memory decoding

struct JPEGThumb {
    Stm source{};
    const uint8_t *data = nullptr;
    // at counts the bytes of data already copied out; buffer's spare byte holds the 0xFF written
    // after each fetch.
    size_t length = 0, at = 0;
    Stm *decoder = nullptr;
    int16_t columns = 0, rows = 0, planes = 0;
    uint8_t buffer[kJPEGBridgeSize + 1];
};

namespace {

int16_t ThumbFill(Stm *s)
{
    auto *t = static_cast<JPEGThumb *>(s->owner);
    s->count = 0;
    if (t->at >= t->length) {
        s->eof = 1;
        return -1;
    }
    const size_t n = std::min(t->length - t->at, size_t(kJPEGBridgeSize));
    BNMemory.copy(t->data + t->at, t->buffer, Size(n));
    t->buffer[n] = 0xFF;
    t->at += n;
    s->base = t->buffer;
    s->next = t->buffer + 1;
    s->count = int16_t(n - 1);
    return t->buffer[0];
}

}  // namespace

JPEGThumb *StartJPEGDecompress(const void *data, long length, short *columns, short *rows, short *planes)
{
    if (!data || length <= 0) return nullptr;
    auto *t = new (std::nothrow) JPEGThumb;
    if (!t) return nullptr;
    t->data = static_cast<const uint8_t *>(data);
    t->length = size_t(length);
    t->source.owner = t;
    t->source.base = t->source.next = t->buffer;
    t->source.size = kJPEGBridgeSize;
    t->source.fillProc = ThumbFill;
    t->source.flushProc = MyReadStmFlsBuf;
    int32_t w = 0, h = 0;
    int16_t kind = 0;
    // Straight to the decoder: its markers reach no read stream.
    t->decoder = JPEGDOpen(&t->source, &w, &h, &kind, nullptr, nullptr);
    if (!t->decoder) {
        delete t;
        return nullptr;
    }
    t->columns = int16_t(w);
    t->rows = int16_t(h);
    t->planes = kind == kJPEGKindFour ? 4 : kind == kJPEGKindOne ? 1 : 3;
    if (columns) *columns = t->columns;
    if (rows) *rows = t->rows;
    if (planes) *planes = t->planes;
    return t;
}

short GetJPEGData(JPEGThumb *t, void *buffer, long rows, long rowBytes)
{
    if (!t || !t->decoder || !buffer || rows < 0) return 0;
    const size_t n = size_t(t->columns) * size_t(t->planes);
    // rowBytes only steps between rows, so a single row needs no check; with 100 columns of 3
    // planes, more rows need rowBytes of at least 300.
    if (rows > 1 && rowBytes < long(n)) return 0;
    auto *out = static_cast<uint8_t *>(buffer);
    for (long y = 0; y < rows; ++y)
        if (StmFRead(out + size_t(y) * size_t(rowBytes), n, 1, t->decoder) != 1 || t->decoder->error) return 0;
    return 1;
}

void CloseJPEG(JPEGThumb *t)
{
    if (!t) return;
    // The decoder reads from t->source, so it is closed before t is freed.
    if (t->decoder) JPEGDClose(t->decoder);
    delete t;
}
