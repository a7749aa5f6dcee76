// Mezzotint's settings record, kept by the host behind parameterHandle:
// 2 bytes. Declared once, for the module and the host.
#pragma once

#include <cstdint>

#include "protocol/SettingsDeclaration.h"

struct MezzotintSettings {
    uint8_t showDialog;   // parameters sets it; the dialog's continue clears it
    uint8_t patternType;  // the pop-up menu's item number
};
static_assert(sizeof(MezzotintSettings) == 2);

constexpr uint8_t kMezzotintTypeDefault = 1;

// The pop-up menu's items (5 and 9 are separators).
inline constexpr lgsettings::Choice kMezzotintTypes[] = {
    {"fine-dots", 1},   {"medium-dots", 2},   {"grainy-dots", 3}, {"coarse-dots", 4},
    {"short-lines", 6}, {"medium-lines", 7},  {"long-lines", 8},  {"short-strokes", 10},
    {"medium-strokes", 11}, {"long-strokes", 12},
};
inline constexpr lgsettings::Field kMezzotintFields[] = {
    LG_SETTINGS_FLAGGED(MezzotintSettings, showDialog, 0, 1, 0, lgsettings::kFieldInternal),
    LG_SETTINGS_CHOICE(MezzotintSettings, patternType, kMezzotintTypes, kMezzotintTypeDefault, 0),
};
inline constexpr lgsettings::Declaration kMezzotintSettings =
    LG_SETTINGS_DECLARATION(MezzotintSettings, kMezzotintFields);
static_assert(lgsettings::Valid(kMezzotintSettings));

inline void MezzotintSettingsDefaults(MezzotintSettings &s) { lgsettings::Defaults(kMezzotintSettings, &s); }

// The stored type, or the default when the record holds none of the menu's.
inline uint8_t MezzotintSettingsType(const MezzotintSettings &s)
{
    return uint8_t(lgsettings::Get(kMezzotintSettings, &s, "patternType"));
}
