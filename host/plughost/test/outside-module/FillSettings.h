// Fill's settings record: the grey level it paints, big-endian.
#pragma once

#include "protocol/Endian.h"
#include "protocol/SettingsDeclaration.h"

struct FillSettings {
    be_int16 level;
};

inline constexpr lgsettings::Field kFillFields[] = {
    LG_SETTINGS_NUMBER(FillSettings, level, 0, 255, 128, ""),
};
inline constexpr lgsettings::Declaration kFillSettings = LG_SETTINGS_DECLARATION(FillSettings, kFillFields);
static_assert(lgsettings::Valid(kFillSettings));
