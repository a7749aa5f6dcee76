// The lighting filter's model: the settings the dialog edits (LM_globals and
// its lights, LM_light_UI), the render lights they convert into (LM_light),
// the native form of the render record (LM_params) and its big-endian
// record `foo`, and the small geometry routines.
#pragma once

#include <cstdint>
#include <vector>

#include "lightfxSettings.h"
#include "protocol/FilterRecord.h"

// Module-wide values, reset on every call of the entry point.
extern float LM_TAN_30;
extern int32_t LM_LIGHT_INTENSITY_SCALE;
extern int32_t LM_BUMP_TOLERANCE;
void LM_ResetConstants();

constexpr float LM_PI = 3.1415927f;

struct LM_vectori2 {
    int16_t x = 0, y = 0;
    float Magnitude() const;
};
struct LM_vector2f {
    float x, y;
};
struct LM_vector3f {
    float x, y, z;
};
// One light's contribution to one pixel (each component saturated to 32 bits).
struct LM_color96 {
    int32_t r, g, b, pad;
};
// Sums over every light: 64 bits, since 16 strong lights overflow 32.
struct LM_sum {
    int64_t r, g, b;
};

// value * to / from, rounded half away from zero; 0 when from is 0.
int32_t LM_TranslateWorldUnits(int32_t value, int32_t from, int32_t to);
// atan2 with the quadrant rules of the model, pi as 3.1415927f.
float LM_ATan2(float y, float x);
// Saturating float to int32 (NaN gives 0).
int32_t LM_SaturateToInt32(float v);
int16_t LM_SaturateToInt16(int64_t v);

class LM_globals;
struct LM_light_UI;
class LM_style_ostream;
class LM_style_istream;

// A render light (world units), native.
struct LM_light {
    int32_t type = 0;
    int32_t color[3] = {0, 0, 0};
    float position[3] = {0, 0, 0};
    float direction[3] = {0, 0, 0};
    float cosLimit = 0;
    float spread[kLM_SpreadEntries] = {};
    float spreadScale = 0;
    float spreadMinCos = 0;
    int32_t spreadCount = 0;      // entries in use: 256 (preview) or 1,024
    LM_light_UI *ui = nullptr;    // the dialog light whose caches this light uses, if any
};

// The render record, native: what the shaders read.
struct LM_params {
    int16_t gloss = 0, material = 0, exposure = 0;
    int32_t ambient[3] = {0, 0, 0};
    float pixelScale = 0;
    uint16_t lightCount = 0;
    LM_light lights[kLM_MaxLights];
    int16_t bumpChannel = 0;
    int32_t bumpHeight = 0;
};

// A dialog light.
struct LM_light_UI {
    int32_t type = 0;  // 0 omni, 1 directional, 2 spot
    LM_vectori2 center, origin, handleA, handleB;
    int16_t radius = 0;
    uint16_t color[3] = {0, 0, 0};
    int16_t intensity = 0;
    int16_t focus = 0;
    int32_t on = 0;
    LM_globals *owner = nullptr;
    // Preview caches: this light's diffuse and specular contributions.
    std::vector<LM_color96> diffuseCache, specularCache;
    int32_t diffuseHot = 0, specularHot = 0;

    // The light's settings from another (its caches and owner stay).
    void CopySettings(const LM_light_UI &from);
    void ConvertToRealLight(LM_light *out, float worldHalfWidth, bool preview);
    void _ConvertSpotLight(LM_light *out, float s) const;
    void _BuildSpreadTable(LM_light *out, bool preview) const;
    // A spot's minor axis kept perpendicular to its major axis and no longer.
    void Validate();
    void InvalidateCaches();
    void FreeCaches();
    bool AllocateCaches(size_t samples);
    bool HasCaches() const { return !diffuseCache.empty(); }
};

// The whole setting, with the rendering and preview state around it.
class LM_globals {
public:
    LM_globals();

    // The edited settings.
    uint16_t ambientColor[3];
    int16_t material, gloss, exposure, ambientBrightness;
    uint16_t lightCount, currentLight;
    LM_vectori2 worldOrigin, worldCorner;
    LM_light_UI lights[kLM_MaxLights];

    // Preview geometry (LM_CalculatePreviewScaling).
    int16_t previewScale = 1;
    int16_t previewLeft = 0, previewTop = 0;  // offset of the preview in the work area
    int16_t previewWidth = 0, previewHeight = 0;
    float unitCircle[40][2];

    // Rendering state.
    FilterRecord *filter = nullptr;
    bool showDialog = false;
    bool previewComplete = false;
    void *dialog = nullptr;  // the dialog while it is up

    void Default();
    int CopySettingsFrom(const LM_globals &source);

    int16_t BumpAmplitude() const { return bumpAmplitude_; }
    void SetBumpAmplitude(int16_t v);
    int32_t WhiteIsHigh() const { return whiteIsHigh_; }
    void SetWhiteIsHigh(int32_t v);
    int16_t BumpChannel() const { return bumpChannel_; }
    void SetBumpChannel(int16_t v);
    bool UseCurrentSettings() const { return useCurrentSettings_; }
    void SetUseCurrentSettings(bool v) { useCurrentSettings_ = v; }
    int16_t StyleIndex() const { return styleIndex_; }
    void SetStyleIndex(int16_t v) { styleIndex_ = v; }

    void CreateNewLight(int16_t x, int16_t y);
    void CopyNewLight(int16_t x, int16_t y);
    int DeleteCurrentLight();
    void GenerateEllipseCoords();
    int16_t WorldHalfWidth() const { return int16_t(worldOrigin.x - worldCorner.x); }

    void ConvertToParameters(LM_params *out, bool preview);
    void ConvertToParameters(foo *out, bool preview);

    // Style files (LM_Style.cpp): 1 on success. A failed Read changes nothing.
    int Write(LM_style_ostream &out) const;
    int Read(LM_style_istream &in);

    // Caches of the preview.
    void InvalidateCaches();
    void FreeCaches();
    bool AllocateCaches(int32_t pixels, int32_t rows, bool withTexture);
    std::vector<LM_sum> diffuseSum, specularSum;
    std::vector<LM_vector2f> positionCache;
    int32_t sumsHot = 0, positionsHot = 0;
    // The sums hold exactly the sum of every shaded light's cache rows (as
    // they are in the caches, hot or not): a changed light's rows can then
    // be taken out and put back in, instead of summing every light again.
    // Lost when a light's rows go without being taken out (caches freed,
    // a light deleted) or when everything is cold.
    int32_t sumsTracked = 0;
    // With a texture: each preview pixel's samples (normal, weight, pixel
    // within its run of pixels), four places a pixel, and the sample count
    // of each run. Valid while positionsHot.
    std::vector<LM_vector3f> normalCache;
    std::vector<int32_t> weightCache, ownerCache, runSampleCounts;

private:
    void AddLight(const LM_light_UI &model, int16_t x, int16_t y);

    int16_t bumpAmplitude_;
    int32_t whiteIsHigh_;
    int16_t bumpChannel_;
    bool useCurrentSettings_ = false;
    int16_t styleIndex_ = 0;
};

// ---- The render record: native <-> big-endian.
void LM_EncodeParameters(const LM_params &in, foo *out);
enum class LM_RecordCheck {
    sound,         // a record the module made: use it whole
    settingsOnly,  // the host's record from the declared fields: its settings with the default light
    unusable,      // missing or damaged: render the default setting
};
// Decodes a stored record into `out` (checked: see the .cpp for what a
// sound record is). `out` is filled only for sound and settingsOnly.
LM_RecordCheck LM_DecodeParameters(const void *record, size_t size, LM_params *out);

// ---- Preview geometry: the world every render depends on.
// With the work area (DITL 16000 item 6) and the preview slot (item 8),
// the scale and preview size for a W x H target, the world origin and corner.
void LM_CalculatePreviewScaling(LM_globals &g, int32_t targetWidth, int32_t targetHeight, const Rect &workArea,
                                const Rect &previewSlot);
// The rectangle of item `item` in a 'DITL' resource's bytes; false when
// the list is malformed or shorter.
bool LM_DialogItemRect(const uint8_t *ditl, size_t size, int item, Rect *out);
// The default setting converted for a W x H target with the geometry of
// the module's dialog (final-render tables); scalar settings may come from
// `settings` when given.
bool LM_DefaultParameters(int32_t targetWidth, int32_t targetHeight, const Rect &workArea, const Rect &previewSlot,
                          LM_params *out);
