// The cell layer shared by Crystallize and Pointillize: a jittered lattice
// of two points per cell, filled from the input band by band through
// advanceProc, then rendered tile by tile from the three nearest points
// with a one-pixel blend at the borders (CellRender.cpp).
#pragma once

#include <cstdint>

#include "protocol/FilterRecord.h"
#include "protocol/SettingsDeclaration.h"
#include "protocol/Types.h"
#include "utils/Interpolate.h"
#include "FilterHypot.h"

namespace pixelate {

// Crystallize paints every pixel from its nearest points; Pointillize only
// within half a cell of a point, on the background colour.
enum class CellKind : uint8_t { crystal, dot };

constexpr int16_t kCellSizeMin = 3;
constexpr int16_t kCellSizeMax = 300;
constexpr int32_t kCellTile = 128;

constexpr int16_t kCellAboutID = 16000;
constexpr int16_t kCellDialogID = 16001;
enum CellItem : int16_t {
    kCellOK = 1,
    kCellCancel = 2,
    kCellOutline = 3,
    kCellSizeField = 4,
    kCellSlider = 5,
    kCellPreview = 7,
};

// The numbers that describe a lattice over W x H pixels at cell size c.
struct LatticeShape {
    int32_t nCols, nRows;     // W / c + 1, H / c + 1
    int32_t lastCol, lastRow; // the last cell column and row rendering consults
    int32_t jitter;           // points lie up to jitter - 1 pixels into their cell
    int32_t minGap;           // least distance between a cell's two points, 1/16 pixel
    int32_t slots;            // point slots: (nCols + 2) x (nRows + 2) x 2 + 1
    int32_t planeStride;      // bytes from one colour plane to the next
    int32_t backgroundSlot;   // dots: the slot that holds the background colour
};
LatticeShape ShapeLattice(int32_t width, int32_t height, int32_t cellSize, CellKind kind);

// The module's state block, kept through the data cell.
struct CellState {
    FilterRecord *record;
    int16_t resultCode;
    uint8_t inDialog;
    uint8_t pointsReady;      // 1 once every band has been read
    CellKind kind;
    const lgsettings::Declaration *settings;  // the module's record: defaults and ranges
    int16_t cellSize;
    Rect area;                // the lattice's area: the target, or the preview crop
    int32_t width, height;    // of the area
    LatticeShape shape;
    int32_t planeCount;       // planes in the pixel buffers
    int32_t bandRow;          // the cell row the next band fills
    int32_t total, done;
    uint32_t deadline;
    int32_t tileWidth, tileHeight;
    // Point positions in 1/16 pixel, relative to the area's top-left. They
    // are 32-bit: 16-bit positions would wrap past 4096 pixels.
    int32_t *pointX, *pointY;
    uint8_t *colours;         // plane j of slot k at k + j x planeStride
    Rect sliderRect;
    void *dialog;
};

// Integer hypotenuse through the host's table (shared by every filter group).
using filters::InlineHypot;

// The lattice for the state's area and cell size: arrays allocated cleared.
// False (resultCode resultNoMemory, nothing left allocated) when memory
// runs out.
bool doSetup(CellState &s);
// Frees the arrays and clears pointsReady.
void doCleanup(CellState &s);
// Reads the area band by band through advanceProc, drawing each cell's two
// points and their colours; ends with the rectangles set for rendering.
void doFillArrays(CellState &s);
// One band: false when there are more bands to read.
bool FillBand(CellState &s);
// Renders dstRect (one tile, or the whole preview) and, outside the
// preview, moves on to the next tile.
void doFilterRect(CellState &s);

// Which renderer doFilterRect uses: the eight-lane one where the processor
// has AVX2 (automatic), or always the scalar one. Both give the same bytes;
// the choice is there for tests and measurements.
enum class RenderPath : uint8_t { automatic, scalar };
void SetRenderPath(RenderPath path);
// True when the eight-lane renderer runs on this processor.
bool VectorRenderAvailable();
// The eight-lane renderer's InlineHypot of eight offsets (magnitudes
// below 2^15), for tests; only where VectorRenderAvailable().
void LaneHypot(const int32_t ax[8], const int32_t ay[8], int32_t h[8]);

// Progress after `width` more pixels, polled every 10 ticks; false when
// the user asked to stop (resultCode is then resultCancelled).
bool CellProgress(CellState &s, int32_t width);

// The tile walk: the first tile of the target, and the next one in
// row-major order (after the last, every rectangle is emptied).
void FirstCellTile(CellState &s);
void NextCellTile(CellState &s);

// The module entry's work: state block, selector dispatch, result.
void CellEntry(int16_t selector, FilterRecord *record, intptr_t *data, int16_t *result, CellKind kind,
               const lgsettings::Declaration &settings);

// The dialog (in CellDialog.cpp): true on OK, false on Cancel or failure
// (resultCode says which).
bool ReallyDoParameters(CellState &s);

// The slider: the cell size for a mouse d pixels right of the slider's
// start, and the thumb's offset from the slider's left for a size.
int16_t SliderCellSize(int32_t d);
int32_t SliderThumbOffset(int16_t cellSize);

}  // namespace pixelate
