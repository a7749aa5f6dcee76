// Wind's state block, kept through the data cell for the life of the
// module, and the procedures its files share.
#pragma once

#include <cstdint>

#include "protocol/FilterRecord.h"

constexpr int16_t kWindAboutID = 16000;
constexpr int16_t kWindDialogID = 16001;

enum WindItem : int16_t {
    kWindOK = 1,
    kWindCancel = 2,
    kWindOutline = 3,
    kWindFirstMethod = 8,  // 8 to 10: the methods
    kWindLastMethod = 10,
    kWindAll = 11,
    kWindFirstOption = 12,  // 12 to 14
    kWindLastOption = 14,
    kWindFirstDirection = 15,  // 15 and 16
    kWindLastDirection = 16,
    kWindPreview = 17,
};

struct WindState {
    int16_t method;     // 8 to 10
    int16_t direction;  // 15 or 16
    int16_t resultCode;
    int16_t width;      // pixels a row of the area being filtered
    FilterRecord *record;
    uint8_t inDialog;   // from parameters until the dialog closes or finish
};
static_assert(sizeof(WindState) == 24);

// Rows a continue call takes: about kWindBandPixels pixels, at least one
// row. Each row's streaks are its own, so a band gives the same pixels as
// its rows one by one, and a band of many rows can be split over threads.
constexpr int32_t kWindBandPixels = int32_t(1) << 19;
// The band of `target` from row `top` on; empty from the target's bottom on.
Rect WindBand(const Rect &target, int32_t top);

// The width of the area the next doFilterRect works on.
void doSetup(WindState &s, int32_t width);
// Copies the input rows of dstRect into the output, then draws the streaks
// of the state's method and direction into every output row.
void doFilterRect(WindState &s);

// The dialog (WindDialog.cpp): true on OK (the settings stored and the
// rectangles set for the run), false on Cancel or failure.
bool ReallyDoParameters(WindState &s);
