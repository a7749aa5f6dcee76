// The parameter blocks of acquire and export modules.
#pragma once

#include <cstdint>

#include "protocol/HostProcs.h"
#include "protocol/Types.h"

// The block an acquire module receives; the trailing offset comments give each field's byte
// position on a 32-bit build, where every procedure and pointer field takes four bytes, so
// abortProc lands at 4 and memoryBudget at 12.
struct AcquireRecord {
    int32_t reserved_0;
    AbortProc abortProc;                 // 4
    ProgressProc progressProc;           // 8
    int32_t memoryBudget;                // 12
    int16_t colorMode;                   // 16
    int16_t imageHeight;                 // 18
    int16_t imageWidth;                  // 20
    int16_t bitDepth;                    // 22
    int16_t planeCount;                  // 24
    // Two bytes of fill after planeCount at 24 bring the Fixed resolutions to the four-byte
    // boundary at 28.
    int16_t reserved_26;
    Fixed horizontalRes;                 // 28
    Fixed verticalRes;                   // 32
    uint8_t redTable[256];               // 36
    uint8_t greenTable[256];             // 292
    uint8_t blueTable[256];              // 548
    void *pixels;                        // 804  null: no more data
    Rect pixelRect;                      // 808
    int16_t firstPlane;                  // 816
    int16_t lastPlane;                   // 818
    int16_t columnStride;                // 820
    // Fill after columnStride at 820 keeps rowStride on a four-byte boundary at 824.
    int16_t reserved_822;
    int32_t rowStride;                   // 824
    int32_t planeStride;                 // 828
    // A Str255 occupies 256 bytes, length byte included, so documentVolume follows at 832 + 256 =
    // 1088.
    Str255 documentName;                 // 832
    int16_t documentVolume;              // 1088
    Boolean documentChanged;             // 1090
    // One byte after the Boolean at 1090 brings hostSignature to 1092.
    uint8_t reserved_1091;
    OSType hostSignature;                // 1092
    uint8_t reserved_1096[100];
    BufferProcs *bufferProcs;            // 1196
    ResourceProcs *resourceProcs;        // 1200
    EventProc eventProc;                 // 1204
    int32_t reserved_1208;
    PixelDisplayProc pixelDisplayProc;   // 1212
    uint8_t reserved_1216[200];
};

// The first 804 bytes match AcquireRecord field for field, but from there the order differs:
// pixelRect comes before pixels, and there is no column or plane stride. Code must therefore not
// read either record's later fields through the other's offsets.
struct ExportRecord {
    int32_t reserved_0;
    AbortProc abortProc;                 // 4
    ProgressProc progressProc;           // 8
    int32_t memoryBudget;                // 12
    int16_t colorMode;                   // 16
    int16_t imageHeight;                 // 18
    int16_t imageWidth;                  // 20
    int16_t bitDepth;                    // 22
    int16_t planeCount;                  // 24
    int16_t reserved_26;
    Fixed horizontalRes;                 // 28
    Fixed verticalRes;                   // 32
    uint8_t redTable[256];               // 36
    uint8_t greenTable[256];             // 292
    uint8_t blueTable[256];              // 548
    Rect pixelRect;                      // 804  band wanted next; all zero: no more requests
    int16_t firstPlane;                  // 812
    int16_t lastPlane;                   // 814
    void *pixels;                        // 816
    int32_t rowStride;                   // 820
    Str255 documentName;                 // 824
    // documentName ends at 824 + 256 = 1080, and these two bytes put documentChanged at 1082.
    uint8_t reserved_1080[2];
    Boolean documentChanged;             // 1082
    // Sixty-nine bytes carry the block from 1083 to bufferProcs at 1152.
    uint8_t reserved_1083[69];
    BufferProcs *bufferProcs;            // 1152
    ResourceProcs *resourceProcs;        // 1156
    EventProc eventProc;                 // 1160
    int32_t reserved_1164;
    HandleProcs *handleProcs;            // 1168
    ColorPickerProc colorPickerProc;     // 1172
    ExportPropertyProc propertyProc;     // 1176
    AdvanceStateProc advanceProc;        // 1180
    int16_t reserved_1184;
    int16_t hasTransparency;             // 1186
    uint8_t reserved_1188[20];
    PropertyProcs *propertyProcs;        // 1208
    uint8_t reserved_1212[200];
};
