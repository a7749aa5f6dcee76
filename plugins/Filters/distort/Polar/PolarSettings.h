// Polar's settings record, kept by the host behind parameterHandle:
// 2 bytes, big-endian.
#pragma once

#include "protocol/Endian.h"

enum PolarMode : int16_t {
    kRectangularToPolar = 0,  // rows become circles, columns angles
    kPolarToRectangular = 1,  // a disc unrolled into a rectangle
};

struct PolarSettings {
    be_int16 mode;  // PolarMode
};
static_assert(sizeof(PolarSettings) == 2);

inline void PolarSettingsDefaults(PolarSettings &s) { s.mode = int16_t(kRectangularToPolar); }

// The stored mode; anything but 1 is taken as 0.
inline int16_t PolarSettingsMode(const PolarSettings &s)
{
    return int16_t(s.mode) == kPolarToRectangular ? int16_t(kPolarToRectangular) : int16_t(kRectangularToPolar);
}
