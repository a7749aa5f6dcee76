// Mezzotint's settings record, kept by the host behind parameterHandle:
// 2 bytes.
#pragma once

#include <cstdint>

struct MezzotintSettings {
    uint8_t showDialog;   // parameters sets it; the dialog's continue clears it
    uint8_t patternType;  // the pop-up menu's item number
};
static_assert(sizeof(MezzotintSettings) == 2);

constexpr uint8_t kMezzotintTypeDefault = 1;
constexpr uint8_t kMezzotintTypeCount = 12;  // menu items, separators included

// The stored type, or the default when the record holds none of the menu's.
inline uint8_t MezzotintSettingsType(const MezzotintSettings &s)
{
    return s.patternType >= 1 && s.patternType <= kMezzotintTypeCount ? s.patternType : kMezzotintTypeDefault;
}
