// De-Interlace's resources, dialog items and the procedures its files share.
#pragma once

#include <cstdint>

#include "DeInterlaceSettings.h"
#include "protocol/FilterRecord.h"

constexpr int16_t kDeInterlaceAboutID = 16000;
constexpr int16_t kDeInterlaceDialogID = 16001;

enum DeInterlaceItem : int16_t {
    kDeInterlaceOK = 1,
    kDeInterlaceCancel = 2,
    kDeInterlaceOutline = 3,
    // 4 and 5 choose the field dropped, 6 and 7 the method: the values
    // stored in the settings record.
};

// The dialog (DeInterlaceDialog.cpp): noErr on OK with `settings` set,
// resultCancelled on Cancel, or the failure.
int16_t ReallyDoParameters(FilterRecord *record, DeInterlaceSettings &settings);

// One band of one plane: writes the output rows the band rebuilds or keeps
// and returns how many rows the band moves down. `in` and `out` are the
// band's first rows, `rows` its height (1 to 7), `cols` its width; a row
// past the band reads as its last row. `first` is the target's first band.
// Only rows inside the band are written.
int32_t DeInterlaceBand(const uint8_t *in, int64_t inRowStride, int64_t inColumnStride, uint8_t *out,
                        int64_t outRowStride, int64_t outColumnStride, int32_t rows, int32_t cols, int16_t eliminate,
                        int16_t create, bool first);
