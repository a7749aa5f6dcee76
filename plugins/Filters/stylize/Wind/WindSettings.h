// Wind's settings record, kept by the host behind parameterHandle:
// 12 bytes, big-endian. Declared once, for the module and the host.
#pragma once

#include <cstdint>

#include "protocol/Endian.h"
#include "protocol/SettingsDeclaration.h"

struct WindSettings {
    be_int16 method;     // the dialog's radio button: 8 wind, 9 blast, 10 stagger
    be_int16 all;        // check box 11: on when the three options are
    be_int16 option1;    // check boxes 12 to 14: kept with the settings; the
    be_int16 option2;    // streaks do not depend on them
    be_int16 option3;
    be_int16 direction;  // radio button 15: streaks to the left; 16: to the right
};
static_assert(sizeof(WindSettings) == 12);

enum : int16_t {
    kWindMethodWind = 8,
    kWindMethodBlast = 9,
    kWindMethodStagger = 10,
    kWindLeft = 15,
    kWindRight = 16,
};

inline constexpr lgsettings::Choice kWindMethods[] = {
    {"wind", kWindMethodWind},
    {"blast", kWindMethodBlast},
    {"stagger", kWindMethodStagger},
};
inline constexpr lgsettings::Choice kWindDirections[] = {
    {"left", kWindLeft},
    {"right", kWindRight},
};
// A method or direction outside its buttons reads as the nearest of them;
// the check boxes are 0 or 1.
inline constexpr lgsettings::Field kWindFields[] = {
    LG_SETTINGS_CHOICE(WindSettings, method, kWindMethods, kWindMethodWind, lgsettings::kChoiceNearest),
    LG_SETTINGS_NUMBER(WindSettings, all, 0, 1, 1, ""),
    LG_SETTINGS_NUMBER(WindSettings, option1, 0, 1, 1, ""),
    LG_SETTINGS_NUMBER(WindSettings, option2, 0, 1, 1, ""),
    LG_SETTINGS_NUMBER(WindSettings, option3, 0, 1, 1, ""),
    LG_SETTINGS_CHOICE(WindSettings, direction, kWindDirections, kWindLeft, lgsettings::kChoiceNearest),
};
inline constexpr lgsettings::Declaration kWindSettings = LG_SETTINGS_DECLARATION(WindSettings, kWindFields);
static_assert(lgsettings::Valid(kWindSettings));

inline void WindSettingsDefaults(WindSettings &s) { lgsettings::Defaults(kWindSettings, &s); }

struct WindValues {
    int16_t method, all, options[3], direction;
};
inline WindValues WindSettingsValues(const WindSettings &s)
{
    auto get = [&](const char *name) { return int16_t(lgsettings::Get(kWindSettings, &s, name)); };
    return WindValues{get("method"), get("all"), {get("option1"), get("option2"), get("option3")}, get("direction")};
}
