// Shading by hand: weights under a light, what adds nothing, the final
// mix's branches and its 64-bit sums, the height field and its samples.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "LM_Shade.h"

namespace {

// An omni (type 0) light at a given position and signed colour; every other field keeps LM_light's
// default.
LM_light Omni(float x, float y, float z, int32_t r, int32_t g, int32_t b)
{
    LM_light l;
    l.type = 0;
    l.position[0] = x;
    l.position[1] = y;
    l.position[2] = z;
    l.color[0] = r;
    l.color[1] = g;
    l.color[2] = b;
    return l;
}

// A white spot built through ConvertToRealLight (half-size 150, intensity 32, focus 128,
// right-angled handles). Its position is then overwritten and it is aimed straight down along −z;
// its ui pointer is cleared.
LM_light SpotAt(float x, float y, float z)
{
    LM_light_UI ui;
    ui.type = 2;
    ui.color[0] = ui.color[1] = ui.color[2] = 32000;
    ui.intensity = 32;
    ui.focus = 128;
    ui.handleA = {30, 0};
    ui.handleB = {0, 30};
    LM_light l;
    ui.ConvertToRealLight(&l, 150, false);
    l.ui = nullptr;
    l.position[0] = x;
    l.position[1] = y;
    l.position[2] = z;
    l.direction[0] = 0;
    l.direction[1] = 0;
    l.direction[2] = -1;
    return l;
}

TEST(LightShade, UnderAnOmniLight)
{
    // Straight under a light at height z: diffuse weight 1, specular z.
    for (float z : {0.5f, 0.25f, 2.0f}) {
        // For z 0.25: D = (1000, 2000, −3000) and S.r = 250, S.b = −750. Negative colours pass
        // through with their sign.
        const LM_light l = Omni(0.125f, -0.5f, z, 1000, 2000, -3000);
        const LM_vector2f p{0.125f, -0.5f};
        LM_sum D{}, S{};
        LM_ShadeLight(l, &p, 1, &D, &S);
        EXPECT_EQ(D.r, 1000);
        EXPECT_EQ(D.g, 2000);
        EXPECT_EQ(D.b, -3000);
        // For the three heights used, 1000·z and −3000·z are whole numbers, so the truncating cast
        // loses nothing.
        EXPECT_EQ(S.r, int64_t(1000 * z));
        EXPECT_EQ(S.b, int64_t(-3000 * z));
    }
}

TEST(LightShade, WhatAddsNothing)
{
    const LM_vector2f p{0, 0};
    struct Case {
        const char *what;
        LM_light light;
    };
    LM_light directionalUp;
    directionalUp.type = 1;
    // Direction z −1, where the lights that do shine in SixteenLightsDoNotWrap use +1.
    directionalUp.direction[2] = -1;
    directionalUp.color[0] = 5000;
    const Case cases[] = {
        {"an omni light in the surface", Omni(0.3f, 0, 0, 5000, 5000, 5000)},
        {"an omni light below it", Omni(0.3f, 0, -0.2f, 5000, 5000, 5000)},
        {"an omni light right at the pixel", Omni(0, 0, 0, 5000, 5000, 5000)},
        {"a directional light from below", directionalUp},
        {"a pixel outside the spot's cone", SpotAt(0.5f, 0, 0.2f)},
        {"a spot lying in the image plane on the pixel", SpotAt(0, 0, 0)},
    };
    for (const Case &c : cases) {
        LM_sum D{}, S{};
        LM_ShadeLight(c.light, &p, 1, &D, &S);
        EXPECT_EQ(D.r, 0) << c.what;
        EXPECT_EQ(S.r, 0) << c.what;
        // A tilted normal must not let any of these lights through on the bump path either.
        const LM_vector3f tilted = LM_BumpNormal(100, -40);
        LM_ShadeLightBumps(c.light, &p, &tilted, 1, &D, &S);
        EXPECT_EQ(D.r, 0) << c.what;
    }
    // Inside the cone, on its axis: the table's end, 1 (or its neighbour).
    const LM_light spot = SpotAt(0, 0, 0.5f);
    LM_sum D{}, S{};
    LM_ShadeLight(spot, &p, 1, &D, &S);
    // The tolerances leave room for the falloff table: D near the colour 32000, S near colour
    // times height 0.5, as in UnderAnOmniLight.
    EXPECT_NEAR(double(D.r), 32000, 40);
    EXPECT_NEAR(double(S.r), 16000, 20);
}

TEST(LightShade, MixBranches)
{
    auto p = std::make_unique<LM_params>();
    p->gloss = 128;
    p->exposure = 128;
    p->ambient[0] = p->ambient[1] = p->ambient[2] = 16383;
    const LM_sum D{100000, 50000, 0}, S{25600, 25600, 25600};
    const uint8_t src[3] = {200, 100, 0};
    struct Case {
        int16_t material, exposure;
        uint8_t want[3];
    };
    // (D + A)·s + (S >> 8)·g·h, h = 255, the blend, or the metallic form;
    // then ((out >> 8)·e) >> 15.
    auto plain = [&](int c, int64_t h) {
        const int64_t d[3] = {D.r, D.g, D.b};
        // For red: (100000 + 16383)·200 + 100·128·255 = 26540600; >> 8 is 103674, ·128 >> 15 is
        // 404, clamped to 255. For blue the first term is 0, giving 3264000 >> 8 = 12750 and then
        // 49.
        const int64_t out = (d[c] + 16383) * src[c] + (25600 >> 8) * 128 * h;
        return uint8_t(std::clamp<int64_t>(((out >> 8) * 128) >> 15, 0, 255));
    };
    const Case cases[] = {
        {0, 128, {plain(0, 255), plain(1, 255), plain(2, 255)}},
        {128, 128,
         {plain(0, (200 * 128 + 255 * 128) >> 8), plain(1, (100 * 128 + 255 * 128) >> 8),
          plain(2, (0 * 128 + 255 * 128) >> 8)}},
        {256, 128, {255, 120, 0}},  // (50000 + 16383 + 100·128)·100 >> 8 = 30930; ·128 >> 15 = 120
        {0, 0, {0, 0, 0}},  // exposure 0: black
    };
    for (const Case &c : cases) {
        p->material = c.material;
        p->exposure = c.exposure;
        uint8_t out[3];
        LM_MixPixel(*p, D, S, src, out);
        for (int k = 0; k < 3; ++k) EXPECT_EQ(out[k], c.want[k]) << "material " << c.material << " channel " << k;
    }
}

TEST(LightShade, SixteenLightsDoNotWrap)
{
    // 16 white lights of intensity 127 straight down, ambience and gloss at
    // the top: the sums pass 2^31 and must still give white.
    auto p = std::make_unique<LM_params>();
    p->gloss = 255;
    p->exposure = 128;
    p->ambient[0] = p->ambient[1] = p->ambient[2] = 131070;
    p->lightCount = 16;
    for (LM_light &l : p->lights) {
        l.type = 1;
        l.direction[2] = 1;
        l.color[0] = l.color[1] = l.color[2] = 65535 * 127 / 32;
    }
    const LM_vector2f pos{0.1f, 0.2f};
    LM_sum D, S;
    LM_SumLights(*p, nullptr, 0, &pos, nullptr, 1, &D, &S);
    EXPECT_EQ(D.r, 4161472);
    EXPECT_EQ(S.g, 4161472);
    const uint8_t white[3] = {255, 255, 255};
    // A white result is required for the plain, blended and metallic materials alike.
    for (int16_t material : {0, 100, 256}) {
        p->material = material;
        uint8_t out[3];
        LM_MixPixel(*p, D, S, white, out);
        EXPECT_EQ(out[0], 255) << material;
        EXPECT_EQ(out[2], 255) << material;
    }
}

TEST(LightShade, HeightFieldAndSamples)
{
    // A 5 x 4 block: 3 x 2 heights, weights 2 8 2 / 8 32 8 / 2 8 2 over 68.
    const uint8_t block[4][5] = {{0, 10, 20, 30, 40}, {0, 10, 20, 30, 40}, {0, 10, 20, 30, 40}, {0, 10, 20, 30, 40}};
    LM_bump_map map;
    ASSERT_TRUE(LM_StoreBumpMap(map, &block[0][0], 5, 1, 4, 5, 256));
    // Heights exist only where a full 3 x 3 neighbourhood fits, so a 5 x 4 block gives 3 columns
    // and 2 rows.
    ASSERT_EQ(map.rows, 2);
    ASSERT_EQ(map.rowStride, 3);
    // Column 1 centre: (12·0 + 48·10 + 12·20) = 720; · 256 / 68 = 2710 (toward zero).
    EXPECT_EQ(map.heights[0], 720 * 256 / 68);
    EXPECT_EQ(map.heights[1], (12 * 10 + 48 * 20 + 12 * 30) * 256 / 68);
    // A scale of −256 gives exactly the negated height of the scale-256 sum.
    EXPECT_EQ(LM_FilterHeight(&block[0][0], 5, 1, -256), -(720 * 256 / 68));

    // A flat pixel: one sample of weight 16; a ramp: four, weight 4 each.
    const int32_t flat[9] = {7, 7, 7, 7, 7, 7, 7, 7, 7};
    LM_BumpSample s[4];
    // A flat neighbourhood collapses to a single sample carrying the full weight 16.
    ASSERT_EQ(LM_GeneratePreviewBumpSample(flat, s), 1);
    EXPECT_EQ(s[0].weight, 16);
    const int32_t ramp[9] = {0, 10, 20, 0, 10, 20, 0, 10, 20};
    ASSERT_EQ(LM_GeneratePreviewBumpSample(ramp, s), 4);
    // TL 0, TR 10, BR 10, BL 0: gx = ((10 - 0) + (10 - 0)) >> 1 = 10, gy = 0.
    EXPECT_EQ(s[0].gx, 10);
    EXPECT_EQ(s[0].gy, 0);
    const int32_t half[9] = {0, 0, 0, 0, 0, 0, 0, 8, 8};  // only the bottom quadrants slope
    // Three samples, the first with weight 8: two quadrants of weight 4 merged, the other two kept
    // apart.
    ASSERT_EQ(LM_GeneratePreviewBumpSample(half, s), 3);
    EXPECT_EQ(s[0].weight, 8);
    const LM_vector3f n = LM_BumpNormal(0, 0);
    EXPECT_EQ(n.z, 1.0f);
    // A gradient of 4096 tilts the normal 45 degrees, so x and z both have size √0.5, with x
    // negative.
    const LM_vector3f t = LM_BumpNormal(4096, 0);
    EXPECT_FLOAT_EQ(t.x, -std::sqrt(0.5f));
    EXPECT_FLOAT_EQ(t.z, std::sqrt(0.5f));
}

// Random lights of every kind: some below the surface, some huge.
std::unique_ptr<LM_params> RandomLights(std::mt19937 &rng)
{
    auto p = std::make_unique<LM_params>();
    p->lightCount = 16;
    for (int k = 0; k < 16; ++k) {
        LM_light_UI ui;
        ui.type = k % 3;
        ui.center = {int16_t(rng() % 301 - 150), int16_t(rng() % 301 - 150)};
        ui.handleA = {int16_t(rng() % 121 - 60), int16_t(rng() % 121 - 60)};
        ui.handleB = {int16_t(rng() % 61 - 30), int16_t(rng() % 61 - 30)};
        ui.radius = int16_t(rng() % 100);
        ui.color[0] = uint16_t(rng());
        ui.color[1] = uint16_t(rng());
        ui.color[2] = uint16_t(rng());
        ui.intensity = int16_t(rng() % 255 - 127);
        ui.focus = int16_t(rng() % 256);
        // Every light is converted at half-size 150, as in SpotAt.
        ui.ConvertToRealLight(&p->lights[k], 150, k % 2 == 0);
        if (k == 5) p->lights[k].position[2] = -0.1f;
        if (k == 8) p->lights[k].position[2] = 0;
        if (k == 11) p->lights[k].spread[0] = 3e38f;  // saturating contributions
        if (k == 14) p->lights[k].color[0] = INT32_MAX / 2;
    }
    return p;
}

TEST(LightShade, VectorRowsEqualScalarRows)
{
    // Random lights (spots lying on the row among them) over rows of every
    // length up to 67.
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(-1.5f, 1.5f);
    const auto p = RandomLights(rng);
    auto a = std::make_unique<LM_RowSums>(), b = std::make_unique<LM_RowSums>();
    // The last flag of LM_SumLightsFlatRow picks between two row paths; their sums must match
    // exactly for every length from 1 to 67.
    for (int32_t n = 1; n <= 67; ++n) {
        float xs[67];
        for (int32_t i = 0; i < n; ++i) xs[i] = u(rng);
        // Light 2 is a spot (type 2 % 3); its x, and on every fourth row its y, put a pixel right
        // under it.
        xs[0] = p->lights[2].position[0];  // right under a spot
        const float y = n % 4 == 0 ? p->lights[2].position[1] : u(rng);
        LM_SumLightsFlatRow(*p, xs, y, n, *a, false);
        LM_SumLightsFlatRow(*p, xs, y, n, *b, true);
        for (int c = 0; c < 3; ++c)
            for (int32_t i = 0; i < n; ++i) {
                ASSERT_EQ(a->D[c][i], b->D[c][i]) << n << " " << i;
                ASSERT_EQ(a->S[c][i], b->S[c][i]) << n << " " << i;
            }
        // And the row sums are the sums of the general loop.
        std::vector<LM_vector2f> pos(static_cast<size_t>(n));
        for (int32_t i = 0; i < n; ++i) pos[size_t(i)] = {xs[i], y};
        std::vector<LM_sum> D(static_cast<size_t>(n)), S(static_cast<size_t>(n));
        LM_SumLights(*p, nullptr, 0, pos.data(), nullptr, n, D.data(), S.data());
        for (int32_t i = 0; i < n; ++i) {
            // The general per-pixel loop must agree as well; green diffuse and blue specular are
            // spot-checked.
            ASSERT_EQ(D[size_t(i)].g, a->D[1][i]) << n << " " << i;
            ASSERT_EQ(S[size_t(i)].b, a->S[2][i]) << n << " " << i;
        }
    }
}

TEST(LightShade, VectorBumpRowsEqualScalarRows)
{
    // Bumped samples: random lights over rows of every length up to 67,
    // gradients flat, gentle and steep; AVX2, the scalar row and the
    // general loop with LM_BumpNormal's normals give the same sums.
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(-1.5f, 1.5f);
    const auto p = RandomLights(rng);
    auto a = std::make_unique<LM_RowSums>(), b = std::make_unique<LM_RowSums>();
    // Gradient ranges from flat to near the int32 limit. span is 64-bit because 2·2000000000 + 1
    // does not fit in 32 bits.
    const int32_t reach[] = {0, 3, 300, 40000, 2000000000};
    for (int32_t n = 1; n <= 67; ++n) {
        float xs[67];
        int32_t gx[67], gy[67];
        for (int32_t i = 0; i < n; ++i) {
            xs[i] = u(rng);
            const int32_t r = reach[rng() % 5];
            const uint64_t span = 2 * uint64_t(r) + 1;
            gx[i] = int32_t(int64_t(rng() % span) - r);
            gy[i] = int32_t(int64_t(rng() % span) - r);
        }
        xs[0] = p->lights[2].position[0];  // right under a spot
        // The last sample always carries the most extreme gradients.
        gx[n - 1] = INT32_MIN, gy[n - 1] = INT32_MAX;
        const float y = n % 4 == 0 ? p->lights[2].position[1] : u(rng);
        LM_SumLightsBumpRow(*p, xs, y, gx, gy, n, *a, false);
        LM_SumLightsBumpRow(*p, xs, y, gx, gy, n, *b, true);
        std::vector<LM_vector2f> pos(static_cast<size_t>(n));
        std::vector<LM_vector3f> normals(static_cast<size_t>(n));
        for (int32_t i = 0; i < n; ++i) {
            pos[size_t(i)] = {xs[i], y};
            // The reference sums use normals from LM_BumpNormal, so all three paths must turn
            // gradients into normals the same way.
            normals[size_t(i)] = LM_BumpNormal(gx[i], gy[i]);
        }
        std::vector<LM_sum> D(static_cast<size_t>(n)), S(static_cast<size_t>(n));
        LM_SumLights(*p, nullptr, 0, pos.data(), normals.data(), n, D.data(), S.data());
        for (int32_t i = 0; i < n; ++i) {
            const int64_t d[3] = {D[size_t(i)].r, D[size_t(i)].g, D[size_t(i)].b};
            const int64_t sp[3] = {S[size_t(i)].r, S[size_t(i)].g, S[size_t(i)].b};
            for (int c = 0; c < 3; ++c) {
                ASSERT_EQ(a->D[c][i], d[c]) << n << " " << i;
                ASSERT_EQ(a->S[c][i], sp[c]) << n << " " << i;
                ASSERT_EQ(b->D[c][i], d[c]) << n << " " << i;
                ASSERT_EQ(b->S[c][i], sp[c]) << n << " " << i;
            }
        }
    }
}

TEST(LightShade, VectorMixEqualsScalarMix)
{
    // The mix in doubles against LM_MixPixel over every material branch,
    // signs and the ends of each value's reach; sums up to 16 saturated
    // lights either way. The last rows are too large for exact doubles and
    // must take the scalar mix.
    struct Case {
        int16_t material, gloss, exposure;
        int32_t ambient;
    } cases[] = {{0, 0, 16384, 0},        {-5, 255, 32767, 131070}, {1, 3, 100, -5},
                 {128, 255, 16384, 20000}, {255, 17, -100, 7},      {256, 255, 32767, 131070},
                 {1000, -3, 1, -131070},  {200, 32767, 32767, INT32_MAX}, {0, -32768, -32768, INT32_MIN}};
    std::mt19937_64 rng(3);
    // 16·2^31, the largest sum sixteen saturated lights can give.
    const int64_t big = int64_t(16) << 31;
    auto sums = std::make_unique<LM_RowSums>();
    for (const Case &k : cases) {
        auto p = std::make_unique<LM_params>();
        p->lightCount = 16;
        p->material = k.material, p->gloss = k.gloss, p->exposure = k.exposure;
        p->ambient[0] = k.ambient, p->ambient[1] = k.ambient / 3, p->ambient[2] = -(k.ambient / 7);
        // Lengths include an odd count and kLM_RowChunk, a full chunk.
        for (int32_t n : {1, 4, 7, 67, kLM_RowChunk}) {
            std::vector<uint8_t> src(size_t(n) * 4);
            std::vector<int32_t> owner(static_cast<size_t>(n));
            for (auto &v : src) v = uint8_t(rng());
            for (int32_t i = 0; i < n; ++i) {
                // owner maps each output to the source pixel it reads; with nullptr, output i
                // reads source pixel i. Sources sit 4 bytes apart.
                owner[size_t(i)] = int32_t(rng() % uint64_t(n));
                for (int c = 0; c < 3; ++c) {
                    const int64_t pick[] = {big, -big, 0, int64_t(rng() % 1000000),
                                            int64_t(rng() % uint64_t(2 * big + 1)) - big};
                    sums->D[c][i] = pick[rng() % 5];
                    sums->S[c][i] = pick[rng() % 5];
                }
            }
            const int32_t *owners[] = {nullptr, owner.data()};
            for (const int32_t *own : owners) {
                uint8_t a[3][kLM_RowChunk], b[3][kLM_RowChunk];
                LM_MixRow(*p, *sums, src.data(), 4, own, n, a, false);
                LM_MixRow(*p, *sums, src.data(), 4, own, n, b, true);
                for (int c = 0; c < 3; ++c)
                    for (int32_t i = 0; i < n; ++i) {
                        uint8_t want[3];
                        LM_MixPixel(*p, LM_sum{sums->D[0][i], sums->D[1][i], sums->D[2][i]},
                                    LM_sum{sums->S[0][i], sums->S[1][i], sums->S[2][i]},
                                    src.data() + 4 * (own ? own[i] : i), want);
                        ASSERT_EQ(a[c][i], want[c]) << k.material << " " << n << " " << i;
                        ASSERT_EQ(b[c][i], want[c]) << k.material << " " << n << " " << i;
                    }
            }
        }
    }
}

TEST(LightShade, FastBumpTileEqualsSampleBySample)
{
    // The final render's bumped tile against the sample-by-sample loop
    // (heights, merged quadrant samples, one normal each, general sums,
    // weighted mix), over textures flat in patches and steep elsewhere,
    // widths across the 256-pixel chunks.
    std::mt19937 rng(17);
    auto p = RandomLights(rng);
    // Sixteen lights with a plain material and large exposure, then two lights half metallic with
    // exposure 64.
    for (int lights : {16, 2}) {
        p->lightCount = uint16_t(lights);
        p->gloss = 180, p->material = int16_t(lights == 2 ? 128 : 0), p->exposure = int16_t(lights == 2 ? 64 : 16384);
        p->ambient[0] = 3000, p->ambient[1] = 0, p->ambient[2] = 100;
        for (int32_t width : {1, 7, 256, 301}) {
            const int32_t height = 3, W = 400, H = 300, left = 50, top = 20;
            // Three border pixels on every side of the tile; LM_GetPixelHeights is read at y + 2,
            // x + 2 in the stored map.
            const int32_t bw = width + 6, bh = height + 6;
            std::vector<uint8_t> block(size_t(bw * bh));
            for (int32_t i = 0; i < bh; ++i)
                for (int32_t j = 0; j < bw; ++j)
                    block[size_t(i * bw + j)] = (j / 5) % 2 ? uint8_t(rng()) : uint8_t(40);  // flat patches
            LM_bump_map map;
            LM_SetUpHeightFilter(map);
            ASSERT_TRUE(LM_StoreBumpMap(map, block.data(), bw, 1, bh, bw, 90));
            std::vector<uint8_t> src(size_t(width * height * 3)), fast(src.size()), slow(src.size());
            for (auto &v : src) v = uint8_t(rng());
            const LM_TileBuffers b{src.data(), width * 3, 3, fast.data(), width * 3, 3};
            LM_ShadeTileWithBumps(*p, nullptr, W, H, left, top, width, height, map, b);
            for (int32_t y = 0; y < height; ++y)
                for (int32_t x = 0; x < width; ++x) {
                    LM_vector2f at;
                    LM_PixelPositions(*p, W, H, left + x, top + y, 1, &at);
                    int32_t h[9];
                    LM_GetPixelHeights(map, y + 2, x + 2, h);
                    LM_BumpSample samples[4];
                    const int k = LM_GeneratePreviewBumpSample(h, samples);
                    LM_vector2f pos[4];
                    LM_vector3f normals[4];
                    // owner is 0 for every sample, so the k weighted samples all shade the same
                    // source pixel at offset o.
                    int32_t owner[4] = {}, weight[4];
                    for (int j = 0; j < k; ++j) {
                        pos[j] = at;
                        normals[j] = LM_BumpNormal(samples[j].gx, samples[j].gy);
                        weight[j] = samples[j].weight;
                    }
                    LM_sum D[4], S[4];
                    LM_SumLights(*p, nullptr, 0, pos, normals, k, D, S);
                    const size_t o = size_t(y * width + x) * 3;
                    LM_ShadeBumps(*p, D, S, owner, weight, k, src.data() + o, 3, slow.data() + o, 3, 1);
                }
            ASSERT_EQ(fast, slow) << lights << " lights, width " << width;
        }
    }
}

}  // namespace
