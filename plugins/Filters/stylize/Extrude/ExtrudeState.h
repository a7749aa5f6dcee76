// Extrude's state block, kept through the data cell for the life of the
// module, and the block renderer and polygon rasteriser that the module
// and its tests share (the extrude_blocks library).
#pragma once

#include <cstdint>

#include "protocol/FilterRecord.h"
#include "ridedu/quickdraw/QuickDraw.h"

constexpr int16_t kExtrudeAboutID = 16000;
constexpr int16_t kExtrudeDialogID = 16001;

enum ExtrudeItem : int16_t {
    kExtrudeOK = 1,
    kExtrudeCancel = 2,
    kExtrudeOutline = 3,
    kExtrudeBlocksButton = 5,
    kExtrudePyramidsButton = 6,
    kExtrudeSizeField = 8,
    kExtrudeDepthField = 11,
    kExtrudeRandomButton = 12,
    kExtrudeLevelButton = 13,
    kExtrudeSolidBox = 14,
    kExtrudeMaskBox = 15,
};

// The block buffer holds one bounding box of pixels, 6 bytes each.
enum : int32_t {
    kBoxPixelBytes = 6,
    kBoxCoverage = 4,  // coverage of the polygon being drawn
    kBoxAlpha = 5,     // opacity gathered over the box's faces
};

// A rectangle in 32-bit coordinates: the bounding box of a block lies far
// outside 16 bits on wide targets.
struct BoxRect {
    int32_t top, left, bottom, right;
};

// A crossing of a polygon edge with a whole row or column, 16.16 fixed.
struct EdgePoint {
    int32_t x, y;
};

// The columns [start, end) of a box row that a polygon, or the faces of
// the block so far, reach; or of a target row that a block draws.
struct RowSpan {
    int32_t start, end;
};

// A whole point of a face, relative to the target.
struct Vertex {
    int32_t x, y;
};

using Shade = uint8_t (*)(unsigned c, unsigned level);

// A visible side face of a block: a convex polygon and its shade.
struct BlockFace {
    Vertex v[4];
    int n;
    Shade shade;
};

// Where a block rises to (relative to the target).
struct BlockShape {
    int32_t colX, rowY;
    unsigned level;
    int32_t ax, ay;          // pyramids: the apex
    int32_t x0, y0, x1, y1;  // blocks: the front face
    BoxRect box;             // base and top, right and bottom grown by 1
    bool flat;               // mask incomplete blocks: the base is copied as it was
    int faceCount;
    BlockFace faces[4];      // in drawing order
};

struct ExtrudePlan;
struct ExtrudeWorkers;

struct ExtrudeState {
    FilterRecord *record;
    int16_t resultCode;
    int32_t rowY, colX;        // the current block's top-left, relative to the target
    int32_t width, height;     // the target
    int16_t size, depth, type;
    int16_t planes;            // dstLastPlane + 1
    int32_t boxWidth, boxHeight;  // the size of `bounds`: the block buffer's rows and columns
    uint32_t seed;
    uint8_t upperHalf;
    int32_t blocksDone, blocksTotal;
    int64_t blockBufferSize, edgeBufferSize;  // in bytes
    int32_t maxBoxWidth, maxBoxHeight;        // the largest box, from prepare
    uint8_t random, solid, mask;
    uint8_t *blockBuffer;      // the box's pixels, then boxSpans
    RowSpan *boxSpans;         // per box row, what the block's faces reach
    EdgePoint *edgePoints;     // allocated on the first polygon of a run, then faceSpans
    RowSpan *faceSpans;        // per box row, what the polygon being drawn reaches
    BoxRect bounds;            // the part of the current block's bounding box drawn: inside the
                               // target and the output rows, relative to the target
    // What the current block draws: per target row from visibleTop to
    // visibleBottom the columns not hidden by blocks drawn after it (null:
    // every column), and only in the rows ownTop to ownBottom (the share
    // of one drawing thread).
    const RowSpan *visible;
    int32_t visibleTop, visibleBottom;
    int32_t ownTop, ownBottom;
    ExtrudePlan *plan;         // the blocks' visible columns, when known ahead
    ExtrudeWorkers *workers;   // the other drawing threads' buffers (null: one thread)
};

// ---- The arithmetic (ExtrudeBlocks.cpp) ----

// The whole Fixed at or above x, and the nearest one (halves up).
int64_t FixCeil(int64_t x);
int64_t FixRnd(int64_t x);
inline int64_t mylabs(int64_t v) { return v < 0 ? -v : v; }
// The enlargement of a block of level L: 1 + 1.625 x depth x L / 65536, 16.16.
int32_t BlockScale(int32_t depth, int32_t level);
// Where a block coordinate v lands, raised by scale s about the centre c:
// c + (FixMul((v - c) x 65536, s) >> 16), in 64 bits.
int32_t Project(int32_t v, int32_t c, int32_t s);
// Prepare's bound on any box along one axis: blocks and pyramids.
int32_t LargestBox(int32_t size, int32_t depth, int32_t side, bool pyramids);
// The random generator's next level from the seed.
uint8_t NextRandomLevel(uint32_t &seed);
// The level from a block's colour bytes (planes 1, 3 or 4).
uint8_t ColourLevel(const uint8_t colour[4], int16_t planes);
// A rectangle clipped to another; empty when they do not meet.
BoxRect limitRect(const BoxRect &r, const BoxRect &limit);
// True when the box leaves the target (0, 0, height, width).
bool offScreen(const BoxRect &box, int32_t width, int32_t height);

// ---- One block (ExtrudeBlocks.cpp) ----

// Where the block at (colX, rowY) of that level rises to, and its visible
// side faces.
BlockShape ShapeBlock(const ExtrudeState &s, int32_t colX, int32_t rowY, unsigned level);
// The pixels that the block's front face (or, left flat, its base) sets
// whatever was under them, with `out` the output rows it is drawn in.
BoxRect FrontRect(const ExtrudeState &s, const BlockShape &b, const BoxRect &out);
// The columns of target row y the current block may draw.
RowSpan VisibleColumns(const ExtrudeState &s, int32_t y);

// Draws a block (its colour the average of its cells in the band in
// srcPixels) into dstPixels, in the columns VisibleColumns gives. False
// when memory ran out or the box outgrew the buffer (resultCode says
// which).
bool DrawBlock(ExtrudeState &s, const BlockShape &b, const uint8_t colour[4]);
// The block's average colour over its cells in the band.
void getRectColor(const ExtrudeState &s, const BoxRect &cells, uint8_t colour[4]);

// ---- The rasteriser (ExtrudeRaster.cpp) ----

// The block buffer (for boxes up to w x h: pixels, then a span a row) and
// the edge buffer (the crossings of one edge, then a span a row), in bytes.
int64_t BlockBufferBytes(int32_t w, int32_t h);
int64_t EdgeBufferBytes(int32_t w, int32_t h);
// Points the state at a block buffer of BlockBufferBytes, all zeros: its
// coverage and opacity are kept clear between polygons and blocks (the
// merge and the compositing clear what they read).
void AttachBlockBuffer(ExtrudeState &s, uint8_t *buffer);

// Starts the box without opacity: no face reaches any row yet.
void clearSolidArea(ExtrudeState &s);
// Draws a polygon recorded in box coordinates in the face colour, merged
// into the box by its exact coverage. False when the edge buffer cannot be
// had (resultCode set).
bool drawPoly(ExtrudeState &s, PolyHandle poly, const uint8_t face[4]);
// The same for a polygon of n points in box coordinates, with the edge
// buffer in place.
void DrawPolygon(ExtrudeState &s, const Point *points, int32_t n, const uint8_t face[4]);
// Allocates the edge buffer on the first polygon of a run; false when it
// cannot be had (resultCode set).
bool EnsureEdgeBuffer(ExtrudeState &s);
// The edge's crossings with whole rows and columns inside the box, in
// order along it; returns how many were written to `points`.
int32_t EdgeCrossings(int32_t ax, int32_t ay, int32_t bx, int32_t by, int32_t boxWidth, int32_t boxHeight,
                      EdgePoint *points);
// The same for the rows rowFrom to rowTo of the box only: the crossings
// that bound pieces of the edge in those rows.
int32_t EdgeCrossingsInRows(int32_t ax, int32_t ay, int32_t bx, int32_t by, int32_t boxWidth, int32_t boxHeight,
                            int32_t rowFrom, int32_t rowTo, EdgePoint *points);
// The coverage of each piece between consecutive crossings, with the row
// inverted right of every piece that closes a crossing, up to `right` (and
// no further than the polygon reaches in that row: right of it every row
// is inverted an even number of times).
void calcPolyPixels(ExtrudeState &s, const EdgePoint *points, int32_t count, int32_t right);
// Starts the polygon's rows empty; each edge then widens them to what it
// reaches (PolygonRowSpans).
void clearPolyArea(ExtrudeState &s, const BoxRect &area);
void PolygonRowSpans(ExtrudeState &s, int32_t ax, int32_t ay, int32_t bx, int32_t by, const BoxRect &area);
// Merges the polygon's coverage into the box in the face colour, clearing
// the coverage as it goes, and widens the box's spans.
void drawPolyPixels(ExtrudeState &s, const BoxRect &area, const uint8_t face[4]);
// Crossings of an edge with whole rows this close (in 1/65536) to a whole
// column are put on it. The pieces around such a crossing may close the
// row's crossing twice, leaving the pixels right of the edge uncovered.
constexpr int64_t kSnapColumnDistance = 131;
// Room for the crossings of one edge of a box of that size.
int64_t EdgePointCount(int32_t boxWidth, int32_t boxHeight);

// Composites the box onto dstPixels where faces reached (rows and columns
// outside the output rectangle and the target skipped), clearing the
// opacity as it goes.
void copyShape(ExtrudeState &s);

// The dialog (ExtrudeDialog.cpp): true on OK, false on Cancel or failure
// (resultCode says which).
bool ReallyDoParameters(ExtrudeState &s);
