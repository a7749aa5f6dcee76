// What the format files share inside the layer: each format's own state,
// the area-only transfer engine and the image resource readers.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "RasterFormats.h"

namespace regionedit {

// How a format lays out its pixels, as the transfer engine sees them. A
// "unit" is one contiguous line of the file: a whole row of all samples in
// a chunky layout (unitChannels = samples per pixel), or one channel's row
// in a planar one (unitChannels = 1).
struct TransferLayout {
    int32_t rows = 0;
    int32_t columns = 0;
    int32_t channels = 0;
    int32_t unitChannels = 1;
    // Planar layouts: visit channel after channel, each over all the area's
    // rows (the native layout), rather than row after row with every channel
    // of the row (Scitex).
    bool channelOuter = false;
    // The file position of column 0 of the unit holding (row, channel).
    std::function<int64_t(int32_t row, int32_t channel)> unitStart;
    // The format's correction of the area's bytes in a buffer tile; its own
    // inverse, so the same call serves both directions. May be empty.
    std::function<void(const PixelTile &buffer, const TileArea &area)> correct;
};

// 499 unless the area lies inside the image; 1 when it is empty (nothing to
// move), 0 otherwise.
OSErr CheckArea(const TileArea &area, int32_t rows, int32_t columns, int32_t channels);
// Moves the area between the file and the tile, touching only its bytes.
OSErr TransferArea(int16_t refNum, const TransferLayout &layout, const PixelTile &tile, const TileArea &area,
                   bool put);

// Parses an image resource block of `size` bytes at `position`; on any
// failure the list is disposed of and the error returned.
OSErr ParseImageResources(int16_t refNum, int64_t position, int64_t size, ImageResourceEntry **list);
// Every "8BIM" resource of the file's fork, detached into the list; a file
// without a fork (-39) gives an empty list.
OSErr GetImageResourcesFromResourceFork(const RasterFileSpec &fileSpec, ImageResourceEntry **list);

struct TIFFFileState {
    RasterFileSpec fileSpec{};
    int16_t refNum = 0;
    bool littleEndian = false;
    int64_t ifdOffset = 0;
    int64_t nextIFD = 0;
    int32_t width = -1;
    int32_t height = -1;
    int32_t bitsPerSample = 1;
    int32_t compression = 1;
    int32_t photometric = -1;  // -1: absent
    int32_t samplesPerPixel = 1;
    float xResolution = 0.0f;
    float yResolution = 0.0f;
    int32_t planarConfiguration = 1;
    int32_t resolutionUnit = 2;
    int32_t predictor = 1;
    uint8_t *colorTable = nullptr;  // 768 bytes from NewPtr
    std::vector<uint32_t> stripOffsets;
    std::vector<uint32_t> stripByteCounts;
    bool offsetsGiven = false;
    bool byteCountsGiven = false;
    int64_t rowsPerStrip = 0;
    int32_t tileWidth = 0;
    int32_t extraSamples = 0;
    int32_t fillOrder = 1;
    bool tiled = false;
    bool dotRangeAscending = true;
    bool invert = false;
    ImageResourceEntry *resources = nullptr;
};

struct ScitexFileState {
    RasterFileSpec fileSpec{};
    int16_t refNum = 0;
    int32_t units = 0;
    int32_t channels = 0;
    double heightUnits = 0.0;
    double widthUnits = 0.0;
    int32_t rows = 0;
    int32_t columns = 0;
    ImageResourceEntry *resources = nullptr;
};

struct LG2FileState {
    RasterFileSpec fileSpec{};
    int16_t refNum = 0;
    int32_t channels = 0;
    int32_t rows = 0;
    int32_t columns = 0;
    int16_t unused = 0;
    int16_t mode = 0;
    uint8_t *colorTable = nullptr;  // 768 bytes from NewPtr
    Fixed hRes = 0;
    Fixed vRes = 0;
    Handle resource1018 = nullptr;
    ImageResourceEntry *resources = nullptr;
};

OSErr TIFFFormatOpen(TIFFFileState &state, const RasterFileSpec &fileSpec);
OSErr TIFFFormatGetTile(TIFFFileState &state, const PixelTile &tile, const TileArea &area);
OSErr TIFFFormatPutTile(TIFFFileState &state, const PixelTile &tile, const TileArea &area);
void TIFFFormatClose(TIFFFileState &state);
void TIFFDescribe(const TIFFFileState &state, RasterFormatState &out);

OSErr ScitexFormatOpen(ScitexFileState &state, const RasterFileSpec &fileSpec);
OSErr ScitexFormatGetTile(ScitexFileState &state, const PixelTile &tile, const TileArea &area);
OSErr ScitexFormatPutTile(ScitexFileState &state, const PixelTile &tile, const TileArea &area);
void ScitexFormatClose(ScitexFileState &state);
void ScitexDescribe(const ScitexFileState &state, RasterFormatState &out);

OSErr LG2FormatOpen(LG2FileState &state, const RasterFileSpec &fileSpec);
OSErr LG2FormatGetTile(LG2FileState &state, const PixelTile &tile, const TileArea &area);
OSErr LG2FormatPutTile(LG2FileState &state, const PixelTile &tile, const TileArea &area);
void LG2FormatClose(LG2FileState &state);
void LG2Describe(const LG2FileState &state, RasterFormatState &out);

// A double as a float, clamped to the float range (resolutions from
// hostile headers can be far outside it).
float ClampToFloat(double value);

}  // namespace regionedit
