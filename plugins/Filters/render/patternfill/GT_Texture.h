// The texture of the pattern fill: a grey image read from the first channel
// of a native document, and the stream it is read through. Shared by the
// module, its tests and its fuzz target.
#pragma once

#include <cstdint>

#include "protocol/Types.h"
#include "ridedu/files/Files.h"

constexpr int16_t kGTAboutID = 16000;
constexpr int16_t kGTHostAlertID = 16000;    // the host lacks what the fill needs
constexpr int16_t kGTFormatAlertID = 16001;  // not a texture document this filter reads
constexpr int16_t kGTLoadAlertID = 16002;    // the file could not be opened or read
constexpr int16_t kGTDataAlertID = 16003;    // damaged run-length data
constexpr int16_t kGTFileDialogID = 16006;
constexpr int16_t kGTSignatureList = 16000;  // 'STR#': item 1 is the native signature
constexpr OSType kGTDocumentType = FourCC("8BLG");
constexpr int32_t kGTMaxSide = 30000;        // the host's largest document side

// The texture: one byte a pixel, rows `rowBytes` apart (equal to the width).
class GT_tile {
public:
    uint8_t *pixels;
    uint16_t width;
    uint16_t height;
    int32_t rowBytes;

    bool Loaded() const { return pixels != nullptr; }
    // Frees the pixels (if any) and clears the texture.
    void Free();
};
static_assert(sizeof(GT_tile) == 16);

// A file's data fork, opened read-only, read from its mark.
class GT_istream {
public:
    explicit GT_istream(const FSSpec &fileSpec);
    ~GT_istream();
    GT_istream(const GT_istream &) = delete;
    GT_istream &operator=(const GT_istream &) = delete;

    bool IsOpen() const { return refNum_ != 0; }
    void Close();

    // 1 only when exactly `count` bytes were read.
    int ReadBytes(void *buffer, int64_t count);
    // Each true when the value was read whole.
    bool ReadUint8(uint8_t &value);
    bool ReadUint16(uint16_t &value);
    bool ReadUint32(uint32_t &value);
    bool ReadSint8(int8_t &value);
    bool ReadSint16(int16_t &value);
    bool ReadSint32(int32_t &value);
    // Moves the mark on by `count` bytes; false when that passes the end.
    bool Skip(int64_t count);
    // The bytes from the mark to the end of the file (0 when it cannot tell).
    int64_t Remaining() const;

private:
    int16_t refNum_ = 0;
};

// Reads a texture document from `in` into `tile` (which must be empty).
// `signature` is the four characters the file must begin with. Returns 0,
// the alert that tells the user what was wrong (kGTFormatAlertID,
// kGTLoadAlertID, kGTDataAlertID), or resultNoMemory; on any failure
// nothing stays allocated.
int16_t GT_ReadTile(GT_istream &in, OSType signature, GT_tile &tile);
