// QuickDraw and Color QuickDraw: ports, pen drawing, shapes, regions and
// polygons, colour, patterns, text, bit and pixel maps, off-screen worlds,
// CopyBits, cursors and icons.
//
// Every port draws into an in-memory pixel map of 1, 8 (indexed through a
// colour table) or 32 bits per pixel (bytes 0, 1, 2, 3 of a pixel are unused,
// red, green, blue). Coordinates lie between pixels; a rectangle covers the
// pixels inside it; the pen hangs below and to the right of its location.
// Rasterising is integer-only and never anti-aliased, so results repeat
// exactly. Regions have any shape: a rectangular region is its 10-byte
// header; any other carries the classic inversion data after it (rows
// where the region changes, each with the columns where inside and outside
// swap, 0x7FFF after each row and after the last). Clip and visible
// regions, the region verbs and CopyBits' mask region act by shape.
//
// The port structure serves both GrafPort and CGrafPort. Its pixel map is
// held by value: `portBits` is the leading part (baseAddr, rowBytes, bounds)
// of `portMap`, so the two can never disagree. `portBits.rowBytes` carries
// the flag 0x8000 when the port is deep (8 or 32 bits); then `&portBits`
// may be handed to CopyBits and is read as the full PixMap, as with any
// PixMap whose rowBytes has that flag. A 1-bit port has no flag and its
// portBits is a plain BitMap.
#pragma once

#include <cstddef>
#include <type_traits>

#include "protocol/Results.h"
#include "protocol/Types.h"

// ---------------------------------------------------------------------------
// Basic types

typedef int16_t QDErr;
// A region operation's result would not fit a region record.
constexpr OSErr rgnTooBigErr = -500;
typedef uint8_t Style;
typedef int16_t StyleParameter;
typedef uint32_t GWorldFlags;
typedef int16_t Bits16[16];

struct Pattern {
    uint8_t pat[8];
};
typedef const Pattern *ConstPatternParam;

struct BitMap {
    Ptr baseAddr;
    int16_t rowBytes;   // bytes per row; bit 15 set = this is the start of a PixMap
    Rect bounds;        // local coordinates of the map's top-left and extent
};
typedef BitMap *BitMapPtr;
typedef BitMapPtr *BitMapHandle;

struct ColorSpec {
    int16_t value;   // the pixel value this entry describes
    RGBColor rgb;
};
static_assert(sizeof(ColorSpec) == 8);

struct ColorTable {
    int32_t ctSeed;
    int16_t ctFlags;    // bit 15 set: a device table (entries indexed by position)
    int16_t ctSize;     // number of entries minus one
    ColorSpec ctTable[1];
};
typedef ColorTable *CTabPtr;
typedef CTabPtr *CTabHandle;
// Bytes of a colour table with n entries.
constexpr Size ColorTableBytes(int32_t entries) { return Size(8 + 8 * (entries > 0 ? entries : 0)); }
static_assert(sizeof(ColorTable) == 16);

// Component order of 32-bit pixels, in PixMap::pixelFormat. This layer only
// makes k32ARGBPixelFormat maps (bytes: unused, red, green, blue); a map that
// reported k32BGRAPixelFormat would hold its components reversed.
constexpr OSType k1MonochromePixelFormat = 0x00000001;
constexpr OSType k2IndexedPixelFormat = 0x00000002;
constexpr OSType k4IndexedPixelFormat = 0x00000004;
constexpr OSType k8IndexedPixelFormat = 0x00000008;
constexpr OSType k32ARGBPixelFormat = 0x00000020;
constexpr OSType k32BGRAPixelFormat = 0x42475241;   // 'BGRA'

struct PixMap {
    Ptr baseAddr;
    int16_t rowBytes;   // 0x8000 | bytes per row (mask 0x3FFF)
    Rect bounds;
    int16_t pmVersion;
    int16_t packType;
    int32_t packSize;
    Fixed hRes;         // 72 dpi = 0x00480000
    Fixed vRes;
    int16_t pixelType;  // 0 indexed, 16 direct (RGBDirect)
    int16_t pixelSize;  // 1, 2, 4, 8 or 32
    int16_t cmpCount;   // 1 indexed, 3 direct
    int16_t cmpSize;    // bits per component
    OSType pixelFormat; // component order; see the constants above
    CTabHandle pmTable; // indexed maps: the colours (may be null for 1-bit)
    void *pmExt;
};
typedef PixMap *PixMapPtr;
typedef PixMapPtr *PixMapHandle;

constexpr int16_t kPixMapFlag = int16_t(0x8000);
constexpr int16_t kRowBytesMask = 0x3FFF;
constexpr int16_t RGBDirect = 16;
// Bytes per row of a bit or pixel map, without the flag bits.
inline int32_t BitMapRowBytes(const BitMap *b) { return b ? (b->rowBytes & kRowBytesMask) : 0; }
inline int32_t PixMapRowBytes(const PixMap *p) { return p ? (p->rowBytes & kRowBytesMask) : 0; }

// Colour pattern. Type 0 is a two-colour pattern (pat1Data, drawn with the
// fore and back colours); types 1 (full colour) and 2 (one RGB colour) draw
// the pixels of patMap (any depth, its pmTable for indexed pixels) and
// patData, read afresh at every drawing call. patXData, patXValid and
// patXMap are kept for the layout only.
struct PixPat {
    int16_t patType;
    PixMapHandle patMap;
    Handle patData;
    Handle patXData;
    int16_t patXValid;
    Handle patXMap;
    Pattern pat1Data;
};
typedef PixPat *PixPatPtr;
typedef PixPatPtr *PixPatHandle;

// A region: rgnSize counts the header and the inversion data after it (10
// for a rectangle or the empty region).
struct Region {
    int16_t rgnSize;
    Rect rgnBBox;
};
typedef Region *RgnPtr;
typedef RgnPtr *RgnHandle;

// A polygon: polySize = 10 + 4 * number of points.
struct Polygon {
    int16_t polySize;
    Rect polyBBox;
    Point polyPoints[1];
};
typedef Polygon *PolyPtr;
typedef PolyPtr *PolyHandle;
constexpr int32_t PolygonPointCount(const Polygon *p) { return p && p->polySize > 10 ? (p->polySize - 10) / 4 : 0; }

struct FontInfo {
    int16_t ascent;
    int16_t descent;
    int16_t widMax;
    int16_t leading;
};

struct PenState {
    Point pnLoc;
    Point pnSize;
    int16_t pnMode;
    Pattern pnPat;
};

// Each row is a 16-bit word; bit 15 is the leftmost pixel.
struct Cursor {
    Bits16 data;
    Bits16 mask;
    Point hotSpot;
};
typedef Cursor *CursPtr;
typedef CursPtr *CursHandle;

// A colour icon: the colour pixels (iconPMap, pixels in iconData, colours in
// iconPMap.pmTable), the mask and the 1-bit image. The mask's bits and then
// the 1-bit image's bits follow the structure in the same block; the maps'
// baseAddr fields are filled in while the icon is being drawn.
struct CIcon {
    PixMap iconPMap;
    BitMap iconMask;
    BitMap iconBMap;
    Handle iconData;
    uint8_t iconMaskData[1];
};
typedef CIcon *CIconPtr;
typedef CIconPtr *CIconHandle;

// Graphics device: a description of the screen (or an off-screen world's
// device). gdPMap describes the device's pixels.
struct GDevice {
    int16_t gdRefNum;
    int16_t gdID;
    int16_t gdType;     // 2 = direct device
    int16_t gdFlags;
    PixMapHandle gdPMap;
    int32_t gdRefCon;
    struct GDevice **gdNextGD;
    Rect gdRect;        // global coordinates
};
typedef GDevice *GDPtr;
typedef GDPtr *GDHandle;

// A picture: the 10-byte header (picSize, picFrame), then the opcodes, all
// big-endian as stored in files and 'PICT' resources. picSize is kept for
// the layout only: pictures of 64 KB and more are read by their handle's size.
struct Picture {
    int16_t picSize;
    Rect picFrame;
};
typedef Picture *PicPtr;
typedef PicPtr *PicHandle;

// The port. See the top of this file for how portBits and portMap relate.
// Managers built on ports (windows, dialogs) embed a GrafPort as the first
// member of their records, open it with OpenPort and give it pixels;
// `portRefCon` is free for the port's creator. An open port must not be
// copied or moved: portPixMap points into it.
struct GrafPort {
    int16_t device;
    union {
        BitMap portBits;
        PixMap portMap;
    };
    PixMapHandle portPixMap;  // a handle whose master pointer is &portMap
    Rect portRect;
    RgnHandle visRgn;
    RgnHandle clipRgn;
    Pattern bkPat;
    Pattern fillPat;
    Point pnLoc;
    Point pnSize;
    int16_t pnMode;
    Pattern pnPat;
    int16_t pnVis;
    int16_t txFont;
    Style txFace;
    int16_t txMode;
    int16_t txSize;
    Fixed spExtra;
    int32_t fgColor;          // after ForeColor its colour number; after RGBForeColor
    int32_t bkColor;          // the colour's pixel value on the port's map
    RGBColor rgbFgColor;      // the colours drawing uses
    RGBColor rgbBkColor;
    PixPatHandle pnPixPat;    // colour pen pattern, or null for pnPat
    PixPatHandle bkPixPat;    // colour background pattern, or null for bkPat
    PixPatHandle fillPixPat;
    int16_t colrBit;
    int16_t patStretch;
    int16_t chExtra;
    Handle picSave;           // picture being recorded (for a later picture layer)
    RgnHandle rgnSave;
    PolyHandle polySave;      // polygon being recorded between OpenPoly and ClosePoly
    void *grafProcs;          // reserved for drawing bottlenecks
    void *portRefCon;         // free for the port's creator
    PixMapPtr portPixMapMaster;  // master pointer of portPixMap
    uint32_t portFlags;       // private: what the port owns
    RGBColor opColor;         // blend weights and pin limits of the arithmetic modes
    RGBColor hiliteColor;     // what the hilite mode puts in place of the background
};
static_assert(offsetof(PixMap, rowBytes) == offsetof(BitMap, rowBytes) &&
              offsetof(PixMap, bounds) == offsetof(BitMap, bounds));
static_assert(std::is_standard_layout_v<GrafPort>);
typedef GrafPort *GrafPtr;
typedef GrafPort CGrafPort;
typedef GrafPort *CGrafPtr;
typedef GrafPort *GWorldPtr;

// The QuickDraw globals. randSeed is the seed that Random, GetRandSeed and
// SetRandSeed use.
struct QDGlobals {
    int32_t randSeed;
    BitMap screenBits;
    Cursor arrow;
    Pattern dkGray;
    Pattern ltGray;
    Pattern gray;
    Pattern black;
    Pattern white;
    GrafPtr thePort;
};

// ---------------------------------------------------------------------------
// Constants

enum : int16_t {
    srcCopy = 0, srcOr = 1, srcXor = 2, srcBic = 3,
    notSrcCopy = 4, notSrcOr = 5, notSrcXor = 6, notSrcBic = 7,
    patCopy = 8, patOr = 9, patXor = 10, patBic = 11,
    notPatCopy = 12, notPatOr = 13, notPatXor = 14, notPatBic = 15,
    blend = 32, addPin = 33, addOver = 34, subPin = 35, transparent = 36, addMax = 37, subOver = 38,
    adMin = 39, grayishTextOr = 49, hilite = 50, ditherCopy = 64,
};

enum : Style {
    normal = 0, bold = 1, italic = 2, underline = 4, outline = 8, shadow = 16, condense = 32, extend = 64,
};

// Classic colour numbers for ForeColor and BackColor.
constexpr int32_t whiteColor = 30;
constexpr int32_t blackColor = 33;
constexpr int32_t yellowColor = 69;
constexpr int32_t magentaColor = 137;
constexpr int32_t redColor = 205;
constexpr int32_t cyanColor = 273;
constexpr int32_t greenColor = 341;
constexpr int32_t blueColor = 409;

// Font family numbers.
enum : int16_t {
    systemFont = 0, applFont = 1, newYork = 2, geneva = 3, monaco = 4, venice = 5, london = 6, athens = 7,
    sanFran = 8, toronto = 9, cairo = 11, losAngeles = 12, times = 20, helvetica = 21, courier = 22,
    symbol = 23, mobile = 24,
};

// ---------------------------------------------------------------------------
// Calls

extern "C" {

// The globals. Code inside namespace ridedu must write ::qd, because the
// host's QuickDraw helpers live in the namespace ridedu::qd.
extern QDGlobals qd;

// Globals, ports, coordinates.
void InitGraf(void *globalPtr);
// Result of the last call that reports one: allocations (NewRgn, OpenPoly,
// NewPixPat, NewPixMap; resultNoMemory), text drawing (fnfErr without the
// font files), polygon recording (resultNoMemory, or paramErr when the
// polygon would pass 32766 bytes), region operations (rgnTooBigErr when
// the result would pass 32767 bytes; the region is then empty).
QDErr QDError();
void OpenPort(GrafPtr port);
void InitPort(GrafPtr port);
void ClosePort(GrafPtr port);
void OpenCPort(CGrafPtr port);
void InitCPort(CGrafPtr port);
void CloseCPort(CGrafPtr port);
void SetPort(GrafPtr port);
void GetPort(GrafPtr *port);
void SetPortBits(const BitMap *bm);
void SetOrigin(int16_t h, int16_t v);
void PortSize(int16_t width, int16_t height);
void MovePortTo(int16_t leftGlobal, int16_t topGlobal);
void ClipRect(const Rect *r);
void GetClip(RgnHandle rgn);
void SetClip(RgnHandle rgn);
void LocalToGlobal(Point *pt);
void GlobalToLocal(Point *pt);
const BitMap *GetPortBitMapForCopyBits(CGrafPtr port);
Boolean IsPortColor(CGrafPtr port);

// Pen and lines.
void PenSize(int16_t width, int16_t height);
void PenMode(int16_t mode);
void PenPat(const Pattern *pat);
void PenPixPat(PixPatHandle pp);
void PenNormal();
void HidePen();
void ShowPen();
void GetPen(Point *pt);
void GetPenState(PenState *state);
void SetPenState(const PenState *state);
void MoveTo(int16_t h, int16_t v);
void Move(int16_t dh, int16_t dv);
void LineTo(int16_t h, int16_t v);
void Line(int16_t dh, int16_t dv);

// Rectangles and points.
void SetRect(Rect *r, int16_t left, int16_t top, int16_t right, int16_t bottom);
void OffsetRect(Rect *r, int16_t dh, int16_t dv);
void InsetRect(Rect *r, int16_t dh, int16_t dv);
Boolean SectRect(const Rect *a, const Rect *b, Rect *dst);
void UnionRect(const Rect *a, const Rect *b, Rect *dst);
Boolean PtInRect(Point pt, const Rect *r);
Boolean EqualRect(const Rect *a, const Rect *b);
Boolean EmptyRect(const Rect *r);
void Pt2Rect(Point a, Point b, Rect *dst);
void PtToAngle(const Rect *r, Point pt, int16_t *angle);
void SetPt(Point *pt, int16_t h, int16_t v);
void AddPt(Point src, Point *dst);
void SubPt(Point src, Point *dst);
Boolean EqualPt(Point a, Point b);

// Regions.
RgnHandle NewRgn();
void DisposeRgn(RgnHandle rgn);
void CopyRgn(RgnHandle src, RgnHandle dst);
void SetEmptyRgn(RgnHandle rgn);
void SetRectRgn(RgnHandle rgn, int16_t left, int16_t top, int16_t right, int16_t bottom);
void RectRgn(RgnHandle rgn, const Rect *r);
void OffsetRgn(RgnHandle rgn, int16_t dh, int16_t dv);
void InsetRgn(RgnHandle rgn, int16_t dh, int16_t dv);
void SectRgn(RgnHandle a, RgnHandle b, RgnHandle dst);
void UnionRgn(RgnHandle a, RgnHandle b, RgnHandle dst);
void DiffRgn(RgnHandle a, RgnHandle b, RgnHandle dst);
void XorRgn(RgnHandle a, RgnHandle b, RgnHandle dst);
Boolean EmptyRgn(RgnHandle rgn);
Boolean EqualRgn(RgnHandle a, RgnHandle b);
Boolean PtInRgn(Point pt, RgnHandle rgn);
Boolean RectInRgn(const Rect *r, RgnHandle rgn);
void FrameRgn(RgnHandle rgn);
void PaintRgn(RgnHandle rgn);
void EraseRgn(RgnHandle rgn);
void InvertRgn(RgnHandle rgn);
void FillRgn(RgnHandle rgn, const Pattern *pat);
void FillCRgn(RgnHandle rgn, PixPatHandle pp);

// Shapes.
void FrameRect(const Rect *r);
void PaintRect(const Rect *r);
void EraseRect(const Rect *r);
void InvertRect(const Rect *r);
void FillRect(const Rect *r, const Pattern *pat);
void FillCRect(const Rect *r, PixPatHandle pp);
void FrameOval(const Rect *r);
void PaintOval(const Rect *r);
void EraseOval(const Rect *r);
void InvertOval(const Rect *r);
void FillOval(const Rect *r, const Pattern *pat);
void FillCOval(const Rect *r, PixPatHandle pp);
void FrameRoundRect(const Rect *r, int16_t ovalWidth, int16_t ovalHeight);
void PaintRoundRect(const Rect *r, int16_t ovalWidth, int16_t ovalHeight);
void EraseRoundRect(const Rect *r, int16_t ovalWidth, int16_t ovalHeight);
void InvertRoundRect(const Rect *r, int16_t ovalWidth, int16_t ovalHeight);
void FillRoundRect(const Rect *r, int16_t ovalWidth, int16_t ovalHeight, const Pattern *pat);
void FillCRoundRect(const Rect *r, int16_t ovalWidth, int16_t ovalHeight, PixPatHandle pp);
void FrameArc(const Rect *r, int16_t startAngle, int16_t arcAngle);
void PaintArc(const Rect *r, int16_t startAngle, int16_t arcAngle);
void EraseArc(const Rect *r, int16_t startAngle, int16_t arcAngle);
void InvertArc(const Rect *r, int16_t startAngle, int16_t arcAngle);
void FillArc(const Rect *r, int16_t startAngle, int16_t arcAngle, const Pattern *pat);
void FillCArc(const Rect *r, int16_t startAngle, int16_t arcAngle, PixPatHandle pp);

// Polygons. OpenPoly records the lines drawn with LineTo/Line (the pen is
// hidden meanwhile) until ClosePoly.
PolyHandle OpenPoly();
void ClosePoly();
void KillPoly(PolyHandle poly);
void OffsetPoly(PolyHandle poly, int16_t dh, int16_t dv);
void FramePoly(PolyHandle poly);
void PaintPoly(PolyHandle poly);
void ErasePoly(PolyHandle poly);
void InvertPoly(PolyHandle poly);
void FillPoly(PolyHandle poly, const Pattern *pat);
void FillCPoly(PolyHandle poly, PixPatHandle pp);

// Colour and patterns.
void RGBForeColor(const RGBColor *color);
void RGBBackColor(const RGBColor *color);
// The arithmetic modes' colour (blend weight, addPin and subPin limits)
// and the hilite mode's colour, kept per port.
void OpColor(const RGBColor *color);
void HiliteColor(const RGBColor *color);
void GetForeColor(RGBColor *color);
void GetBackColor(RGBColor *color);
void ForeColor(int32_t color);
void BackColor(int32_t color);
void BackPat(const Pattern *pat);
void BackPixPat(PixPatHandle pp);
void GetCPixel(int16_t h, int16_t v, RGBColor *color);
void SetCPixel(int16_t h, int16_t v, const RGBColor *color);
Boolean GetPixel(int16_t h, int16_t v);
PixPatHandle NewPixPat();
void DisposePixPat(PixPatHandle pp);
void CopyPixPat(PixPatHandle src, PixPatHandle dst);
void MakeRGBPat(PixPatHandle pp, const RGBColor *color);
void PixPatChanged(PixPatHandle pp);
int32_t GetCTSeed();
void CTabChanged(CTabHandle ctab);
void DisposeCTable(CTabHandle ctab);

// Pixel maps and off-screen worlds.
PixMapHandle NewPixMap();
void DisposePixMap(PixMapHandle pm);
void CopyPixMap(PixMapHandle src, PixMapHandle dst);
int32_t GetPixRowBytes(PixMapHandle pm);
QDErr NewGWorld(GWorldPtr *offscreen, int16_t pixelDepth, const Rect *bounds, CTabHandle ctab, GDHandle device,
                GWorldFlags flags);
void DisposeGWorld(GWorldPtr world);
void GetGWorld(CGrafPtr *port, GDHandle *device);
void SetGWorld(CGrafPtr port, GDHandle device);
PixMapHandle GetGWorldPixMap(GWorldPtr world);
GDHandle GetGWorldDevice(GWorldPtr world);
Boolean LockPixels(PixMapHandle pm);
void UnlockPixels(PixMapHandle pm);
Ptr GetPixBaseAddr(PixMapHandle pm);
GDHandle GetMainDevice();
GDHandle GetGDevice();
void SetGDevice(GDHandle device);

// Copying pixels. srcBits and dstBits are BitMaps, or PixMaps (rowBytes
// flag 0x8000); each rectangle is in its own map's bounds coordinates.
// Pictures (version 1 and 2 opcodes). DrawPicture maps the picture's frame
// onto dstRect in the current port; a damaged picture stops where the
// damage begins, keeps what it drew and leaves QDError non-zero.
PicHandle GetPicture(int16_t picID);
void KillPicture(PicHandle pic);
void DrawPicture(PicHandle pic, const Rect *dstRect);

void CopyBits(const BitMap *srcBits, const BitMap *dstBits, const Rect *srcRect, const Rect *dstRect,
              int16_t mode, RgnHandle maskRgn);
void CopyMask(const BitMap *srcBits, const BitMap *maskBits, const BitMap *dstBits, const Rect *srcRect,
              const Rect *maskRect, const Rect *dstRect);
void ScrollRect(const Rect *r, int16_t dh, int16_t dv, RgnHandle updateRgn);

// Text. Strings are length-prefixed, in Mac Roman.
void TextFont(int16_t font);
void TextFace(StyleParameter face);
void TextMode(int16_t mode);
void TextSize(int16_t size);
void SpaceExtra(Fixed extra);
void DrawChar(int16_t ch);
void DrawString(ConstStr255Param s);
void DrawText(const void *textBuf, int16_t firstByte, int16_t byteCount);
int16_t CharWidth(int16_t ch);
int16_t StringWidth(ConstStr255Param s);
int16_t TextWidth(const void *textBuf, int16_t firstByte, int16_t byteCount);
void GetFontInfo(FontInfo *info);
void GetFNum(ConstStr255Param name, int16_t *familyID);
void GetFontName(int16_t familyID, Str255 name);
Boolean RealFont(int16_t fontNum, int16_t size);

// Cursors and icons.
void InitCursor();
void SetCursor(const Cursor *crsr);
void HideCursor();
void ShowCursor();
void ObscureCursor();
void PlotIcon(const Rect *r, Handle icon);
void PlotCIcon(const Rect *r, CIconHandle icon);
void DisposeCIcon(CIconHandle icon);

// Plug-in utilities: an off-screen port whose bits cover r (bounds =
// portRect = r), drawable after SetPort and copyable with CopyBits.
Boolean CreateOffscreenBitMap(GrafPort *port, const Rect *r);
void DestroyOffscreenBitMap(GrafPort *port);

}  // extern "C"
