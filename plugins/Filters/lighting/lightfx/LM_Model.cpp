// The lighting model: settings, lights, their conversion into render
// lights, and the render record.
#include "LM_Model.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

// Mutable tuning values: LM_TAN_30 sets an omni light's height above the plane from its radius,
// and LM_LIGHT_INTENSITY_SCALE divides color times intensity in ConvertToRealLight;
// LM_ResetConstants puts back these same start values.
float LM_TAN_30 = 0.57735026f;
int32_t LM_LIGHT_INTENSITY_SCALE = 32;
int32_t LM_BUMP_TOLERANCE = 0;

void LM_ResetConstants()
{
    LM_TAN_30 = 0.57735026f;
    LM_LIGHT_INTENSITY_SCALE = 32;
    LM_BUMP_TOLERANCE = 0;
}

float LM_vectori2::Magnitude() const
{
    const float fx = float(x), fy = float(y);
    return std::sqrt(fx * fx + fy * fy);
}

// Returns value * to / from, rounded to nearest with halves away from zero. The rounding works on
// magnitudes and the sign is restored after, e.g. value 3, to 1, from 2 gives q = (6 + 2) / 4 = 2,
// and value -3 gives -2. A zero `from` gives 0; the 64-bit product and negation avoid overflow,
// and the result saturates to int32.
int32_t LM_TranslateWorldUnits(int32_t value, int32_t from, int32_t to)
{
    if (from == 0) return 0;
    const int64_t n = int64_t(value) * to;
    const bool negative = (n < 0) != (from < 0);
    const int64_t a = n < 0 ? -n : n, b = from < 0 ? -int64_t(from) : int64_t(from);
    int64_t q = (2 * a + b) / (2 * b);  // |n| / |from|, rounded half up
    if (negative) q = -q;
    return int32_t(std::clamp<int64_t>(q, INT32_MIN, INT32_MAX));
}

// Full-circle arctangent built from std::atan, range (-pi, pi]. Axes are handled first: x == 0
// gives +pi/2 (also at the origin) or -pi/2, y == 0 with x < 0 gives pi. Otherwise the left
// half-plane is shifted by pi, e.g. (y 1, x -1) gives pi - pi/4 = 3pi/4 and (y -1, x -1) gives
// pi/4 - pi = -3pi/4.
float LM_ATan2(float y, float x)
{
    if (x == 0) return y >= 0 ? LM_PI / 2 : -LM_PI / 2;
    if (y == 0) return x > 0 ? 0.0f : LM_PI;
    if (x > 0) return std::atan(y / x);
    if (y >= 0) return LM_PI - std::atan(y / -x);
    return std::atan(y / x) - LM_PI;
}

int32_t LM_SaturateToInt32(float v)
{
    // NaN is the only value unequal to itself; it maps to 0. The bounds are exactly 2^31, so
    // anything at or past them saturates before the truncating cast.
    if (!(v == v)) return 0;
    if (v >= 2147483648.0f) return INT32_MAX;
    if (v <= -2147483648.0f) return INT32_MIN;
    return int32_t(v);
}

int16_t LM_SaturateToInt16(int64_t v) { return int16_t(std::clamp<int64_t>(v, INT16_MIN, INT16_MAX)); }

namespace {

// Rounds half away from zero, then saturates to int16; NaN and infinities give 0.
int16_t RoundHalfAway(float v)
{
    if (!std::isfinite(v)) return 0;
    return LM_SaturateToInt16(int64_t(std::clamp(std::round(v), -1e9f, 1e9f)));
}

}  // namespace

// ---- LM_light_UI

void LM_light_UI::CopySettings(const LM_light_UI &from)
{
    // Only the editable settings are copied: owner, the caches and their hot flags stay those of
    // the destination.
    type = from.type;
    center = from.center;
    origin = from.origin;
    handleA = from.handleA;
    handleB = from.handleB;
    radius = from.radius;
    std::memcpy(color, from.color, sizeof color);
    intensity = from.intensity;
    focus = from.focus;
    on = from.on;
}

void LM_light_UI::ConvertToRealLight(LM_light *out, float worldHalfWidth, bool preview)
{
    // s is the world half width in dialog pixels; positions are divided by it to give world units.
    const float s = worldHalfWidth;
    *out = LM_light{};
    out->type = type;
    // Example: color 65535 at intensity 127 gives 65535 * 127 / 32 = 260092.
    for (int c = 0; c < 3; ++c) out->color[c] = int32_t(int32_t(color[c]) * intensity / LM_LIGHT_INTENSITY_SCALE);
    if (type == 1) {
        // Directional: the handle tilts the light; its height is 100 minus the handle length,
        // floored at 1, so a longer handle gives a flatter light. Example handleA (30, 40): length
        // 50, dz 50, and the unit direction is about (0.424, 0.566, 0.707).
        const float m = handleA.Magnitude();
        float dz = 100.0f - m;
        if (dz < 1.0f) dz = 1.0f;
        const float dx = float(handleA.x), dy = float(handleA.y);
        const float len = std::sqrt(dx * dx + dy * dy + dz * dz);
        out->direction[0] = dx / len;
        out->direction[1] = dy / len;
        out->direction[2] = dz / len;
    } else if (type == 0) {
        // Omni: the centre in world units, raised by tan 30 times the radius, e.g. radius 30 with
        // s 100 gives a height of about 0.173.
        out->position[0] = float(center.x) / s;
        out->position[1] = float(center.y) / s;
        out->position[2] = LM_TAN_30 * float(radius) / s;
    } else {
        _BuildSpreadTable(out, preview);
        _ConvertSpotLight(out, s);
    }
    // A raw back pointer to this light, set last because the light was value-initialised at the
    // top.
    out->ui = this;
}

void LM_light_UI::_BuildSpreadTable(LM_light *out, bool preview) const
{
    // The spread exponent from focus: focus 128 gives base 1 to the power 3, so e = 1; focus 0
    // gives base 0.25 to the power 1.
    const double f = double(LM_Clamp(kLM_Focus, focus));
    const double e = std::pow(((f - 128) * 0.75 + 128) / 128, f / 64 + 1);
    const int n = preview ? kLM_PreviewSpreadEntries : kLM_SpreadEntries;
    const double root2 = std::sqrt(2.0), half = root2 / 2;
    // The table samples cosines evenly from sqrt 2 / 2 (45 degrees) up to 1 (the axis);
    // spreadScale is the reciprocal of this step.
    const double step = (2 - root2) / (2.0 * (n - 1));
    out->spreadScale = float(2.0 * (n - 1) / (2 - root2));
    out->spreadMinCos = float(half);
    out->spreadCount = n;
    for (int i = 0; i < n; ++i) {
        const double c = std::min(half + step * i, 1.0);  // rounding may pass 1 at the last entry
        // a maps 45 degrees to 1 and the axis to 0, so each entry runs from 1 on the axis to 0 at
        // 45 degrees; with e = 1 an entry at 22.5 degrees gets cos(pi/4), about 0.707.
        const double a = 4 * std::acos(c) / M_PI;
        out->spread[i] = float(std::cos(M_PI / 2 * std::pow(a, e)));
    }
    // Entries past a preview's shorter table are zeroed, so the fixed array never holds stale
    // values.
    for (int i = n; i < kLM_SpreadEntries; ++i) out->spread[i] = 0;
}

void LM_light_UI::_ConvertSpotLight(LM_light *out, float s) const
{
    // Screen y grows downward, so the y components are negated for world angles; phi is the major
    // axis direction and r1 its length.
    const float a = float(handleA.x) / s, b = -float(handleA.y) / s;
    const float c = float(handleB.x) / s, d = -float(handleB.y) / s;
    const float phi = LM_ATan2(b, a);
    const float r1 = std::sqrt(a * a + b * b);
    const float L = std::sqrt(a * a + b * b + c * c + d * d);
    // Both handles zero: the limit of the ratio, a circle.
    float q = r1 > 0 ? 0.70710677f * L / r1 : 1.0f;
    q = std::clamp(q, 0.0f, 1.0f);
    const float beta = 2 * (std::asin(q) - LM_PI / 4);
    const float gamma = LM_PI / 4 + beta / 2;
    out->position[0] = float(center.x) / s + r1 * std::cos(beta) * std::cos(phi);
    out->position[1] = float(center.y) / s - r1 * std::cos(beta) * std::sin(phi);
    out->position[2] = r1 * std::sin(beta);
    out->direction[0] = -std::cos(phi) * std::cos(gamma);
    out->direction[1] = std::sin(phi) * std::cos(gamma);
    out->direction[2] = -std::sin(gamma);
    // The cone limit matches the spread table's lower bound, sqrt 2 / 2 to three places.
    out->cosLimit = 0.707f;
}

void LM_light_UI::Validate()
{
    // Only spots (type 2) are fixed: handleB is rebuilt as handleA turned a quarter turn, keeping
    // its length ratio but never longer. Example A (30, 30), B (-15, 15): r = 0.5, B stays (-15,
    // 15). A zero handleA makes handleB zero.
    if (type != 2) return;
    const float ma = handleA.Magnitude(), mb = handleB.Magnitude();
    const float r = ma > 0 ? std::min(mb / ma, 1.0f) : 1.0f;
    handleB.x = RoundHalfAway(-r * float(handleA.y));
    handleB.y = RoundHalfAway(r * float(handleA.x));
}

void LM_light_UI::InvalidateCaches()
{
    // Only the hot flags are cleared, storage is kept; the owner's sums are marked stale as well
    // because this light changed.
    diffuseHot = specularHot = 0;
    if (owner) owner->sumsHot = 0;
}

void LM_light_UI::FreeCaches()
{
    if (HasCaches() && owner) owner->sumsTracked = 0;  // its rows stay in the sums
    // Swapping with an empty vector releases the storage, not just the size.
    std::vector<LM_color96>().swap(diffuseCache);
    std::vector<LM_color96>().swap(specularCache);
    InvalidateCaches();
}

bool LM_light_UI::AllocateCaches(size_t samples)
{
    // Already sized: nothing is reset and the cached values stay valid.
    if (diffuseCache.size() == samples && specularCache.size() == samples) return true;
    if (HasCaches() && owner) owner->sumsTracked = 0;
    try {
        diffuseCache.assign(samples, LM_color96{});
        specularCache.assign(samples, LM_color96{});
    } catch (const std::bad_alloc &) {
        // On allocation failure the light is left with no caches at all.
        FreeCaches();
        return false;
    }
    InvalidateCaches();
    return true;
}

// ---- LM_globals

LM_globals::LM_globals()
    : ambientColor{65535, 65535, 65535},
      material(int16_t(kLM_Material.defaultValue)),
      gloss(int16_t(kLM_Gloss.defaultValue)),
      exposure(int16_t(kLM_Exposure.defaultValue)),
      ambientBrightness(int16_t(kLM_AmbientBrightness.defaultValue)),
      lightCount(0),
      currentLight(0),
      bumpAmplitude_(int16_t(kLM_BumpAmplitude.defaultValue)),
      whiteIsHigh_(1),
      bumpChannel_(0)
{
    // Every slot, used or not, points back to these globals.
    for (LM_light_UI &l : lights) l.owner = this;
    GenerateEllipseCoords();
}

void LM_globals::Default()
{
    for (int c = 0; c < 3; ++c) ambientColor[c] = uint16_t(kLM_Color.defaultValue);
    material = int16_t(kLM_Material.defaultValue);
    gloss = int16_t(kLM_Gloss.defaultValue);
    exposure = int16_t(kLM_Exposure.defaultValue);
    ambientBrightness = int16_t(kLM_AmbientBrightness.defaultValue);
    SetBumpAmplitude(int16_t(kLM_BumpAmplitude.defaultValue));
    SetWhiteIsHigh(1);
    SetBumpChannel(int16_t(kLM_BumpChannel.defaultValue));
    // Each slot's caches are freed before it is reset, so the owner's tracked sums are cleared;
    // the reset also clears owner, hence the reassignment.
    for (LM_light_UI &l : lights) {
        l.FreeCaches();
        l = LM_light_UI{};
        l.owner = this;
    }
    LM_light_UI &d = lights[0];
    d.type = 2;
    d.color[0] = 65535;
    d.color[1] = 65535;
    d.color[2] = 0;
    d.intensity = 127;
    d.focus = 128;
    d.handleA = {30, 30};
    d.handleB = {-15, 15};
    d.radius = 30;
    d.on = 1;
    d.center = {0, 0};
    // Light 0 is placed at worldOrigin, so LM_CalculatePreviewScaling must run before Default, as
    // LM_DefaultParameters does.
    d.origin = worldOrigin;
    lightCount = 1;
    currentLight = 0;
    InvalidateCaches();
}

int LM_globals::CopySettingsFrom(const LM_globals &source)
{
    std::memcpy(ambientColor, source.ambientColor, sizeof ambientColor);
    material = source.material;
    gloss = source.gloss;
    exposure = source.exposure;
    ambientBrightness = source.ambientBrightness;
    SetBumpAmplitude(source.bumpAmplitude_);
    SetWhiteIsHigh(source.whiteIsHigh_);
    showDialog = source.showDialog;
    previewComplete = source.previewComplete;
    previewScale = source.previewScale;
    previewLeft = source.previewLeft;
    previewTop = source.previewTop;
    previewWidth = source.previewWidth;
    previewHeight = source.previewHeight;
    // Only lights below the clamped count are copied; slots past it keep their own state.
    lightCount = std::min<uint16_t>(source.lightCount, kLM_MaxLights);
    currentLight = source.currentLight;
    worldOrigin = source.worldOrigin;
    worldCorner = source.worldCorner;
    std::memcpy(unitCircle, source.unitCircle, sizeof unitCircle);
    for (int i = 0; i < lightCount; ++i) {
        // The settings of the light; the destination keeps its own caches.
        lights[i].CopySettings(source.lights[i]);
        lights[i].owner = this;
    }
    SetBumpChannel(source.bumpChannel_);
    useCurrentSettings_ = source.useCurrentSettings_;
    styleIndex_ = source.styleIndex_;
    InvalidateCaches();
    // The dialog pointer is never copied; the result is always 0.
    dialog = nullptr;
    return 0;
}

void LM_globals::SetBumpAmplitude(int16_t v)
{
    // Setters invalidate only on a real change, so writing the same value keeps the caches.
    if (v == bumpAmplitude_) return;
    bumpAmplitude_ = v;
    InvalidateCaches();
}

void LM_globals::SetWhiteIsHigh(int32_t v)
{
    if (v == whiteIsHigh_) return;
    whiteIsHigh_ = v;
    InvalidateCaches();
}

void LM_globals::SetBumpChannel(int16_t v)
{
    if (v == bumpChannel_) return;
    // Between two nonzero channels the cache sizes stay, so invalidating is enough; to or from 0
    // they change, so all caches are freed, e.g. 2 to 3 invalidates and 0 to 2 frees.
    const bool both = v != 0 && bumpChannel_ != 0;
    bumpChannel_ = v;
    // The caches' sizes depend on whether a texture is used.
    if (both)
        InvalidateCaches();
    else
        FreeCaches();
}

// Precondition: lightCount < kLM_MaxLights, checked by the callers. The slot is freed first, then
// gets the model's settings, a centre relative to worldOrigin (saturated) and becomes current.
void LM_globals::AddLight(const LM_light_UI &model, int16_t x, int16_t y)
{
    LM_light_UI &l = lights[lightCount];
    l.FreeCaches();
    l.CopySettings(model);
    l.on = 1;
    l.center = {LM_SaturateToInt16(int32_t(x) - worldOrigin.x), LM_SaturateToInt16(int32_t(y) - worldOrigin.y)};
    l.origin = worldOrigin;
    l.owner = this;
    currentLight = lightCount;
    ++lightCount;
    sumsHot = 0;
}

void LM_globals::CreateNewLight(int16_t x, int16_t y)
{
    // A full light list makes this a silent no-op.
    if (lightCount >= kLM_MaxLights) return;
    LM_light_UI model;
    model.type = 2;
    model.color[0] = model.color[1] = model.color[2] = 65535;
    model.intensity = 66;
    model.focus = 128;
    model.handleA = {30, 30};
    model.handleB = {-15, 15};
    model.radius = 30;
    AddLight(model, x, y);
}

void LM_globals::CopyNewLight(int16_t x, int16_t y)
{
    if (lightCount >= kLM_MaxLights || currentLight >= lightCount) return;
    // AddLight copies only settings, so the new light gets no share of the current light's caches.
    const LM_light_UI model = lights[currentLight];
    AddLight(model, x, y);
}

int LM_globals::DeleteCurrentLight()
{
    // The last remaining light is never deleted; 0 means nothing changed.
    if (lightCount <= 1 || currentLight >= lightCount) return 0;
    lights[currentLight].FreeCaches();
    // Later lights shift down by one, and the emptied last slot is reset and re-owned.
    for (int i = currentLight; i + 1 < lightCount; ++i) lights[i] = std::move(lights[i + 1]);
    LM_light_UI &last = lights[lightCount - 1];
    last = LM_light_UI{};
    last.owner = this;
    --lightCount;
    currentLight = 0;
    sumsHot = 0;
    return 1;
}

void LM_globals::GenerateEllipseCoords()
{
    // 40 points of the unit circle, 9 degrees apart.
    for (int i = 0; i < 40; ++i) {
        const double a = 2 * M_PI / 40 * i;
        unitCircle[i][0] = float(std::cos(a));
        unitCircle[i][1] = float(std::sin(a));
    }
}

void LM_globals::ConvertToParameters(LM_params *out, bool preview)
{
    out->gloss = int16_t(LM_Clamp(kLM_Gloss, gloss));
    out->material = int16_t(LM_Clamp(kLM_Material, material));
    out->exposure = int16_t(LM_Clamp(kLM_Exposure, exposure));
    const int32_t half = WorldHalfWidth();
    // pixelScale is preview pixels per world unit; a non-positive half width gives 0, and lights
    // then divide by 1.
    out->pixelScale = half > 0 ? float(previewWidth) / float(half) : 0.0f;
    const int32_t amplitude = LM_Clamp(kLM_BumpAmplitude, bumpAmplitude_);
    // Example: amplitude 10 gives bumpHeight 20, or -20 when whiteIsHigh_ is 0.
    out->bumpHeight = whiteIsHigh_ == 0 ? -2 * amplitude : 2 * amplitude;
    out->bumpChannel = int16_t(LM_Clamp(kLM_BumpChannel, bumpChannel_));
    const int32_t brightness = LM_Clamp(kLM_AmbientBrightness, ambientBrightness);
    // Brightness 64 keeps the color as it is, e.g. 65535 * 64 / 64 = 65535.
    for (int c = 0; c < 3; ++c) out->ambient[c] = int32_t(ambientColor[c]) * brightness / 64;
    int converted = 0;
    for (int i = 0; i < std::min<int>(lightCount, kLM_MaxLights); ++i)
        if (lights[i].on) lights[i].ConvertToRealLight(&out->lights[converted++], float(half > 0 ? half : 1), preview);
    out->lightCount = uint16_t(converted);
}

void LM_globals::ConvertToParameters(foo *out, bool preview)
{
    // The native parameters are built on the heap and then encoded into the record.
    auto native = std::make_unique<LM_params>();
    ConvertToParameters(native.get(), preview);
    LM_EncodeParameters(*native, out);
}

void LM_globals::InvalidateCaches()
{
    // Clears the flags of every slot, not only the used ones.
    for (LM_light_UI &l : lights) l.diffuseHot = l.specularHot = 0;
    sumsHot = positionsHot = sumsTracked = 0;
}

void LM_globals::FreeCaches()
{
    for (LM_light_UI &l : lights) l.FreeCaches();
    std::vector<LM_sum>().swap(diffuseSum);
    std::vector<LM_sum>().swap(specularSum);
    std::vector<LM_vector2f>().swap(positionCache);
    std::vector<LM_vector3f>().swap(normalCache);
    std::vector<int32_t>().swap(weightCache);
    std::vector<int32_t>().swap(ownerCache);
    std::vector<int32_t>().swap(runSampleCounts);
    sumsHot = positionsHot = sumsTracked = 0;
}

bool LM_globals::AllocateCaches(int32_t pixels, int32_t rows, bool withTexture)
{
    (void)rows;
    // With a texture there are 4 samples per pixel: 1000 pixels give sums of 4000, normals of 4000
    // and positions of 1000; without one, sums of 1000 and no normal, weight or owner samples.
    const size_t n = size_t(std::max(pixels, 0)) * (withTexture ? 4 : 1);
    try {
        if (diffuseSum.size() != n) {
            diffuseSum.assign(n, LM_sum{});
            specularSum.assign(n, LM_sum{});
            sumsHot = sumsTracked = 0;
        }
        const size_t samples = withTexture ? n : 0;
        if (normalCache.size() != samples) {
            normalCache.assign(samples, LM_vector3f{});
            weightCache.assign(samples, 0);
            ownerCache.assign(samples, 0);
            runSampleCounts.clear();
            positionsHot = 0;
        }
        if (positionCache.size() != size_t(std::max(pixels, 0))) {
            positionCache.assign(size_t(std::max(pixels, 0)), LM_vector2f{});
            positionsHot = 0;
        }
    } catch (const std::bad_alloc &) {
        // Any failure frees every cache, leaving nothing half allocated.
        FreeCaches();
        return false;
    }
    // Only lights that are on get caches, each one of n samples.
    for (int i = 0; i < std::min<int>(lightCount, kLM_MaxLights); ++i) {
        if (!lights[i].on) continue;
        if (!lights[i].AllocateCaches(n)) {
            FreeCaches();
            return false;
        }
    }
    return true;
}

// ---- The record

void LM_EncodeParameters(const LM_params &in, foo *out)
{
    // Zeroing first leaves padding, unused light slots and the cache words all 0.
    std::memset(out, 0, sizeof *out);
    out->signature = kLM_FooSignature;
    out->version = kLM_FooVersion;
    out->gloss = in.gloss;
    out->material = in.material;
    out->exposure = in.exposure;
    out->ambientRed = in.ambient[0];
    out->ambientGreen = in.ambient[1];
    out->ambientBlue = in.ambient[2];
    out->pixelScale = in.pixelScale;
    out->lightCount = std::min<uint16_t>(in.lightCount, kLM_MaxLights);
    for (int i = 0; i < out->lightCount; ++i) {
        const LM_light &l = in.lights[i];
        LM_light_record &r = out->lights[i];
        r.type = l.type;
        for (int c = 0; c < 3; ++c) {
            r.color[c] = l.color[c];
            r.position[c] = l.position[c];
            r.direction[c] = l.direction[c];
        }
        r.cosLimit = l.cosLimit;
        for (int k = 0; k < kLM_SpreadEntries; ++k) r.spread[k] = l.spread[k];
        r.spreadScale = l.spreadScale;
        r.spreadMinCos = l.spreadMinCos;
        // The cache words stay 0: the record leaves the process.
    }
    out->bumpChannel = in.bumpChannel;
    out->bumpHeight = in.bumpHeight;
}

namespace {

// Both bounds inclusive.
bool InRange(const LM_SettingRange &r, int64_t v) { return v >= r.min && v <= r.max; }

bool AllZero(const uint8_t *p, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (p[i]) return false;
    return true;
}

}  // namespace

LM_RecordCheck LM_DecodeParameters(const void *record, size_t size, LM_params *out)
{
    // The size must equal the record exactly; on any unusable result nothing is written to out.
    if (!record || size != sizeof(foo)) return LM_RecordCheck::unusable;
    const foo &f = *static_cast<const foo *>(record);
    if (f.signature != kLM_FooSignature || f.version != kLM_FooVersion) return LM_RecordCheck::unusable;
    if (!InRange(kLM_Gloss, f.gloss) || !InRange(kLM_Material, f.material) || !InRange(kLM_Exposure, f.exposure) ||
        !InRange(kLM_FooAmbient, f.ambientRed) || !InRange(kLM_FooAmbient, f.ambientGreen) ||
        !InRange(kLM_FooAmbient, f.ambientBlue) || !InRange(kLM_BumpChannel, f.bumpChannel) ||
        !InRange(kLM_FooBumpHeight, f.bumpHeight) || f.lightCount > kLM_MaxLights)
        return LM_RecordCheck::unusable;

    // The host's record built from the declared fields: settings, no lights
    // and no geometry.
    const auto *bytes = static_cast<const uint8_t *>(record);
    // A settings-only record needs a zero light count and zero bytes for the scale and the whole
    // light array; only such records skip the scale check.
    const bool settingsOnly = f.lightCount == 0 && AllZero(bytes + offsetof(foo, pixelScale), 4) &&
                              AllZero(bytes + offsetof(foo, lights), sizeof f.lights);
    const float scale = f.pixelScale;
    if (!settingsOnly && !(std::isfinite(scale) && scale > 0)) return LM_RecordCheck::unusable;
    for (int i = 0; i < f.lightCount; ++i) {
        const LM_light_record &r = f.lights[i];
        if (r.type < 0 || r.type > 2) return LM_RecordCheck::unusable;
        for (int c = 0; c < 3; ++c)
            if (!InRange(kLM_FooLightColor, r.color[c]) || !std::isfinite(float(r.position[c])) ||
                !std::isfinite(float(r.direction[c])))
                return LM_RecordCheck::unusable;
        // Spread fields are checked only for spots, the one type whose table is built.
        if (r.type == 2) {
            if (!std::isfinite(float(r.cosLimit)) || !std::isfinite(float(r.spreadScale)) ||
                !std::isfinite(float(r.spreadMinCos)))
                return LM_RecordCheck::unusable;
            for (const be_float32 &v : r.spread)
                if (!std::isfinite(float(v))) return LM_RecordCheck::unusable;
        }
    }

    out->gloss = f.gloss;
    out->material = f.material;
    out->exposure = f.exposure;
    out->ambient[0] = f.ambientRed;
    out->ambient[1] = f.ambientGreen;
    out->ambient[2] = f.ambientBlue;
    out->bumpChannel = f.bumpChannel;
    out->bumpHeight = f.bumpHeight;
    out->pixelScale = scale;
    out->lightCount = f.lightCount;
    // Settings-only returns here with the settings copied and a zero light count.
    if (settingsOnly) return LM_RecordCheck::settingsOnly;
    for (int i = 0; i < f.lightCount; ++i) {
        const LM_light_record &r = f.lights[i];
        LM_light &l = out->lights[i];
        l = LM_light{};
        l.type = r.type;
        for (int c = 0; c < 3; ++c) {
            l.color[c] = r.color[c];
            l.position[c] = r.position[c];
            l.direction[c] = r.direction[c];
        }
        l.cosLimit = r.cosLimit;
        for (int k = 0; k < kLM_SpreadEntries; ++k) l.spread[k] = r.spread[k];
        l.spreadScale = r.spreadScale;
        l.spreadMinCos = r.spreadMinCos;
        // The table's length from its scale: 2 (N - 1) / (2 - sqrt 2).
        const double n = std::round(double(l.spreadScale) * (2 - std::sqrt(2.0)) / 2) + 1;
        l.spreadCount = int32_t(std::clamp(n, 1.0, double(kLM_SpreadEntries)));
    }
    return LM_RecordCheck::sound;
}

// ---- Geometry

void LM_CalculatePreviewScaling(LM_globals &g, int32_t W, int32_t H, const Rect &work, const Rect &slot)
{
    // The slot size is floored at 1 so the divisions below never divide by zero.
    const int32_t w8 = std::max(1, slot.right - slot.left), h8 = std::max(1, slot.bottom - slot.top);
    const int32_t W6 = work.right - work.left, H6 = work.bottom - work.top;
    W = std::max(W, 1);
    H = std::max(H, 1);
    // The integer reduction starts from the larger whole ratio. If W / w8 rounds down to k, then W
    // < (k + 1) * w8, so the single increment below always fits. Example W 1000, H 600, slot 300 x
    // 200: scale 3 gives width 334, too wide, so scale 4 gives 250 x 150.
    int32_t scale = std::max({H / h8, W / w8, int32_t(1)});
    int32_t pw = (W + scale - 1) / scale, ph = (H + scale - 1) / scale;
    if (pw > w8 || ph > h8) {
        ++scale;
        pw = (W + scale - 1) / scale;
        ph = (H + scale - 1) / scale;
    }
    pw = std::max(pw, 1);
    ph = std::max(ph, 1);
    g.previewScale = LM_SaturateToInt16(scale);
    g.previewWidth = LM_SaturateToInt16(pw);
    g.previewHeight = LM_SaturateToInt16(ph);
    // The preview is centred in the work area; the world origin is the work area's centre.
    g.previewLeft = LM_SaturateToInt16((W6 - pw) / 2);
    g.previewTop = LM_SaturateToInt16((H6 - ph) / 2);
    g.worldOrigin = {LM_SaturateToInt16((int32_t(work.left) + work.right) / 2),
                     LM_SaturateToInt16((int32_t(work.top) + work.bottom) / 2)};
    g.worldCorner = {work.left, work.top};
}

bool LM_DialogItemRect(const uint8_t *p, size_t size, int item, Rect *out)
{
    // Item numbers start at 1; the first big-endian word holds the item count minus 1.
    if (!p || size < 2 || item < 1) return false;
    const int count = int(lgbytes::LoadBE<uint16_t>(p)) + 1;
    if (count == 0x10000 || item > count) return false;
    size_t at = 2;
    for (int i = 1; i <= item; ++i) {
        // Each item has a 14-byte header, bounds-checked before any read: bytes 4 to 11 hold top,
        // left, bottom and right, and byte 13 the length of the data that follows, padded to an
        // even size.
        if (at + 14 > size) return false;
        const size_t length = p[at + 13];
        if (i == item) {
            out->top = lgbytes::LoadBE<int16_t>(p + at + 4);
            out->left = lgbytes::LoadBE<int16_t>(p + at + 6);
            out->bottom = lgbytes::LoadBE<int16_t>(p + at + 8);
            out->right = lgbytes::LoadBE<int16_t>(p + at + 10);
            return true;
        }
        at += 14 + length + (length & 1);
    }
    return false;
}

bool LM_DefaultParameters(int32_t W, int32_t H, const Rect &workArea, const Rect &previewSlot, LM_params *out)
{
    // The globals are built on the heap; scaling comes before Default because Default reads
    // worldOrigin. The result is always true.
    auto g = std::make_unique<LM_globals>();
    LM_CalculatePreviewScaling(*g, W, H, workArea, previewSlot);
    g->Default();
    g->ConvertToParameters(out, false);
    return true;
}
