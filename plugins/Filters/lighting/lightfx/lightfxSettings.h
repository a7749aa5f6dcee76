// The lighting filter's settings, declared once.
//
// Two levels: the settings the user edits (LM_globals: sliders, colours,
// lights in dialog pixels), with their ranges and defaults below, and the
// render record `foo` that the module keeps behind parameterHandle so that
// the filter repeats without its dialog: 66,736 bytes, big-endian, lights
// already converted to world units. The record's scalar fields are declared
// for the host (plughost settings, --set); the lights and the float scale
// are the module's own and are checked when the record is read.
#pragma once

#include <cstddef>
#include <cstdint>

#include "protocol/Endian.h"
#include "protocol/SettingsDeclaration.h"

// ---- The edited settings (LM_globals, LM_light_UI): ranges and defaults.
struct LM_SettingRange {
    int32_t min, max, defaultValue;
};
inline constexpr LM_SettingRange kLM_Gloss{0, 255, 128};
inline constexpr LM_SettingRange kLM_Material{0, 256, 0};
inline constexpr LM_SettingRange kLM_Exposure{0, 255, 128};
inline constexpr LM_SettingRange kLM_AmbientBrightness{-127, 128, 16};  // ambience slider - 127
inline constexpr LM_SettingRange kLM_BumpAmplitude{0, 255, 128};         // height slider
inline constexpr LM_SettingRange kLM_BumpChannel{0, 255, 0};             // 0 none, n: channel n - 1
inline constexpr LM_SettingRange kLM_Color{0, 65535, 65535};             // each of R, G, B
inline constexpr LM_SettingRange kLM_Intensity{-127, 127, 127};          // intensity slider - 127
inline constexpr LM_SettingRange kLM_Focus{0, 255, 128};                 // 128 neutral
inline constexpr LM_SettingRange kLM_LightCount{1, 16, 1};
inline constexpr LM_SettingRange kLM_LightType{0, 2, 2};                 // 0 omni, 1 directional, 2 spot

constexpr int kLM_MaxLights = 16;
constexpr int kLM_SpreadEntries = 1024;        // the final render's spot tables
constexpr int kLM_PreviewSpreadEntries = 256;  // the preview's

constexpr int32_t LM_Clamp(const LM_SettingRange &r, int64_t v)
{
    return int32_t(v < r.min ? r.min : v > r.max ? r.max : v);
}

// ---- The render record.
constexpr uint32_t kLM_FooSignature = 0x05BF44FD;
constexpr uint32_t kLM_FooVersion = 1;

// One render light as stored (LM_light's layout).
struct LM_light_record {
    be_int32 type;             // 0 omni, 1 directional, 2 spot
    be_int32 color[3];         // color_c * intensity / 32
    be_uint32 reserved_16;
    be_float32 position[3];    // world units; z is the height above the image
    be_float32 direction[3];   // unit vector
    be_float32 cosLimit;       // spot: the cone's edge
    be_float32 spread[kLM_SpreadEntries];
    be_float32 spreadScale;    // table index per unit of cosine
    be_float32 spreadMinCos;   // the cosine at index 0
    be_uint32 caches[4];       // the dialog's cache words: written 0, never read
};
static_assert(sizeof(LM_light_record) == 4168);
static_assert(offsetof(LM_light_record, color) == 4);
static_assert(offsetof(LM_light_record, position) == 20);
static_assert(offsetof(LM_light_record, direction) == 32);
static_assert(offsetof(LM_light_record, cosLimit) == 44);
static_assert(offsetof(LM_light_record, spread) == 48);
static_assert(offsetof(LM_light_record, spreadScale) == 4144);
static_assert(offsetof(LM_light_record, spreadMinCos) == 4148);
static_assert(offsetof(LM_light_record, caches) == 4152);

struct foo {
    be_uint32 signature;  // kLM_FooSignature
    be_uint32 version;    // kLM_FooVersion
    be_int16 reserved_8;
    be_int16 gloss;
    be_int16 material;
    be_int16 exposure;
    be_int32 ambientRed;  // ambientColor_c * ambientBrightness / 64
    be_int32 ambientGreen;
    be_int32 ambientBlue;
    be_uint32 reserved_28;
    be_float32 pixelScale;  // world units spanned by the whole image width
    be_uint16 lightCount;   // lights converted (those that are on)
    be_uint16 reserved_38;
    LM_light_record lights[kLM_MaxLights];
    be_int16 bumpChannel;
    be_int16 reserved_66730;
    be_int32 bumpHeight;  // 2 * bumpAmplitude, negated when white is low
};
static_assert(sizeof(foo) == 66736);
static_assert(offsetof(foo, gloss) == 10);
static_assert(offsetof(foo, material) == 12);
static_assert(offsetof(foo, exposure) == 14);
static_assert(offsetof(foo, ambientRed) == 16);
static_assert(offsetof(foo, pixelScale) == 32);
static_assert(offsetof(foo, lightCount) == 36);
static_assert(offsetof(foo, lights) == 40);
static_assert(offsetof(foo, bumpChannel) == 66728);
static_assert(offsetof(foo, bumpHeight) == 66732);

// What the record's integers can reach from the edited ranges.
constexpr int32_t LM_AmbientLimit(int32_t brightness) { return int32_t(int64_t(kLM_Color.max) * brightness / 64); }
inline constexpr LM_SettingRange kLM_FooAmbient{LM_AmbientLimit(kLM_AmbientBrightness.min),
                                                LM_AmbientLimit(kLM_AmbientBrightness.max),
                                                LM_AmbientLimit(kLM_AmbientBrightness.defaultValue)};
inline constexpr LM_SettingRange kLM_FooLightColor{int32_t(int64_t(kLM_Color.max) * kLM_Intensity.min / 32),
                                                   int32_t(int64_t(kLM_Color.max) * kLM_Intensity.max / 32), 0};
inline constexpr LM_SettingRange kLM_FooBumpHeight{-2 * kLM_BumpAmplitude.max, 2 * kLM_BumpAmplitude.max,
                                                   2 * kLM_BumpAmplitude.defaultValue};

#define LM_FOO_NUMBER(member, range, unit) \
    LG_SETTINGS_NUMBER(foo, member, (range).min, (range).max, (range).defaultValue, unit)
inline constexpr lgsettings::Field kLightfxFields[] = {
    LG_SETTINGS_FLAGGED(foo, signature, kLM_FooSignature, kLM_FooSignature, kLM_FooSignature,
                        lgsettings::kFieldInternal),
    LG_SETTINGS_FLAGGED(foo, version, kLM_FooVersion, kLM_FooVersion, kLM_FooVersion, lgsettings::kFieldInternal),
    LM_FOO_NUMBER(gloss, kLM_Gloss, ""),
    LM_FOO_NUMBER(material, kLM_Material, ""),
    LM_FOO_NUMBER(exposure, kLM_Exposure, ""),
    LM_FOO_NUMBER(ambientRed, kLM_FooAmbient, ""),
    LM_FOO_NUMBER(ambientGreen, kLM_FooAmbient, ""),
    LM_FOO_NUMBER(ambientBlue, kLM_FooAmbient, ""),
    LG_SETTINGS_FLAGGED(foo, lightCount, 0, kLM_MaxLights, 0, lgsettings::kFieldInternal),
    LM_FOO_NUMBER(bumpChannel, kLM_BumpChannel, "channel"),
    LM_FOO_NUMBER(bumpHeight, kLM_FooBumpHeight, ""),
};
#undef LM_FOO_NUMBER
inline constexpr lgsettings::Declaration kLightfxSettings = LG_SETTINGS_DECLARATION(foo, kLightfxFields);
static_assert(lgsettings::Valid(kLightfxSettings));
