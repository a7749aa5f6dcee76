// Wave's settings record, kept by the host behind parameterHandle:
// 56 bytes, big-endian, 16-bit values signed. Declared once, for the
// module and the host.
#pragma once

#include <cstdint>

#include "protocol/Endian.h"
#include "protocol/SettingsDeclaration.h"

struct WaveSettings {
    be_int16 generators;       // number of wave generators
    be_int16 waveType;         // kWaveSine, kWaveTriangle, kWaveSquare
    be_int16 horizontalScale;  // percent
    be_int16 verticalScale;    // percent
    be_int16 minAmplitude;
    be_int16 maxAmplitude;
    be_int16 minWavelength;
    be_int16 maxWavelength;
    uint8_t unused[32];
    be_int16 edgeMode;         // 0 wrap around, nonzero repeat the edge pixels
    be_int16 carried;          // kept with the settings, not used by the computation
    be_int32 seed;             // start of the random sequence
};
static_assert(sizeof(WaveSettings) == 56);

enum : int16_t { kWaveSine = 1000, kWaveTriangle = 1001, kWaveSquare = 1002 };

// Ranges of the dialog's fields; the amplitude and wavelength minimums are
// also bounded by their maximums and the other way round.
constexpr int16_t kWaveGeneratorsMin = 1, kWaveGeneratorsMax = 999;
constexpr int16_t kWaveScaleMin = 0, kWaveScaleMax = 100;
constexpr int16_t kWaveLengthMin = 1, kWaveLengthMax = 999;  // wavelengths and amplitudes alike

inline constexpr lgsettings::Choice kWaveTypes[] = {
    {"sine", kWaveSine}, {"triangle", kWaveTriangle}, {"square", kWaveSquare}};
inline constexpr lgsettings::Choice kWaveEdgeModes[] = {{"wrap", 0}, {"repeat", 1}};
inline constexpr lgsettings::Field kWaveFields[] = {
    LG_SETTINGS_NUMBER(WaveSettings, generators, kWaveGeneratorsMin, kWaveGeneratorsMax, 5, ""),
    LG_SETTINGS_CHOICE(WaveSettings, waveType, kWaveTypes, kWaveSine, 0),
    LG_SETTINGS_NUMBER(WaveSettings, horizontalScale, kWaveScaleMin, kWaveScaleMax, 100, "percent"),
    LG_SETTINGS_NUMBER(WaveSettings, verticalScale, kWaveScaleMin, kWaveScaleMax, 100, "percent"),
    LG_SETTINGS_NUMBER(WaveSettings, minAmplitude, kWaveLengthMin, kWaveLengthMax, 5, ""),
    LG_SETTINGS_NUMBER(WaveSettings, maxAmplitude, kWaveLengthMin, kWaveLengthMax, 35, ""),
    LG_SETTINGS_NUMBER(WaveSettings, minWavelength, kWaveLengthMin, kWaveLengthMax, 10, ""),
    LG_SETTINGS_NUMBER(WaveSettings, maxWavelength, kWaveLengthMin, kWaveLengthMax, 120, ""),
    LG_SETTINGS_CHOICE(WaveSettings, edgeMode, kWaveEdgeModes, 1, 0),
    LG_SETTINGS_FLAGGED(WaveSettings, carried, INT16_MIN, INT16_MAX, 1, lgsettings::kFieldInternal),
    LG_SETTINGS_FLAGGED(WaveSettings, seed, INT32_MIN, INT32_MAX, 0, lgsettings::kFieldRandomDefault),
};
inline constexpr lgsettings::Declaration kWaveSettings = LG_SETTINGS_DECLARATION(WaveSettings, kWaveFields);
static_assert(lgsettings::Valid(kWaveSettings));

// A new record takes the defaults and the given seed.
inline void WaveSettingsDefaults(WaveSettings &s, uint32_t seed)
{
    lgsettings::Defaults(kWaveSettings, &s, int32_t(seed));
}

// The values the filter works with, each clamped into its range (a damaged
// record cannot reach outside the tables or divide by zero).
struct WaveValues {
    int32_t generators, waveType, horizontalScale, verticalScale;
    int32_t minAmplitude, maxAmplitude, minWavelength, maxWavelength;
    int32_t edgeMode, carried;
    uint32_t seed;
};

inline int32_t WaveClamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

inline WaveValues WaveSettingsValues(const WaveSettings &s)
{
    auto get = [&s](const char *name) { return int32_t(lgsettings::Get(kWaveSettings, &s, name)); };
    WaveValues v;
    v.generators = get("generators");
    v.waveType = get("waveType");
    v.horizontalScale = get("horizontalScale");
    v.verticalScale = get("verticalScale");
    v.maxAmplitude = get("maxAmplitude");
    v.minAmplitude = WaveClamp(get("minAmplitude"), kWaveLengthMin, v.maxAmplitude);
    v.maxWavelength = get("maxWavelength");
    v.minWavelength = WaveClamp(get("minWavelength"), kWaveLengthMin, v.maxWavelength);
    v.edgeMode = s.edgeMode;
    v.carried = s.carried;
    v.seed = uint32_t(int32_t(s.seed));
    return v;
}

inline void WaveSettingsStore(WaveSettings &s, const WaveValues &v)
{
    s.generators = int16_t(v.generators);
    s.waveType = int16_t(v.waveType);
    s.horizontalScale = int16_t(v.horizontalScale);
    s.verticalScale = int16_t(v.verticalScale);
    s.minAmplitude = int16_t(v.minAmplitude);
    s.maxAmplitude = int16_t(v.maxAmplitude);
    s.minWavelength = int16_t(v.minWavelength);
    s.maxWavelength = int16_t(v.maxWavelength);
    s.edgeMode = int16_t(v.edgeMode);
    s.carried = int16_t(v.carried);
    s.seed = int32_t(v.seed);
}
