// Procedures and service tables that the host places in the parameter
// records. The tables' slot order is fixed: on a 32-bit build each slot lies
// at the byte the modules address it by (entry at byte 4, 8, 16 ...).
#pragma once

#include <cstdint>

#include "protocol/Types.h"

struct EventRecord;  // Toolbox event, defined by the host layer
struct LGPixelMap;

typedef Boolean (*AbortProc)();
typedef void (*ProgressProc)(int32_t done, int32_t total);
typedef OSErr (*HostQueryProc)(int16_t selector, int32_t *value);
typedef OSErr (*AdvanceStateProc)();
typedef void (*EventProc)(EventRecord *event);
// Draws pixels into the current port: the map, the part of it to draw, the
// destination row and column in the port, and a final argument of 0.
typedef OSErr (*PixelDisplayProc)(const LGPixelMap *source, const VRect *sourceArea, int32_t dstRow,
                                  int32_t dstCol, void *platformContext);
// Document property query: signature '8BIM', key, index, simple value, complex value.
typedef OSErr (*FilterPropertyProc)(OSType signature, OSType key, int16_t index, int32_t *simpleValue,
                                    Handle *complexValue);
typedef OSErr (*ExportPropertyProc)(OSType signature, OSType key, int32_t index, int32_t *simpleValue,
                                    Handle *complexValue);
typedef OSErr (*PropertySetProc)(OSType signature, OSType key, int32_t index, int32_t simpleValue,
                                 Handle complexValue);
typedef OSErr (*ColorPickerProc)(void *request);
// The request a module hands ColorPickerProc (36 bytes on the original
// 32-bit hosts). On success (result 0) the host writes the chosen colour's
// components, 0 to 255, over the starting ones; any other result leaves
// them. The bytes the host does not read are zero.
struct ColorPickerRequest {
    int32_t size;              // 0: 36
    int16_t selector;          // 4: 0
    int16_t sourceSpace;       // 6: 0
    int16_t resultSpace;       // 8: 0
    int16_t reserved_10;
    int32_t reserved_12;
    int32_t reserved_16;
    int16_t red, green, blue;  // 20: 0..255, the high bytes of the starting colour
    int16_t reserved_26;
    int32_t reserved_28;
    const uint8_t *prompt;     // 32: length-prefixed
};
typedef Handle (*NewHandleProc)(int32_t size);
typedef void (*DisposeHandleProc)(Handle handle);

// Large buffers. A buffer is named by an opaque id.
typedef struct HostBuffer *BufferID;
typedef OSErr (*AllocateBufferProc)(int32_t size, BufferID *bufferID);
typedef Ptr (*LockBufferProc)(BufferID bufferID, Boolean moveHigh);
typedef void (*UnlockBufferProc)(BufferID bufferID);
typedef void (*FreeBufferProc)(BufferID bufferID);
typedef int32_t (*BufferSpaceProc)();
// Strip buffer: rows of rowBytes, at least minRows and at most maxRows, the
// row count a multiple of rowStep; the rows granted are written to rowsGot.
typedef OSErr (*AllocateStripBufferProc)(int32_t rowBytes, int16_t minRows, int16_t maxRows, int16_t rowStep,
                                         int16_t *rowsGot, BufferID *bufferID);

struct BufferProcs {
    int16_t bufferProcsVersion;
    int16_t numBufferProcs;
    AllocateBufferProc allocateProc;     // byte 4
    LockBufferProc lockProc;             // byte 8
    UnlockBufferProc unlockProc;         // byte 12
    FreeBufferProc freeProc;             // byte 16
    BufferSpaceProc spaceProc;           // byte 20
    AllocateStripBufferProc allocateStripProc;  // byte 24
};

struct HandleProcs {
    int16_t handleProcsVersion;
    int16_t numHandleProcs;
    NewHandleProc newProc;
    DisposeHandleProc disposeProc;
    int32_t (*getSizeProc)(Handle h);
    OSErr (*setSizeProc)(Handle h, int32_t newSize);
    Ptr (*lockProc)(Handle h, Boolean moveHigh);
    void (*unlockProc)(Handle h);
};

// Resources of the document being created or exported.
struct ResourceProcs {
    int16_t resourceProcsVersion;
    int16_t numResourceProcs;
    int16_t (*countProc)(ResType type);
    Handle (*getProc)(ResType type, int16_t index);  // a new handle the caller owns
    void (*deleteProc)(ResType type, int16_t index);
    OSErr (*addProc)(ResType type, Handle data);
};

// Property services; the second procedure answers queries.
struct PropertyProcs {
    int16_t propertyProcsVersion;
    int16_t numPropertyProcs;
    PropertySetProc setPropertyProc;
    ExportPropertyProc getPropertyProc;
};

// The description of pixels that pixelDisplayProc draws.
struct LGPixelMap {
    int32_t version;      // 0
    VRect bounds;         // the pixels' rectangle; row and column numbers index into it
    int32_t imageMode;    // 1 grey, 2 indexed, 3 RGB, 4 CMYK, 9 Lab (colour-mode numbers)
    int32_t rowBytes;     // bytes from one row to the next
    int32_t colBytes;     // bytes from one pixel to the next
    int32_t planeBytes;   // bytes from one plane to the next
    void *baseAddr;       // pixel at (bounds.top, bounds.left), plane 0
    const uint8_t *colorTable;  // indexed: 256 red, 256 green, 256 blue bytes; else null
};

enum : int16_t {
    kCurrentBufferProcsVersion = 2,
    kCurrentHandleProcsVersion = 1,
    kCurrentResourceProcsVersion = 3,
    kCurrentPropertyProcsVersion = 1,
};

// The bitmap vector port: paths of Fixed points stroked into an off-screen
// port made by CreateOffscreenBitMap. The port's own memory comes from the
// module, through the two procedures it hands ZGMNewBitmapPort (refCon is
// passed back to them unchanged). Colour components are Fixed fractions,
// 0 to 0x10000; the matrix is {a, b, c, d, tx, ty} in Fixed, mapping (x, y)
// to (a x + c y + tx, b x + d y + ty) in the bitmap's local pixels.
struct GrafPort;
typedef struct ZGMBitmapPort *ZGMPortPtr;
typedef void *(*ZGMMemAllocProc)(int32_t size, void *refCon);
typedef void (*ZGMMemDeleteProc)(void *block, void *refCon);
struct ZGMMemProcs {
    ZGMMemAllocProc memAlloc;
    ZGMMemDeleteProc memDelete;
    void *refCon;
};
typedef ZGMPortPtr (*ZGMNewBitmapPortProc)(GrafPort *offscreen, const ZGMMemProcs *mem);
typedef void (*ZGMSetMatrixProc)(ZGMPortPtr port, const Fixed matrix[6]);
typedef void (*ZGMInitClipProc)(ZGMPortPtr port);
typedef void (*ZGMSetRGBColorProc)(ZGMPortPtr port, Fixed red, Fixed green, Fixed blue);
typedef void (*ZGMMoveToProc)(ZGMPortPtr port, Fixed h, Fixed v);
typedef void (*ZGMLineToProc)(ZGMPortPtr port, Fixed h, Fixed v);
typedef void (*ZGMStrokeProc)(ZGMPortPtr port);
typedef void (*ZGMSetPortModalUpdateProc)(ZGMPortPtr port, Boolean on);
typedef void (*ZGMDeletePortProc)(ZGMPortPtr port);
