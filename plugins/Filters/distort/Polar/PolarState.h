// Polar's state block, kept through the data cell for the life of the module.
#pragma once

#include "DistortCommon.h"

constexpr int16_t kPolarDialogID = 16401;
constexpr int16_t kPolarAboutID = 16000;
enum PolarItem : int16_t {
    kPolarOK = 1,
    kPolarCancel = 2,
    kPolarOutline = 3,
    kPolarToPolarButton = 4,
    kPolarToRectangularButton = 5,
    kPolarPreview = 7,
};

struct PolarState {
    distort::CommonState common;  // record, resultCode, inDialog, method, size, tiles, progress, pairs
    int16_t mode;
    Fract *sine, *cosine;         // one entry per column of the current area
    int32_t tableEntries;         // entries allocated
};

// The angle tables for the current width.
void doSetup(PolarState &s);
// One tile (or the preview): CoordPairs, then sampling of every plane.
void doFilterRect(PolarState &s);
// Allocates the angle tables for `columns` columns; false when memory runs out.
bool AllocateAngleTables(PolarState &s, int32_t columns);
// Frees the angle tables.
void clearTables(PolarState &s);
// Frees what start allocated.
void FreeTables(PolarState &s);
