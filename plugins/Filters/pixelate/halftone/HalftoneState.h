// The halftone screen's shared declarations: resource and item numbers,
// and the dialog's entry.
#pragma once

#include <cstdint>

#include "HalftoneSettings.h"
#include "protocol/FilterRecord.h"

constexpr int16_t kHalftoneAboutID = 16000;
constexpr int16_t kHalftoneDialogID = 16001;
enum HalftoneItem : int16_t {
    kHalftoneOK = 1,
    kHalftoneCancel = 2,
    kHalftoneOutline = 3,
    kHalftoneDefaults = 4,
    kHalftoneRadius = 6,
    kHalftoneAngle1 = 13,  // to 16, planes 0 to 3
};

// Runs dialog 16001 on the record's settings: 0 after OK (the settings
// written back), resultCancelled after Cancel, else the resource or memory
// error of a dialog that could not be made.
int16_t ReallyDoParameters(FilterRecord *record, HalftoneSettings &settings);
