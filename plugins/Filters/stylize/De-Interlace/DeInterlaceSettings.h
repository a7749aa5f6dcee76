// De-Interlace's settings record, kept by the host behind parameterHandle:
// 4 bytes, big-endian. Declared once, for the module and the host.
#pragma once

#include <cstdint>

#include "protocol/Endian.h"
#include "protocol/SettingsDeclaration.h"

struct DeInterlaceSettings {
    be_int16 eliminate;  // the field dropped: the dialog's radio button 4 or 5
    be_int16 create;     // how the dropped rows are rebuilt: radio button 6 or 7
};
static_assert(sizeof(DeInterlaceSettings) == 4);

// Lines are counted from 1 at the top: the odd lines are rows 0, 2, 4 ...
// counting from 0, the even lines rows 1, 3, 5 ...
enum : int16_t {
    kDeInterlaceOddLines = 4,   // drop rows 0, 2, 4 ...; keep 1, 3, 5 ...
    kDeInterlaceEvenLines = 5,  // drop rows 1, 3, 5 ...; keep 0, 2, 4 ...
    kDeInterlaceDuplication = 6,
    kDeInterlaceInterpolation = 7,
};

inline constexpr lgsettings::Choice kDeInterlaceEliminate[] = {
    {"odd-lines", kDeInterlaceOddLines},
    {"even-lines", kDeInterlaceEvenLines},
};
inline constexpr lgsettings::Choice kDeInterlaceCreate[] = {
    {"duplication", kDeInterlaceDuplication},
    {"interpolation", kDeInterlaceInterpolation},
};
// A stored value outside its pair reads as the nearest of the two.
inline constexpr lgsettings::Field kDeInterlaceFields[] = {
    LG_SETTINGS_CHOICE(DeInterlaceSettings, eliminate, kDeInterlaceEliminate, kDeInterlaceOddLines,
                       lgsettings::kChoiceNearest),
    LG_SETTINGS_CHOICE(DeInterlaceSettings, create, kDeInterlaceCreate, kDeInterlaceInterpolation,
                       lgsettings::kChoiceNearest),
};
inline constexpr lgsettings::Declaration kDeInterlaceSettings =
    LG_SETTINGS_DECLARATION(DeInterlaceSettings, kDeInterlaceFields);
static_assert(lgsettings::Valid(kDeInterlaceSettings));

inline void DeInterlaceSettingsDefaults(DeInterlaceSettings &s) { lgsettings::Defaults(kDeInterlaceSettings, &s); }

struct DeInterlaceValues {
    int16_t eliminate, create;
};
inline DeInterlaceValues DeInterlaceSettingsValues(const DeInterlaceSettings &s)
{
    return DeInterlaceValues{int16_t(lgsettings::Get(kDeInterlaceSettings, &s, "eliminate")),
                             int16_t(lgsettings::Get(kDeInterlaceSettings, &s, "create"))};
}
