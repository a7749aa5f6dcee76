// The lighting model: light conversion, the geometry routines, the render
// record and the editing operations.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "LM_Model.h"
#include "LM_Preview.h"

namespace {

// Conversion divides UI lengths by this half-width, so in the omni case a centre of (15, -30)
// becomes the position (0.1, -0.2).
constexpr float kHalf = 150.0f;  // the dialog's work-area half-width

// ConvertToRealLight is called on a copy made with CopySettings, so a const light can be passed.
// The preview flag selects the 256-entry spread table instead of the 1024-entry one, as
// SpreadTables checks.
LM_light Convert(const LM_light_UI &l, bool preview = false)
{
    LM_light out;
    LM_light_UI copy;
    copy.CopySettings(l);
    copy.ConvertToRealLight(&out, kHalf, preview);
    return out;
}

// Every light gets the colour (65535, 32768, 1000) and is switched on. The expected converted
// colours equal colour × intensity / 32, truncated: 1000 × 127 / 32 = 3968.75 gives 3968, and with
// intensity -64, 65535 gives -131070.
LM_light_UI Light(int32_t type, LM_vectori2 center, LM_vectori2 a, LM_vectori2 b, int16_t radius = 30,
                  int16_t intensity = 127, int16_t focus = 128)
{
    LM_light_UI l;
    l.type = type;
    l.center = center;
    l.handleA = a;
    l.handleB = b;
    l.radius = radius;
    l.color[0] = 65535;
    l.color[1] = 32768;
    l.color[2] = 1000;
    l.intensity = intensity;
    l.focus = focus;
    l.on = 1;
    return l;
}

TEST(LightModel, ConversionEdgeCases)
{
    // Both components of a unit vector tilted 45 degrees.
    const float r = 1.0f / std::sqrt(2.0f);
    struct Case {
        const char *what;
        LM_light_UI light;
        float position[3], direction[3];
        int32_t color[3];
    };
    const float h = std::sqrt(70.0f * 70 + 71 * 71);
    (void)h;
    // Length of the direction (70, 71, 1): the handle's length √(70² + 71²) ≈ 99.65 reaches 99.5,
    // so the height is taken as 1.
    const float n99 = std::sqrt(70.0f * 70 + 71 * 71 + 1);
    // Length of the direction (70, 69, 100 − |handle|): the handle's length √9661 ≈ 98.29 is below
    // 99.5, so the height is about 1.71.
    const float n98 = std::sqrt(70.0f * 70 + 69 * 69 + (100 - std::sqrt(70.0f * 70 + 69 * 69)) * (100 - std::sqrt(70.0f * 70 + 69 * 69)));
    // An omni light stands at 0.57735026 × radius / 150 above its centre; a radius of 60 gives
    // about 0.231.
    const Case cases[] = {
        {"omni: centre over the radius' height", Light(0, {15, -30}, {0, 0}, {0, 0}, 60),
         {0.1f, -0.2f, 0.57735026f * 60 / 150}, {0, 0, 0}, {260092, 130048, 3968}},
        {"intensity 0 gives no colour", Light(0, {0, 0}, {0, 0}, {0, 0}, 30, 0), {0, 0, 0.57735026f * 30 / 150},
         {0, 0, 0}, {0, 0, 0}},
        {"negative intensity darkens", Light(0, {0, 0}, {0, 0}, {0, 0}, 30, -64), {0, 0, 0.57735026f * 30 / 150},
         {0, 0, 0}, {-131070, -65536, -2000}},
        {"directional below 99.5 keeps its height", Light(1, {0, 0}, {70, 69}, {0, 0}), {0, 0, 0},
         {70 / n98, 69 / n98, (100 - std::sqrt(70.0f * 70 + 69 * 69)) / n98}, {260092, 130048, 3968}},
        {"directional from 99.5 stands at height 1", Light(1, {0, 0}, {70, 71}, {0, 0}), {0, 0, 0},
         {70 / n99, 71 / n99, 1 / n99}, {260092, 130048, 3968}},
        {"circular spot straight above its centre", Light(2, {30, 15}, {30, 0}, {0, -30}),
         {0.2f, 0.1f, 0.2f}, {0, 0, -1}, {260092, 130048, 3968}},
        {"spot without minor axis in the image plane, 45 degrees down", Light(2, {0, 0}, {30, 0}, {0, 0}),
         {0.2f, 0, 0}, {-r, 0, -r}, {260092, 130048, 3968}},
        {"spot with both handles zero: the circle's limit", Light(2, {30, 0}, {0, 0}, {0, 0}), {0.2f, 0, 0},
         {0, 0, -1}, {260092, 130048, 3968}},
    };
    for (const Case &c : cases) {
        // Labels each failure with the case's description, so a mismatch names the case.
        SCOPED_TRACE(c.what);
        const LM_light l = Convert(c.light);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(l.position[k], c.position[k], 1e-5f) << k;
            EXPECT_NEAR(l.direction[k], c.direction[k], 1e-5f) << k;
            // Colours are integers and must match exactly, while position and direction are floats
            // allowed 1e-5.
            EXPECT_EQ(l.color[k], c.color[k]) << k;
        }
    }
}

TEST(LightModel, SpreadTables)
{
    // Focus 128: exponent 1, the spread is cos 2θ = 2c² − 1 of the cosine c.
    for (bool preview : {false, true}) {
        // Handles (30, 30) and (-15, 15) give a cone whose cosine limit is 0.707, so the table
        // covers cosines from √0.5 to 1.
        const LM_light l = Convert(Light(2, {0, 0}, {30, 30}, {-15, 15}, 30, 127, 128), preview);
        const int n = preview ? 256 : 1024;
        ASSERT_EQ(l.spreadCount, n);
        // The scale maps a cosine to an index: (n − 1) / (1 − √0.5). For n = 1024 that is about
        // 3492.8 entries per unit of cosine.
        EXPECT_NEAR(l.spreadScale, 2.0 * (n - 1) / (2 - std::sqrt(2.0)), 1e-3);
        EXPECT_FLOAT_EQ(l.spreadMinCos, float(std::sqrt(0.5)));
        EXPECT_FLOAT_EQ(l.cosLimit, 0.707f);
        for (int i = 0; i < n; i += 17) {
            // The cosine belonging to entry i is the table's minimum plus i divided by the scale.
            const double c = std::sqrt(0.5) + (2 - std::sqrt(2.0)) / (2.0 * (n - 1)) * i;
            EXPECT_NEAR(l.spread[i], 2 * c * c - 1, 1e-6) << i;
        }
        // At the edge of the cone c = √0.5, so 2c² − 1 is 0. The last entry has c = 1 and gives
        // exactly 1.
        EXPECT_NEAR(l.spread[0], 0, 1e-6);
        EXPECT_FLOAT_EQ(l.spread[n - 1], 1.0f);
    }
    // Focus 0: exponent 0.25, bright almost to the edge of the cone.
    const LM_light wide = Convert(Light(2, {0, 0}, {30, 30}, {-15, 15}, 30, 127, 0));
    // Entry 100 of the 1024-entry table has the cosine √0.5 + 100 × (2 − √2) / 2046.
    const double c = std::sqrt(0.5) + (2 - std::sqrt(2.0)) / 2046.0 * 100;
    // The angle is normalised so that the cone's 45-degree edge maps to 1, and the spread is
    // cos(π/2 · a^0.25).
    const double a = 4 * std::acos(c) / M_PI;
    EXPECT_NEAR(wide.spread[100], std::cos(M_PI / 2 * std::pow(a, 0.25)), 1e-6);
    // A focus outside the slider's range is taken at its end: no NaN.
    const LM_light low = Convert(Light(2, {0, 0}, {30, 30}, {-15, 15}, 30, 127, -100));
    // The entries are compared for exact equality, so a focus of -100 must give the same table,
    // bit for bit, as a focus of 0.
    for (int i = 0; i < 1024; ++i) ASSERT_EQ(low.spread[i], wide.spread[i]) << i;
}

TEST(LightModel, TranslateWorldUnits)
{
    struct Case {
        int32_t value, from, to, want;
    };
    // The cases show rounding to the nearest value, with halves away from zero: 1 × 150/100 = 1.5
    // gives 2, and 10 × 1/−4 = −2.5 gives −3. A zero source unit gives 0 instead of dividing by
    // zero.
    const Case cases[] = {
        {1, 100, 150, 2},    {-1, 100, 150, -2}, {3, 100, 150, 5},  {-3, 100, 150, -5}, {2, 100, 150, 3},
        {5, 3, 1, 2},        {-5, 3, 1, -2},     {4, 3, 1, 1},      {7, 0, 150, 0},     {0, 100, 150, 0},
        {1000, 1, 150, 150000}, {10, -4, 1, -3}, {30, 150, 150, 30},
    };
    for (const Case &c : cases)
        EXPECT_EQ(LM_TranslateWorldUnits(c.value, c.from, c.to), c.want) << c.value << " " << c.from << " " << c.to;
}

TEST(LightModel, ATan2AxesAndQuadrants)
{
    const float pi = 3.1415927f;
    struct Case {
        float y, x, want;
    };
    // Unlike std::atan2, (0, 0) gives π/2, and (0, −1) gives +π. Results are compared exactly.
    const Case cases[] = {
        {1, 0, pi / 2},   {0, 0, pi / 2},   {-1, 0, -pi / 2},       {0, 1, 0},
        {0, -1, pi},      {1, 1, std::atan(1.0f)}, {1, -1, pi - std::atan(1.0f)},
        {-1, -1, std::atan(1.0f) - pi},     {-1, 1, std::atan(-1.0f)},
    };
    for (const Case &c : cases) EXPECT_EQ(LM_ATan2(c.y, c.x), c.want) << c.y << ", " << c.x;
}

TEST(LightModel, DefaultsAndEditing)
{
    // A fresh globals object has no lights and a gloss of 128.
    auto g = std::make_unique<LM_globals>();
    EXPECT_EQ(g->lightCount, 0);
    EXPECT_EQ(g->gloss, 128);
    // The world origin is set before Default because the default light takes its origin from it (x
    // = 160).
    g->worldOrigin = {160, 160};
    g->worldCorner = {10, 10};
    g->Default();
    ASSERT_EQ(g->lightCount, 1);
    const LM_light_UI &d = g->lights[0];
    EXPECT_EQ(d.type, 2);
    EXPECT_EQ(d.color[2], 0);
    EXPECT_EQ(d.intensity, 127);
    EXPECT_EQ(d.origin.x, 160);

    // Centres are relative to the world origin, with y flipped: (170, 140) − (160, 160) gives (10,
    // −20). The new light becomes the current one.
    g->CreateNewLight(170, 140);
    EXPECT_EQ(g->lightCount, 2);
    EXPECT_EQ(g->currentLight, 1);
    EXPECT_EQ(g->lights[1].center.x, 10);
    EXPECT_EQ(g->lights[1].center.y, -20);
    EXPECT_EQ(g->lights[1].intensity, 66);
    EXPECT_EQ(g->lights[1].color[2], 65535);
    g->lights[1].focus = 40;
    // CopyNewLight takes the current light's settings, here focus 40, and places the copy at 100 −
    // 160 = −60.
    g->CopyNewLight(100, 100);
    EXPECT_EQ(g->lights[2].focus, 40);
    EXPECT_EQ(g->lights[2].center.x, -60);
    while (g->lightCount < 16) g->CreateNewLight(0, 0);
    g->CreateNewLight(1, 1);
    g->CopyNewLight(1, 1);
    EXPECT_EQ(g->lightCount, 16);

    g->currentLight = 1;
    // Deleting shifts the later lights down, moves the selection to the previous light and leaves
    // the freed last slot switched off.
    EXPECT_EQ(g->DeleteCurrentLight(), 1);
    EXPECT_EQ(g->lightCount, 15);
    EXPECT_EQ(g->currentLight, 0);
    EXPECT_EQ(g->lights[1].focus, 40);  // the copy moved down
    EXPECT_EQ(g->lights[15].on, 0);
    while (g->lightCount > 1) EXPECT_EQ(g->DeleteCurrentLight(), 1);
    // The last remaining light cannot be deleted, and the call reports 0.
    EXPECT_EQ(g->DeleteCurrentLight(), 0);

    // Validate keeps a spot's minor axis perpendicular and no longer.
    LM_light_UI v = Light(2, {0, 0}, {30, 40}, {100, 0});
    // handleA (30, 40) has length 50. A 100-long minor axis is turned perpendicular to it and
    // clipped to 50, giving (−40, 30).
    v.Validate();
    EXPECT_EQ(v.handleB.x, -40);
    EXPECT_EQ(v.handleB.y, 30);
    // A minor axis of length 5 keeps its ratio 5/50 to the major axis along the perpendicular.
    v.handleB = {5, 0};
    v.Validate();
    EXPECT_EQ(v.handleB.x, -4);  // r = 0.1: (-4, 3)
    EXPECT_EQ(v.handleB.y, 3);
}

TEST(LightModel, CopySettingsKeepsTheSourceSettings)
{
    auto a = std::make_unique<LM_globals>(), b = std::make_unique<LM_globals>();
    a->worldOrigin = {160, 160};
    a->Default();
    a->CreateNewLight(200, 200);
    a->SetBumpChannel(2);
    a->SetWhiteIsHigh(0);
    a->gloss = 7;
    // A return of 0 means the copy succeeded. The lights, gloss and bump settings all come across.
    EXPECT_EQ(b->CopySettingsFrom(*a), 0);
    EXPECT_EQ(b->lightCount, 2);
    EXPECT_EQ(b->gloss, 7);
    EXPECT_EQ(b->BumpChannel(), 2);
    EXPECT_EQ(b->WhiteIsHigh(), 0);
    // The centre was computed against a's world origin: 200 − 160 = 40.
    EXPECT_EQ(b->lights[1].center.x, 40);
    // Copied lights point to their new owner, not to the source globals.
    EXPECT_EQ(b->lights[1].owner, b.get());
}

TEST(LightModel, CachesFollowTheirSettings)
{
    auto g = std::make_unique<LM_globals>();
    g->worldOrigin = {160, 160};
    g->Default();
    ASSERT_TRUE(g->AllocateCaches(100, 10, false));
    EXPECT_EQ(g->lights[0].diffuseCache.size(), 100u);
    g->sumsHot = g->positionsHot = 1;
    g->lights[0].diffuseHot = g->lights[0].specularHot = 1;
    // Invalidating a light clears its own hot flags and the global sums, but keeps the positions.
    g->lights[0].InvalidateCaches();
    EXPECT_EQ(g->lights[0].diffuseHot, 0);
    EXPECT_EQ(g->sumsHot, 0);
    EXPECT_EQ(g->positionsHot, 1);
    g->SetBumpChannel(1);  // to a texture: sizes change, caches go
    EXPECT_TRUE(g->lights[0].diffuseCache.empty());
    ASSERT_TRUE(g->AllocateCaches(100, 10, true));
    EXPECT_EQ(g->lights[0].diffuseCache.size(), 400u);
    // Switching between two textures keeps the cache sizes and only marks the caches cold.
    g->SetBumpChannel(2);  // another texture: kept, cold
    EXPECT_EQ(g->lights[0].diffuseCache.size(), 400u);
    g->sumsHot = 1;
    g->SetBumpAmplitude(3);
    EXPECT_EQ(g->sumsHot, 0);
}

TEST(LightModel, RecordRoundTripAndChecks)
{
    auto g = std::make_unique<LM_globals>();
    const Rect work{10, 10, 310, 310}, slot{60, 60, 260, 260};
    // A 4096-pixel image in a 200-wide slot needs scale 21, and 4096 / 21 ≈ 195.05 rounds up to
    // 196. The 300-wide work area gives a half-width of 150.
    LM_CalculatePreviewScaling(*g, 4096, 4096, work, slot);
    EXPECT_EQ(g->previewScale, 21);
    EXPECT_EQ(g->previewWidth, 196);
    EXPECT_EQ(g->WorldHalfWidth(), 150);
    g->Default();
    g->CreateNewLight(100, 200);
    g->lights[1].type = 0;
    g->CreateNewLight(120, 200);
    g->lights[2].type = 1;
    g->lights[2].on = 0;
    auto record = std::make_unique<foo>();
    // The last argument selects the full, non-preview tables, as the 1024-entry spread after
    // decoding shows.
    g->ConvertToParameters(record.get(), false);
    EXPECT_EQ(record->signature, kLM_FooSignature);
    EXPECT_EQ(record->lightCount, 2);  // the light that is off is not converted
    // The pixel scale is the preview width over the world half-width.
    EXPECT_FLOAT_EQ(record->pixelScale, 196.0f / 150);
    EXPECT_EQ(record->bumpHeight, 256);
    EXPECT_EQ(record->ambientRed, 16383);
    for (int i = 0; i < 2; ++i)
        for (int k = 0; k < 4; ++k) EXPECT_EQ(record->lights[i].caches[k], 0u);

    auto decoded = std::make_unique<LM_params>();
    ASSERT_EQ(LM_DecodeParameters(record.get(), sizeof(foo), decoded.get()), LM_RecordCheck::sound);
    EXPECT_EQ(decoded->lights[0].spreadCount, 1024);
    auto again = std::make_unique<foo>();
    LM_EncodeParameters(*decoded, again.get());
    // Encoding the decoded parameters reproduces the record byte for byte, so decoding loses
    // nothing.
    EXPECT_EQ(std::memcmp(record.get(), again.get(), sizeof(foo)), 0);

    // Records the module does not use.
    struct Damage {
        const char *what;
        void (*apply)(foo &);
        LM_RecordCheck want;
    };
    // The largest legal light colour is 65535 × 127 / 32 = 260092, so 260093 is rejected. A bump
    // height of 256 is accepted, but 511 is not.
    const Damage damages[] = {
        {"signature", [](foo &f) { f.signature = 0x05BF44FC; }, LM_RecordCheck::unusable},
        {"version", [](foo &f) { f.version = 2; }, LM_RecordCheck::unusable},
        {"light count 17", [](foo &f) { f.lightCount = 17; }, LM_RecordCheck::unusable},
        {"light count 65535", [](foo &f) { f.lightCount = 65535; }, LM_RecordCheck::unusable},
        {"light type 3", [](foo &f) { f.lights[1].type = 3; }, LM_RecordCheck::unusable},
        {"gloss out of range", [](foo &f) { f.gloss = 300; }, LM_RecordCheck::unusable},
        {"exposure negative", [](foo &f) { f.exposure = -1; }, LM_RecordCheck::unusable},
        {"ambient beyond reach", [](foo &f) { f.ambientGreen = 131071; }, LM_RecordCheck::unusable},
        {"light colour beyond reach", [](foo &f) { f.lights[0].color[1] = 260093; }, LM_RecordCheck::unusable},
        {"bump height", [](foo &f) { f.bumpHeight = 511; }, LM_RecordCheck::unusable},
        {"pixel scale 0", [](foo &f) { f.pixelScale = 0.0f; }, LM_RecordCheck::unusable},
        {"pixel scale negative", [](foo &f) { f.pixelScale = -1.0f; }, LM_RecordCheck::unusable},
        {"pixel scale NaN", [](foo &f) { f.pixelScale = std::nanf(""); }, LM_RecordCheck::unusable},
        {"position infinite", [](foo &f) { f.lights[1].position[2] = INFINITY; }, LM_RecordCheck::unusable},
        {"spread NaN", [](foo &f) { f.lights[0].spread[7] = std::nanf(""); }, LM_RecordCheck::unusable},
        {"the host's record from the declaration",
         [](foo &f) {
             // A record filled only from the settings declaration's defaults is recognised as
             // settings without computed tables.
             lgsettings::Defaults(kLightfxSettings, &f);
         },
         LM_RecordCheck::settingsOnly},
    };
    for (const Damage &d : damages) {
        SCOPED_TRACE(d.what);
        auto f = std::make_unique<foo>();
        // Each case damages a fresh copy of the sound record, so only one field differs.
        std::memcpy(f.get(), record.get(), sizeof(foo));
        d.apply(*f);
        EXPECT_EQ(LM_DecodeParameters(f.get(), sizeof(foo), decoded.get()), d.want);
    }
    // A size one byte short of the record, and a null record, are both rejected.
    EXPECT_EQ(LM_DecodeParameters(record.get(), sizeof(foo) - 1, decoded.get()), LM_RecordCheck::unusable);
    EXPECT_EQ(LM_DecodeParameters(nullptr, 0, decoded.get()), LM_RecordCheck::unusable);

    // The declared defaults are those of the default setting.
    auto declared = std::make_unique<foo>();
    lgsettings::Defaults(kLightfxSettings, declared.get());
    EXPECT_EQ(declared->gloss, record->gloss);
    EXPECT_EQ(declared->material, record->material);
    EXPECT_EQ(declared->exposure, record->exposure);
    EXPECT_EQ(declared->ambientBlue, record->ambientBlue);
    EXPECT_EQ(declared->bumpHeight, record->bumpHeight);
    EXPECT_EQ(declared->bumpChannel, record->bumpChannel);
}

TEST(LightModel, PreviewScaling)
{
    // The edge of the preview's tiles: a multiple of the scale, never 0.
    struct Case {
        int32_t w, h;
        int16_t scale, pw, ph;
        int32_t edge;
    };
    // Scale is the image's larger side over 200, rounded up: 1025 gives 6, and 1025/6 rounds up to
    // 171. The tile edge is the largest multiple of the scale up to 64 (21 gives 63), or the scale
    // itself above 64.
    const Case cases[] = {
        {100, 50, 1, 100, 50, 64},  // smaller than the slot: its own size
        {200, 200, 1, 200, 200, 64}, {201, 10, 2, 101, 5, 64},     {4096, 4096, 21, 196, 196, 63},
        {1025, 3, 6, 171, 1, 60},    {1, 1, 1, 1, 1, 64},          {30000, 30000, 150, 200, 200, 150},
        {12800, 100, 64, 200, 2, 64}, {13000, 100, 65, 200, 2, 65},
    };
    auto g = std::make_unique<LM_globals>();
    for (const Case &c : cases) {
        LM_CalculatePreviewScaling(*g, c.w, c.h, Rect{10, 10, 310, 310}, Rect{60, 60, 260, 260});
        EXPECT_EQ(g->previewScale, c.scale) << c.w << "x" << c.h;
        EXPECT_EQ(g->previewWidth, c.pw) << c.w << "x" << c.h;
        EXPECT_EQ(g->previewHeight, c.ph) << c.w << "x" << c.h;
        EXPECT_EQ(LM_PreviewTileEdge(g->previewScale), c.edge) << c.w << "x" << c.h;
        // The preview is centred in the 300-wide work area: (300 − 196) / 2 = 52.
        EXPECT_EQ(g->previewLeft, (300 - c.pw) / 2);
        // The world origin is the work area's centre, 10 + 150, and the corner is its top-left.
        EXPECT_EQ(g->worldOrigin.x, 160);
        EXPECT_EQ(g->worldCorner.y, 10);
    }
}

}  // namespace
