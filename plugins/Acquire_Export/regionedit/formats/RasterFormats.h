// Region edit's raster format layer: recognises TIFF, Scitex CT and the
// host's native planar layout, reads each kind's header into one common
// description, and moves rectangles of pixels between a file and memory in
// place. A transfer touches only the bytes that hold the area: Get reads and
// Put writes exactly those byte runs, so everything else in the file stays
// as it was, and files are never extended or truncated. Positions, sizes and
// their products are 64-bit throughout, so files above 4 GB work.
#pragma once

#include <cstdint>

#include "protocol/Results.h"
#include "protocol/Types.h"

struct FSSpec;

namespace regionedit {

// Format tags (four-character codes).
constexpr OSType kTagTIFF = FourCC("TIFF");
constexpr OSType kTagScitex = FourCC("..CT");
constexpr OSType kTag8BIM = FourCC("8BIM");  // the native layout, and the native image resources' type
constexpr OSType kTagUnknown = FourCC("????");

// Result codes of this layer (File Manager and Resource Manager codes pass
// through unchanged, -108 when memory runs out).
constexpr OSErr kScitexBadUnits = resultScitexBadUnits;        // 100: units neither 0 (mm) nor 1 (inch)
constexpr OSErr kScitexBadSize = resultScitexBadSize;          // 101: physical height or width not above 0
constexpr OSErr kScitexBadChannels = resultScitexBadChannels;  // 102: channel count outside 1..16
constexpr OSErr kTIFFMalformed = resultTIFFMalformed;          // 300: malformed, inconsistent or unsafe TIFF
constexpr OSErr kNotRecognised = resultRasterNotRecognised;    // 498: a kind of file this layer does not handle
constexpr OSErr kRasterFailed = resultRasterFailed;            // 499: unsupported layout, bad area, missing data
constexpr OSErr kFileLengthChanged = resultFileLengthChanged;  // -41: the file is no longer as long as when opened

// Colour modes in the host's numbering.
enum : int16_t {
    kModeBitmap = 0,
    kModeGrey = 1,
    kModeIndexed = 2,
    kModeRGB = 3,
    kModeCMYK = 4,
    kModeLab = 9,
    kModeOther = 99,  // a mode the file uses that the host has no number for
};

// A file: volume, 2 bytes of padding, parent folder id, a name of up to 63
// characters (length-prefixed, 64 bytes). 72 bytes in memory; where it
// leaves memory it is written big-endian by SpecToBytes.
struct RasterFileSpec {
    int16_t vRefNum = 0;
    int16_t padding = 0;
    int32_t parID = 0;
    Str63 name{};
};
static_assert(sizeof(RasterFileSpec) == 72);
constexpr size_t kFileSpecBytes = 72;
void SpecToBytes(const RasterFileSpec &fileSpec, uint8_t out[kFileSpecBytes]);
// The same file as the host's FSSpec record names it.
RasterFileSpec RasterFileSpecOf(const FSSpec &fs);
RasterFileSpec SpecFromBytes(const uint8_t in[kFileSpecBytes]);

// The common description of an open file. Zero-filled by RasterFormatOpen.
struct RasterFormatState {
    OSType tag;
    void *priv;            // the format's own state, null when closed
    int16_t mode;          // kModeBitmap ... kModeOther
    int16_t bits;          // bits per channel
    int16_t planar;        // 1: each channel a plane spanning the whole image
    int32_t columns;
    int32_t rows;
    int16_t channels;
    uint8_t *colorTable;   // 768 bytes (256 red, 256 green, 256 blue) or null
    float hRes;            // pixels per inch
    float vRes;
    int64_t length;        // the file's length when it was opened
};

// What region edit keeps per transaction.
struct RasterFileInfo {
    RasterFileSpec fileSpec;
    RasterFormatState state;
    int32_t rememberedColumns;
    int32_t rememberedRows;
    Rect selection;        // file pixel coordinates
    int32_t selectionHeight;
    int32_t selectionWidth;
};

// A part of a tile: rows [top, bottom), columns [left, right), channels
// [firstChannel, channelLimit), in file pixel coordinates.
struct TileArea {
    int32_t top, left, bottom, right;
    int32_t firstChannel, channelLimit;
};

// A block of pixels in memory. The byte of channel c at (row r, column h)
// lies at base + (r - top) * rowStep + (h - left) * columnStep
// + (c - firstChannel) * channelStep, with the tile's own area.
struct PixelTile {
    uint8_t *base;
    TileArea area;
    int32_t rowStep;
    int32_t columnStep;
    int32_t channelStep;
};

// The image resources of a file, newest first.
struct ImageResourceEntry {
    ImageResourceEntry *next;
    OSType type;
    int16_t id;
    StringPtr name;  // own block, length-prefixed; null when empty
    Handle data;
};
// The data of the first "8BIM" entry with this id, or null.
Handle GetImageResource(const ImageResourceEntry *list, int16_t id);
// Adds an entry at the front; the list takes the name and data. -108 when
// no memory is left (the name and data are then disposed of).
OSErr AddImageResource(ImageResourceEntry **list, OSType type, int16_t id, StringPtr name, Handle data);
void DisposeImageResources(ImageResourceEntry **list);

OSErr SetupRasterFormats();
// The file types a file dialog offers: "8BIM", "TIFF", "..CT", "TEXT",
// "????", four blanks. 499 when capacity is below 6.
OSErr RasterFormatsMacFileTypes(OSType *types, int16_t capacity, int16_t *count);
// The format a file of this type and name is: the type itself, or for the
// typeless types "TEXT", "????" and four blanks the name's ending (.TIF,
// .TIFF, .SCT in any case); kTagUnknown for anything else.
OSErr RasterFormatRecognize(const RasterFileSpec &fileSpec, OSType fileType, OSType *tag);
// Opens the file and describes it. 498 for a file of no known kind; the
// format's codes otherwise. The state is closed again after a failure.
OSErr RasterFormatOpen(RasterFormatState *state, const RasterFileSpec &fileSpec);
// Copies the area's pixels from the file into the tile (Get) or from the
// tile into the file (Put). An area or channel range outside the image is
// refused (499) before a byte moves; an empty area moves nothing. A state
// with no file open does nothing and returns 0. Put first compares the
// file's length with the length it had when opened: a file that another
// program shortened or extended meanwhile gets no byte (-41), so a write
// can never land past its end or extend it.
OSErr RasterFormatGetTile(RasterFormatState *state, const PixelTile &tile, const TileArea &area);
OSErr RasterFormatPutTile(RasterFormatState *state, const PixelTile &tile, const TileArea &area);
// The storage choices of an open TIFF, which region edit checks before it
// reads or writes one; false when the open file is not a TIFF.
struct TIFFStorage {
    int32_t compression, planarConfiguration, predictor, fillOrder;
    bool tiled;
};
bool RasterFormatTIFFStorage(const RasterFormatState &state, TIFFStorage *storage);
// Closes the file and frees the format's state; safe to call twice.
OSErr RasterFormatClose(RasterFormatState *state);

// Copies sourceArea of the source tile to the destination tile starting at
// destinationArea's top, left and first channel. Both areas must span the
// same number of channels, else nothing is copied.
void CopyTile(const PixelTile &source, const TileArea &sourceArea, const PixelTile &destination,
              const TileArea &destinationArea);
// x -> 255 - x over the area.
void InvertTile(const PixelTile &tile, const TileArea &area);
// x -> x + 128 (mod 256) over the area: signed <-> offset encoding.
void ToggleSignTile(const PixelTile &tile, const TileArea &area);

// A locked block of rowsGot rows of rowBytes (1 <= rowsGot <= rowsWanted)
// in whichever memory zone has room, leaving 40000 bytes free in each.
// -108 when not even one row fits; -50 for a row size or count below 1.
OSErr AllocateBigBuffer(int64_t rowBytes, int64_t rowsWanted, int64_t *rowsGot, Handle *buffer);
void DisposeBigBuffer(Handle *buffer);

// Thin wrappers over the host's File and Resource Managers. Counts below 1
// read or write nothing and succeed. A short read gives eofErr.
OSErr OpenFile(const RasterFileSpec &fileSpec, int16_t *refNum);
OSErr CloseFile(int16_t *refNum);
OSErr ReadBytes(int16_t refNum, int64_t count, void *buffer);
OSErr WriteBytes(int16_t refNum, int64_t count, const void *buffer);
OSErr ReadBytesAt(int16_t refNum, int64_t position, int64_t count, void *buffer);
OSErr WriteBytesAt(int16_t refNum, int64_t position, int64_t count, const void *buffer);
OSErr SkipBytes(int16_t refNum, int64_t count);
OSErr SeekTo(int16_t refNum, int64_t position);
OSErr SeekToEOF(int16_t refNum);
OSErr GetPosition(int16_t refNum, int64_t *position);
OSErr GetFileLength(int16_t refNum, int64_t *length);
OSErr ReadByte(int16_t refNum, uint8_t *value);
OSErr ReadWord(int16_t refNum, bool littleEndian, uint16_t *value);
OSErr ReadLong(int16_t refNum, bool littleEndian, uint32_t *value);
OSErr ReadPString(int16_t refNum, Str255 value);
// Opens the file's resource fork read-only and makes it current; the
// Resource Manager's error when it cannot.
OSErr OpenResourceFile(const RasterFileSpec &fileSpec, int16_t *resRefNum);
OSErr GetFileType(const RasterFileSpec &fileSpec, OSType *fileType);
// False when the file or its volume is locked.
OSErr GetFileWriteable(const RasterFileSpec &fileSpec, bool *writeable);

}  // namespace regionedit
