/*
 * Implements the stream classes over the File Manager, memory and other streams, and reports every
 * problem as an exception rather than a returned code. A TFile opens its data fork and passes the
 * reference number to a TFileStream, and records it in fRefNum until that stream closes it. A
 * TFileStream keeps its own position and passes it to each 64-bit read or write, so SetPosition
 * moves nothing on disk. TReadStream and TWriteStream wrap another stream. The reader tracks where
 * the source stands after its buffer and repositions the source before every fetch. The writer
 * holds bytes until Flush, a reposition or an overflowing put hands them on.
 */
#include "ridedu/streams/Streams.h"

#include <algorithm>
#include <cstring>

#include "ridedu/streams/Failure.h"

TStream::~TStream() = default;

// ------------------------------------------------------------------ files

TFile::TFile(const FSSpec &fileSpec) : fSpec(fileSpec), fSpecState(1)
{
    // The spec is known here, so the state starts at 1 and only the native path is derived; an
    // error raises out of the constructor.
    FailOSErr(ridedu::files::NativePath(fileSpec, fPath));
}

TFile::TFile(const std::string &path) : fPath(path) {}

const FSSpec *TFile::FileSpec()
{
    if (fSpecState == 0) {
        OSErr err = ridedu::files::SpecFromPath(fPath, fSpec);
        // fnfErr still counts as valid, because it gives a spec for a file not yet made. Any other
        // error gives -1, and the path is never asked about again.
        fSpecState = err == noErr || err == fnfErr ? 1 : -1;
    }
    return fSpecState == 1 ? &fSpec : nullptr;
}

TStream *TFile::MakeReadStream()
{
    int16_t ref = 0;
    FailOSErr(ridedu::files::OpenDataFork(fPath, fsRdPerm, &ref));
    // Holds the most recent open only; each stream clears it on close just when it still matches
    // its own number.
    fRefNum = ref;
    return new TFileStream(this, ref);
}

TStream *TFile::MakeWriteStream()
{
    int16_t ref = 0;
    FailOSErr(ridedu::files::CreateDataFork(fPath, &ref));
    fRefNum = ref;
    return new TFileStream(this, ref);
}

TFileStream::TFileStream(TFile *file, int16_t refNum) : fFile(file), fRefNum(refNum) {}

TFileStream::~TFileStream()
{
    if (fRefNum) FSClose(fRefNum);
    // Clears the TFile's number only when it is still this stream's, so a later stream's open fork
    // is not forgotten.
    if (fFile && fFile->fRefNum == fRefNum) fFile->fRefNum = 0;
}

void TFileStream::Close()
{
    if (!fRefNum) return;
    int16_t ref = fRefNum;
    // Zeroed before FSClose so that, when the close fails, the destructor does not close the same
    // number a second time.
    fRefNum = 0;
    if (fFile && fFile->fRefNum == ref) fFile->fRefNum = 0;
    FailOSErr(FSClose(ref));
}

void TFileStream::PutBytes(int32_t count, const void *buffer)
{
    if (count < 0) Failure(paramErr, 0);
    if (!fRefNum) Failure(fnOpnErr, 0);
    int64_t n = count;
    OSErr err = FSWrite64(fRefNum, fPosition, &n, buffer);
    // The position moves by the bytes actually written before any raise, so after a short write it
    // stands after what did reach the file.
    fPosition += n;
    FailOSErr(err);
    if (n != count) Failure(ioErr, 0);
}

void TFileStream::GetBytes(int32_t count, void *buffer)
{
    if (count < 0) Failure(paramErr, 0);
    if (!fRefNum) Failure(fnOpnErr, 0);
    int64_t n = count;
    OSErr err = FSRead64(fRefNum, fPosition, &n, buffer);
    // A short read still advances: asking 10 with 4 left moves the position by 4, then raises
    // eofErr.
    fPosition += n;
    FailOSErr(err);
    if (n != count) Failure(eofErr, 0);
}

void TFileStream::SetPosition(int64_t position)
{
    if (position < 0) Failure(posErr, 0);
    // Neither the size nor the open state is checked; a position past the end only fails at the
    // next read.
    fPosition = position;
}

int64_t TFileStream::GetSize()
{
    if (!fRefNum) Failure(fnOpnErr, 0);
    int64_t eof = 0;
    FailOSErr(GetEOF64(fRefNum, &eof));
    return eof;
}

// ----------------------------------------------------------------- memory

TMemoryStream::TMemoryStream(const void *data, size_t size)
    : fView(static_cast<const uint8_t *>(data)), fViewSize(size)
{
    // A null pointer becomes a pointer to an empty literal, so a non-null fView always marks view
    // mode and PutBytes refuses writes even to an empty view.
    if (!fView) fView = reinterpret_cast<const uint8_t *>("");
}

void TMemoryStream::PutBytes(int32_t count, const void *buffer)
{
    if (count < 0) Failure(paramErr, 0);
    if (fView) Failure(wrPermErr, 0);
    const size_t end = fPosition + size_t(count);
    // Writing past the end grows the block, and resize zero-fills the gap. With size 4,
    // SetPosition(10) then PutBytes(2) gives size 12 and zeros at 4..9.
    if (end > fOwn.size()) fOwn.resize(end);  // bad_alloc becomes -108 at the handler
    if (count) std::memcpy(fOwn.data() + fPosition, buffer, size_t(count));
    fPosition = end;
}

void TMemoryStream::GetBytes(int32_t count, void *buffer)
{
    if (count < 0) Failure(paramErr, 0);
    const size_t size = fSize();
    // A position at or past the end yields n = 0, so the read raises eofErr without copying
    // anything.
    const size_t n = fPosition < size ? std::min(size - fPosition, size_t(count)) : 0;
    const uint8_t *from = fView ? fView : fOwn.data();
    if (n) std::memcpy(buffer, from + fPosition, n);
    fPosition += n;
    if (n != size_t(count)) Failure(eofErr, 0);
}

void TMemoryStream::SetPosition(int64_t position)
{
    if (position < 0) Failure(posErr, 0);
    fPosition = size_t(position);
}

// --------------------------------------------------------------- buffered

TReadStream::TReadStream(TStream *source, int32_t bufferSize, bool ownsSource)
    : fSource(source), fOwnsSource(ownsSource), fBuffer(size_t(std::max<int32_t>(bufferSize, 1)))
{
    FailNIL(source);
    // Reading starts wherever the source stands now, not at its start.
    fSourcePosition = source->GetPosition();
}

TReadStream::~TReadStream()
{
    if (fOwnsSource) delete fSource;
}

void TReadStream::PutBytes(int32_t, const void *) { Failure(wrPermErr, 0); }

void TReadStream::GetBytes(int32_t count, void *buffer)
{
    if (count < 0) Failure(paramErr, 0);
    auto *out = static_cast<uint8_t *>(buffer);
    size_t want = size_t(count);
    while (want > 0) {
        if (fAt == fEnd) {
            // An empty buffer and a request at least the buffer's size (10000 bytes against 4096)
            // skip the buffer and copy straight into the caller's memory.
            if (want >= fBuffer.size()) {
                // A large request goes straight to the source.
                fSource->SetPosition(fSourcePosition);
                int64_t left = std::max<int64_t>(GetSize() - fSourcePosition, 0);
                if (int64_t(want) > left) {
                    // Whatever is left is delivered and counted before eofErr is raised.
                    if (left) fSource->GetBytes(int32_t(left), out);
                    fSourcePosition += left;
                    Failure(eofErr, 0);
                }
                fSource->GetBytes(int32_t(want), out);
                fSourcePosition += int64_t(want);
                return;
            }
            // A refill takes min(bytes left, buffer size). Bytes already copied in earlier turns
            // of the loop stay delivered when this raises eofErr.
            int64_t left = std::max<int64_t>(GetSize() - fSourcePosition, 0);
            size_t n = size_t(std::min<int64_t>(left, int64_t(fBuffer.size())));
            if (n == 0) Failure(eofErr, 0);
            // The source is positioned before every fetch, because SetPosition here only records a
            // position and the source may have been moved since.
            fSource->SetPosition(fSourcePosition);
            fSource->GetBytes(int32_t(n), fBuffer.data());
            fSourcePosition += int64_t(n);
            fAt = 0;
            fEnd = n;
        }
        size_t k = std::min(want, fEnd - fAt);
        std::memcpy(out, fBuffer.data() + fAt, k);
        fAt += k;
        out += k;
        want -= k;
    }
}

void TReadStream::SetPosition(int64_t position)
{
    if (position < 0) Failure(posErr, 0);
    // The buffer holds source bytes [fSourcePosition - fEnd, fSourcePosition). With 8192 and 4096
    // that is 4096..8192, so a seek to 5000 keeps the buffer and sets fAt to 904. Any other target
    // empties the buffer.
    const int64_t bufferStart = fSourcePosition - int64_t(fEnd);
    if (position >= bufferStart && position <= fSourcePosition) {
        fAt = size_t(position - bufferStart);
        return;
    }
    fAt = fEnd = 0;
    fSourcePosition = position;
}

int64_t TReadStream::GetSize()
{
    // The length is asked once, so later growth of the source is not seen.
    if (fSize < 0) fSize = fSource->GetSize();
    return fSize;
}

TWriteStream::TWriteStream(TStream *target, int32_t bufferSize, bool ownsTarget)
    : fTarget(target), fOwnsTarget(ownsTarget), fBuffer(size_t(std::max<int32_t>(bufferSize, 1)))
{
    FailNIL(target);
}

TWriteStream::~TWriteStream()
{
    if (fOwnsTarget) delete fTarget;
}

void TWriteStream::PutBytes(int32_t count, const void *buffer)
{
    if (count < 0) Failure(paramErr, 0);
    auto *in = static_cast<const uint8_t *>(buffer);
    size_t n = size_t(count);
    // With an 8-byte buffer holding 5, a put of 4 flushes the 5 and then buffers the 4. A put of
    // 10 flushes and goes straight to the target.
    if (fUsed + n > fBuffer.size()) {
        Flush();
        if (n >= fBuffer.size()) {
            fTarget->PutBytes(int32_t(n), in);
            return;
        }
    }
    if (n) std::memcpy(fBuffer.data() + fUsed, in, n);
    fUsed += n;
}

void TWriteStream::GetBytes(int32_t, void *) { Failure(paramErr, 0); }

void TWriteStream::Flush()
{
    if (fUsed == 0) return;
    size_t n = fUsed;
    // Cleared before the target is called, so a raise drops these bytes instead of sending them
    // again at the next flush.
    fUsed = 0;  // a failing target does not get the same bytes again
    fTarget->PutBytes(int32_t(n), fBuffer.data());
}

// Counts bytes still in the buffer, which the target's position does not yet include.
int64_t TWriteStream::GetPosition() { return fTarget->GetPosition() + int64_t(fUsed); }

void TWriteStream::SetPosition(int64_t position)
{
    // Flushed first so the buffered bytes land at the old position, not the new one.
    Flush();
    fTarget->SetPosition(position);
}

// The larger of the two, because buffered bytes not yet handed on may reach past the target's
// current end.
int64_t TWriteStream::GetSize() { return std::max(fTarget->GetSize(), GetPosition()); }
