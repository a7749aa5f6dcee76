// GIF files: the revert information block, the module's globals and the
// procedures of its read, options, estimate and write sequences.
//
// A file is a 13-byte header (signature "GIF87a" or "GIF89a", logical
// screen width and height, packed byte, background index, aspect byte),
// an optional global colour table, then blocks: ',' an image (descriptor,
// optional local table, LZW minimum code size, data sub-blocks), '!' an
// extension (label, sub-blocks), ';' the trailer. Words are little-endian.
#pragma once

#include <cstdint>

#include "CodePacker.h"
#include "FormatCommon.h"
#include "LZWCodec.h"
#include "protocol/Endian.h"

namespace gif {

constexpr int32_t kHeaderBytes = 13;          // signature and screen descriptor
constexpr int32_t kMaxScreenSide = 32767;
constexpr uint8_t kImageIntroducer = ',';
constexpr uint8_t kExtensionIntroducer = '!';
constexpr uint8_t kTrailer = ';';

// GIFInfo: what a scan of the file found, kept with the document as its
// revert information so that the file is scanned once per document. A save
// stores the description of the file it wrote.
struct GIFInfo {
    be_int16 screenWidth;      // logical screen (document) columns
    be_int16 screenHeight;     // rows
    uint8_t composite;         // the images do not simply cover the screen: background first
    uint8_t needsRGB;          // more than one colour table: the document is RGB
    uint8_t hasGlobalTable;
    uint8_t reserved7;
    be_int16 colorBits;        // colour resolution; when writing, bits per pixel
    be_int16 globalTableBits;  // the global table holds 2^bits entries
    be_int16 backgroundIndex;
    be_int16 aspectByte;
    be_int32 totalRows;        // progress total
    be_int32 fileLength;       // end of file when scanned or written
    be_int32 globalTablePos;   // file position of the global table
    be_int32 firstBlockPos;    // first block after the header and global table
    be_int32 localTablePos;    // the only local table of a file without a global one, else 0
};
static_assert(sizeof(GIFInfo) == 36);

// Reader states.
enum : int16_t { stateBackground = 0, stateScanning = 1, stateDecoding = 2, stateDone = 3 };

struct GIFGlobals {
    FormatBlock *stuff;
    OSErr result;
    FastFile file;
    lzw::LZWData *lzw;               // NewPtr block: it must not move while the codec runs
    fmtcommon::FormatBuffers buffers;

    // The file, as GIFInfo gives it.
    int32_t screenWidth, screenHeight;
    Boolean rgb;                     // the document is RGB
    Boolean composite;
    int16_t backgroundIndex;
    int32_t totalRows;
    int32_t rowBytes;                // of the pixel buffer
    int32_t rowsPerBuffer;
    uint8_t globalTable[768];        // R, G, B of each entry; zeros past the table
    uint8_t imageTable[768];         // the table the current image's indices go through (RGB)

    // Reading.
    int16_t state;
    int32_t rowsDone;                // progress
    int32_t backgroundRow;           // next band of the background pass
    int32_t left, top, width, height, right, bottom;  // the current image
    int32_t visibleColumns;          // of each row, those inside the screen
    int32_t visibleRows;             // image rows above the screen's bottom
    int16_t pass;                    // interlace pass 1-4, 0 when not interlaced
    int32_t imageRow;                // next image row to decode
    int16_t dataSize;                // LZW minimum code size
    // The image data, in sub-blocks.
    Boolean dataEnded;               // the zero-length block that ends the data was read
    uint8_t block[256];              // scratch for sub-blocks skipped

    // Writing.
    int32_t colorCount;
    int16_t bitsPerPixel;
    int32_t writeWidth, writeHeight;
    int32_t writeRowBytes;
    uint8_t characterOf[256];        // the character written for each index
    uint8_t *rowCharacters;          // NewPtr: a bitmap row as one character per pixel
    lzw::GIFCodePacker packer;
    Boolean encoderStarted;
};

// The stream every byte helper of this module uses: little-endian.
inline fmtcommon::FormatFile File(const GIFGlobals &g)
{
    fmtcommon::FormatFile f;
    f.stream = g.file;
    f.refNum = FormatFileRefNum(g.stuff);
    f.order = fmtcommon::ByteOrder::littleEndian;
    return f;
}

// Scans the file into the revert information. Sets g.result on failure.
void ReadHeader(GIFGlobals &g, GIFInfo &info);
// Whether a GIFInfo handed back with the document still describes the
// open file of `fileLength` bytes.
bool InfoDescribes(const GIFInfo &info, int32_t fileLength);

void DoReadPrepare(GIFGlobals &g);
void DoReadStart(GIFGlobals &g);
void DoReadContinue(GIFGlobals &g);
void DoReadFinish(GIFGlobals &g);

void DoOptionsPrepare(GIFGlobals &g);
void DoOptionsStart(GIFGlobals &g);
void DoEstimatePrepare(GIFGlobals &g);
void DoEstimateStart(GIFGlobals &g);
void DoWritePrepare(GIFGlobals &g);
void DoWriteStart(GIFGlobals &g);
void DoWriteContinue(GIFGlobals &g);
void DoWriteFinish(GIFGlobals &g);

// Releases the codec state and its tables.
void ReleaseCodec(GIFGlobals &g);

}  // namespace gif
