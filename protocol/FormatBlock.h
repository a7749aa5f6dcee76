// The parameter block of a file-format module.
#pragma once

#include <cstdint>

#include "protocol/HostProcs.h"
#include "protocol/Types.h"

struct FSSpec;

struct FormatBlock {
    int32_t reserved_0;
    AbortProc abortProc;                 // 4
    ProgressProc progressProc;           // 8   (rows done, total rows)
    int32_t memoryRequest;               // 12
    int32_t minFileBytes;                // 16
    int32_t maxFileBytes;                // 20
    int32_t minExtraBytes;               // 24  second estimate pair; the modules write 0
    int32_t maxExtraBytes;               // 28
    int32_t fileRef;                     // 32  low 16 bits: the open file's reference number
    int32_t reserved_36;
    FSSpec *fileSpec;                    // 40
    int16_t colorMode;                   // 44
    int16_t imageHeight;                 // 46
    int16_t imageWidth;                  // 48
    int16_t bitDepth;                    // 50
    int16_t planeCount;                  // 52
    int16_t reserved_54;
    Fixed horizontalRes;                 // 56
    Fixed verticalRes;                   // 60
    uint8_t redTable[256];               // 64
    uint8_t greenTable[256];             // 320
    uint8_t blueTable[256];              // 576
    void *pixels;                        // 832
    Rect pixelRect;                      // 836
    int16_t firstPlane;                  // 844
    int16_t lastPlane;                   // 846
    int16_t columnStride;                // 848
    int16_t reserved_850;
    int32_t rowStride;                   // 852
    int32_t planeStride;                 // 856
    int16_t planeMap[16];                // 860
    uint8_t reserved_892;
    Boolean imageReoriented;             // 893  set when the reader turned the image upright
    uint8_t reserved_894[10];
    int16_t acceptedModes;               // 904  bit m set: the host takes colorMode m
    int16_t reserved_906;
    Handle revertInfo;                   // 908
    NewHandleProc newHandleProc;         // 912
    DisposeHandleProc disposeHandleProc; // 916
    uint8_t reserved_920[52];
    BufferProcs *bufferProcs;            // 972
    uint8_t reserved_976[200];
};

// The reference number held in fileRef.
inline int16_t FormatFileRefNum(const FormatBlock *b) { return int16_t(b->fileRef & 0xFFFF); }
