// The host's stream classes. Every operation raises a host failure
// (Failure.h) when it cannot be done; nothing is reported by return value.
//
//   TStream        the interface: put bytes, get bytes, position, length
//   TFileStream    an open data fork (made by TFile)
//   TMemoryStream  bytes in memory: a growing block of its own, or a
//                  borrowed read-only range
//   TReadStream    buffered reading from another stream
//   TWriteStream   buffered writing to another stream
//
// Reading past the end raises eofErr (-39) after delivering nothing; a
// caller that wants "as much as there is" asks GetSize() - GetPosition()
// first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "protocol/Types.h"
#include "ridedu/files/Files.h"

class TStream {
public:
    virtual ~TStream();
    virtual void PutBytes(int32_t count, const void *buffer) = 0;
    virtual void GetBytes(int32_t count, void *buffer) = 0;
    virtual int64_t GetPosition() = 0;
    virtual void SetPosition(int64_t position) = 0;
    virtual int64_t GetSize() = 0;
};

// A file: its FSSpec (when its name has a Mac form), its native path, and
// the reference number of its data fork while a stream made here has it
// open. Streams it makes close the file when they are deleted; the TFile
// must outlive them.
class TFile {
public:
    explicit TFile(const FSSpec &fileSpec);
    // A file by native path (names of any length).
    explicit TFile(const std::string &path);

    // A stream reading the data fork; raises the File Manager's error.
    TStream *MakeReadStream();
    // A stream writing the data fork from its start; the file is created
    // when missing and emptied when present.
    TStream *MakeWriteStream();

    // The FSSpec (worked out on first use for a file made from a path, as
    // it registers the folder's id); nil when the name has no Mac form.
    const FSSpec *FileSpec();
    const std::string &Path() const { return fPath; }
    int16_t RefNum() const { return fRefNum; }

private:
    friend class TFileStream;
    FSSpec fSpec{};
    int fSpecState = 0;  // 0 not worked out, 1 valid, -1 none
    std::string fPath;
    int16_t fRefNum = 0;
};

// An open data fork. Deleting it closes the file (a failing close is lost:
// callers that need to know call Close first).
class TFileStream : public TStream {
public:
    TFileStream(TFile *file, int16_t refNum);
    ~TFileStream() override;
    void PutBytes(int32_t count, const void *buffer) override;
    void GetBytes(int32_t count, void *buffer) override;
    int64_t GetPosition() override { return fPosition; }
    void SetPosition(int64_t position) override;
    int64_t GetSize() override;
    // Closes the file now; raises the File Manager's error.
    void Close();

private:
    TFile *fFile;
    int16_t fRefNum;
    int64_t fPosition = 0;
};

class TMemoryStream : public TStream {
public:
    // An empty block that grows as it is written.
    TMemoryStream() = default;
    // A read-only view of `size` bytes that the caller keeps alive.
    TMemoryStream(const void *data, size_t size);
    void PutBytes(int32_t count, const void *buffer) override;
    void GetBytes(int32_t count, void *buffer) override;
    int64_t GetPosition() override { return int64_t(fPosition); }
    void SetPosition(int64_t position) override;
    int64_t GetSize() override { return int64_t(fSize()); }

    // The bytes written (the block of its own; empty for a view).
    const std::vector<uint8_t> &Bytes() const { return fOwn; }

private:
    size_t fSize() const { return fView ? fViewSize : fOwn.size(); }
    std::vector<uint8_t> fOwn;
    const uint8_t *fView = nullptr;
    size_t fViewSize = 0;
    size_t fPosition = 0;
};

// Reads another stream through a buffer of `bufferSize` bytes. Owns the
// source when told so.
class TReadStream : public TStream {
public:
    TReadStream(TStream *source, int32_t bufferSize, bool ownsSource);
    ~TReadStream() override;
    void PutBytes(int32_t count, const void *buffer) override;  // raises wrPermErr
    void GetBytes(int32_t count, void *buffer) override;
    int64_t GetPosition() override { return fSourcePosition - int64_t(fEnd - fAt); }
    void SetPosition(int64_t position) override;
    int64_t GetSize() override;
    TStream *Source() const { return fSource; }

private:
    TStream *fSource;
    bool fOwnsSource;
    std::vector<uint8_t> fBuffer;
    size_t fAt = 0, fEnd = 0;
    int64_t fSourcePosition = 0;  // where the source stands after the buffered bytes
    int64_t fSize = -1;           // the source's length, asked once
};

// Writes to another stream through a buffer of `bufferSize` bytes. Flush
// hands the buffered bytes on; deleting the stream does not (a failure
// could not be reported), so writers call Flush when they are done.
class TWriteStream : public TStream {
public:
    TWriteStream(TStream *target, int32_t bufferSize, bool ownsTarget);
    ~TWriteStream() override;
    void PutBytes(int32_t count, const void *buffer) override;
    void GetBytes(int32_t count, void *buffer) override;  // raises paramErr
    int64_t GetPosition() override;
    void SetPosition(int64_t position) override;
    int64_t GetSize() override;
    void Flush();
    TStream *Target() const { return fTarget; }

private:
    TStream *fTarget;
    bool fOwnsTarget;
    std::vector<uint8_t> fBuffer;
    size_t fUsed = 0;
};
