// The parameter block of a filter module, passed anew on every call.
// Fields keep their published order; the gaps are the host's own fields.
#pragma once

#include <cstdint>

#include "protocol/HostProcs.h"
#include "protocol/Types.h"

// Each reserved_N gap is named by its byte offset, and like the trailing comments it assumes
// four-byte pointers. A new field may only replace reserved bytes of its own size, or every later
// offset moves.
struct FilterRecord {
    int32_t reserved_0;
    AbortProc abortProc;                 // 4
    ProgressProc progressProc;           // 8
    Handle parameterHandle;              // 12  the module's settings record
    int32_t reserved_16;
    int16_t planeCount;                  // 20
    // The Rect sits at 22, on a two-byte boundary, which its 16-bit members allow. With RGBColor 6
    // bytes wide, the two colours fill 30 to 41, and reserved_42 pads to extraMemory at 48.
    Rect targetRect;                     // 22
    RGBColor backgroundRGB;              // 30
    RGBColor foregroundRGB;              // 36
    uint8_t reserved_42[6];
    int32_t extraMemory;                 // 48
    Rect srcRect;                        // 52
    int16_t srcFirstPlane;               // 60
    int16_t srcLastPlane;                // 62
    Rect dstRect;                        // 64
    int16_t dstFirstPlane;               // 72
    int16_t dstLastPlane;                // 74
    void *srcPixels;                     // 76
    int32_t srcRowStride;                // 80
    void *dstPixels;                     // 84
    int32_t dstRowStride;                // 88
    Boolean floating;                    // 92
    Boolean hasMask;                     // 93
    Boolean autoMasking;                 // 94
    // Fill after the three Booleans at 92 to 94 puts maskArea at 96.
    uint8_t reserved_95;
    Rect maskArea;                       // 96
    void *maskPixels;                    // 104
    int32_t maskRowStride;               // 108
    uint8_t backgroundPlanes[4];         // 112
    uint8_t foregroundPlanes[4];         // 116
    OSType hostSignature;                // 120
    HostQueryProc hostQuery;             // 124
    int16_t colorMode;                   // 128
    uint8_t reserved_130[62];
    BufferProcs *bufferSuite;            // 192
    int32_t reserved_196;
    EventProc eventProc;                 // 200
    PixelDisplayProc pixelDisplayProc;   // 204
    HandleProcs *handleProcs;            // 208
    uint8_t reserved_212[12];
    AdvanceStateProc advanceProc;        // 224
    Boolean supportsAbsolute;            // 228
    Boolean wantsAbsolute;               // 229
    uint8_t reserved_230[2];
    FilterPropertyProc propertyProc;     // 232
    uint8_t reserved_236[2];
    // The three padding fields, at 238 to 242, are where the kPadding values below go, one for
    // each buffer.
    int16_t srcPadding;                  // 238
    int16_t dstPadding;                  // 240
    int16_t maskPadding;                 // 242
    int8_t samplingLevel;                // 244
    // Three fill bytes after the 8-bit samplingLevel at 244 align srcSampleRate to 248.
    uint8_t reserved_245[3];
    Fixed srcSampleRate;                 // 248
    Fixed maskSampleRate;                // 252
    int32_t reserved_256;
    int16_t srcLayerPlanes;              // 260
    int16_t srcAlphaPlanes;              // 262
    int16_t srcMaskPlanes;               // 264
    uint8_t reserved_266[4];
    int16_t dstLayerPlanes;              // 270
    int16_t dstAlphaPlanes;              // 272
    int16_t dstMaskPlanes;               // 274
    uint8_t reserved_276[24];
    // The column strides here are 32-bit, unlike the 16-bit columnStride of AcquireRecord and
    // FormatBlock.
    int32_t srcColumnStride;             // 300
    int32_t reserved_304;
    int32_t dstColumnStride;             // 308
    uint8_t reserved_312[200];           // room the host keeps for itself
};

// Padding values a module may request for rectangles that leave the image.
enum : int16_t {
    // These are int16_t to match the width of srcPadding, dstPadding and maskPadding.
    kPaddingReplicateEdge = -1,
    kPaddingErrorOutside = -2,
    kPaddingLeaveUnchanged = -3,
};

// Colour modes as the records number them.
enum : int16_t {
    // The same numbers serve as bit positions in FormatBlock's acceptedModes, so a host taking
    // grayscale and RGB sets bits 1 and 3, giving 0x000A. They also match LGPixelMap's imageMode
    // numbers for grey, indexed, RGB, CMYK and Lab.
    kModeBitmap = 0,
    kModeGrayScale = 1,
    kModeIndexedColor = 2,
    kModeRGBColor = 3,
    kModeCMYKColor = 4,
    kModeHSLColor = 5,
    kModeHSBColor = 6,
    kModeMultichannel = 7,
    kModeDuotone = 8,
    kModeLabColor = 9,
};

// hostQuery selectors.
enum : int16_t { kHostQueryInterpolation = 2 };
