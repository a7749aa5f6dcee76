// Wave's settings record, kept by the host behind parameterHandle:
// 56 bytes, big-endian, 16-bit values signed.
#pragma once

#include <cstring>

#include "protocol/Endian.h"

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

inline void WaveSettingsDefaults(WaveSettings &s, uint32_t seed)
{
    std::memset(&s, 0, sizeof s);
    s.generators = int16_t(5);
    s.waveType = int16_t(kWaveSine);
    s.horizontalScale = int16_t(100);
    s.verticalScale = int16_t(100);
    s.minAmplitude = int16_t(5);
    s.maxAmplitude = int16_t(35);
    s.minWavelength = int16_t(10);
    s.maxWavelength = int16_t(120);
    s.edgeMode = int16_t(1);
    s.carried = int16_t(1);
    s.seed = int32_t(seed);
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
    WaveValues v;
    v.generators = WaveClamp(s.generators, kWaveGeneratorsMin, kWaveGeneratorsMax);
    const int32_t type = s.waveType;
    v.waveType = type == kWaveTriangle || type == kWaveSquare ? type : kWaveSine;
    v.horizontalScale = WaveClamp(s.horizontalScale, kWaveScaleMin, kWaveScaleMax);
    v.verticalScale = WaveClamp(s.verticalScale, kWaveScaleMin, kWaveScaleMax);
    v.maxAmplitude = WaveClamp(s.maxAmplitude, kWaveLengthMin, kWaveLengthMax);
    v.minAmplitude = WaveClamp(s.minAmplitude, kWaveLengthMin, v.maxAmplitude);
    v.maxWavelength = WaveClamp(s.maxWavelength, kWaveLengthMin, kWaveLengthMax);
    v.minWavelength = WaveClamp(s.minWavelength, kWaveLengthMin, v.maxWavelength);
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
