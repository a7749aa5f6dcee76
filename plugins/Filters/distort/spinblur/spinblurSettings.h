// spinblur's settings record, kept by the host behind parameterHandle:
// 12 bytes, big-endian. Declared once, for the module and the host.
#pragma once

#include "protocol/Endian.h"
#include "protocol/SettingsDeclaration.h"

struct SpinBlurSettings {
    be_int16 amount;   // spin: degrees of arc; zoom: scale spread
    be_int16 padding;
    be_int16 method;   // 0 spin, 1 zoom
    be_int16 quality;  // 0 draft, 1 good, 2 best
    be_int16 centreH;  // the centre in the 128 x 128 diagram
    be_int16 centreV;
};
static_assert(sizeof(SpinBlurSettings) == 12);

constexpr int16_t kSpinBlurAmountMin = 1, kSpinBlurAmountMax = 100, kSpinBlurAmountDefault = 10;
constexpr int16_t kSpinMethod = 0, kZoomMethod = 1;
constexpr int16_t kQualityDraft = 0, kQualityGood = 1, kQualityBest = 2;
constexpr int16_t kSpinBlurCentreMax = 127, kSpinBlurCentreDefault = 63;

inline constexpr lgsettings::Choice kSpinBlurMethods[] = {{"spin", kSpinMethod}, {"zoom", kZoomMethod}};
inline constexpr lgsettings::Choice kSpinBlurQualities[] = {
    {"draft", kQualityDraft}, {"good", kQualityGood}, {"best", kQualityBest}};

inline constexpr lgsettings::Field kSpinBlurFields[] = {
    LG_SETTINGS_NUMBER(SpinBlurSettings, amount, kSpinBlurAmountMin, kSpinBlurAmountMax, kSpinBlurAmountDefault, ""),
    LG_SETTINGS_CHOICE(SpinBlurSettings, method, kSpinBlurMethods, kSpinMethod, 0),
    LG_SETTINGS_CHOICE(SpinBlurSettings, quality, kSpinBlurQualities, kQualityGood, 0),
    LG_SETTINGS_NUMBER(SpinBlurSettings, centreH, 0, kSpinBlurCentreMax, kSpinBlurCentreDefault, "pixels"),
    LG_SETTINGS_NUMBER(SpinBlurSettings, centreV, 0, kSpinBlurCentreMax, kSpinBlurCentreDefault, "pixels"),
};
inline constexpr lgsettings::Declaration kSpinBlurSettings =
    LG_SETTINGS_DECLARATION(SpinBlurSettings, kSpinBlurFields);
static_assert(lgsettings::Valid(kSpinBlurSettings));

inline void SpinBlurSettingsDefaults(SpinBlurSettings &s) { lgsettings::Defaults(kSpinBlurSettings, &s); }

// The settings a run works with: the stored record when every field lies
// in its range, the defaults otherwise (a damaged or foreign record must
// not reach the sample-count tables with a quality they have no cap for,
// nor an amount whose products overflow).
inline SpinBlurSettings SpinBlurSettingsInUse(const SpinBlurSettings &stored)
{
    for (const lgsettings::Field &f : kSpinBlurFields) {
        const int64_t v = lgsettings::LoadValue(f.type, reinterpret_cast<const uint8_t *>(&stored) + f.offset);
        const bool ok = f.choiceCount ? lgsettings::IsChoice(f, v) : (v >= f.min && v <= f.max);
        if (!ok) {
            SpinBlurSettings defaults;
            SpinBlurSettingsDefaults(defaults);
            return defaults;
        }
    }
    return stored;
}
