// Shading. The float arithmetic keeps the model's order of operations
// (no contraction, no reassociation), so that every build gives the same
// bytes; sums and the final mix are 64-bit integers.
#include "LM_Shade.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

// ---- Height field

void LM_SetUpHeightFilter(LM_bump_map &map)
{
    // The table is a symmetric 5 x 5 kernel, 64 at the centre, and is copied whole into the map's
    // weights.
    static const int32_t w[5][5] = {
        {1, 2, 4, 2, 1}, {2, 8, 16, 8, 2}, {4, 16, 64, 16, 4}, {2, 8, 16, 8, 2}, {1, 2, 4, 2, 1}};
    std::memcpy(map.weights, w, sizeof w);
}

int32_t LM_FilterHeight(const uint8_t *v, int32_t rowStride, int32_t step, int32_t factor)
{
    // The 3 x 3 window starts at `v` as its top-left sample, so the caller must provide two more
    // rows and two more steps beyond it.
    const uint8_t *r0 = v, *r1 = v + rowStride, *r2 = v + 2 * rowStride;
    // The weights 2 8 2 / 8 32 8 / 2 8 2 sum to 72, so a flat area of 255 gives 18,360 before the
    // factor and the divisor. The division truncates toward zero.
    const int32_t sum = 2 * r0[0] + 8 * r0[step] + 2 * r0[2 * step] + 8 * r1[0] + 32 * r1[step] +
                        8 * r1[2 * step] + 2 * r2[0] + 8 * r2[step] + 2 * r2[2 * step];
    return sum * factor / kLM_HeightDivisor;
}

bool LM_StoreBumpMap(LM_bump_map &map, const uint8_t *block, int32_t rowStride, int32_t step, int32_t rows,
                     int32_t cols, int32_t factor)
{
    map.factor = factor;
    // Each height needs a full 3 x 3 window, so the field is 2 smaller than the block both ways.
    // It is stored packed, with rowStride as its width.
    map.rows = std::max(rows - 2, 0);
    map.rowStride = std::max(cols - 2, 0);
    const size_t need = size_t(map.rows) * size_t(map.rowStride);
    try {
        // The storage only grows, so a smaller field reuses it. On failure the rows, stride and
        // factor have already been set to the new sizes.
        if (map.heights.size() < need) map.heights.resize(need);
    } catch (const std::bad_alloc &) {
        return false;
    }
    for (int32_t i = 0; i < map.rows; ++i) {
        const uint8_t *row = block + size_t(i) * rowStride;
        int32_t *out = map.heights.data() + size_t(i) * map.rowStride;
        for (int32_t j = 0; j < map.rowStride; ++j) out[j] = LM_FilterHeight(row + size_t(j) * step, rowStride, step, factor);
    }
    return true;
}

void LM_GetPixelHeights(const LM_bump_map &map, int32_t row, int32_t col, int32_t h[9])
{
    for (int dy = 0; dy < 3; ++dy) {
        // This reads the 3 x 3 heights centred on (row, col) into h in row-major order, so row and
        // col must be at least 1 and at most 2 below the field's size.
        const int32_t *r = map.heights.data() + size_t(row - 1 + dy) * map.rowStride + (col - 1);
        h[3 * dy] = r[0];
        h[3 * dy + 1] = r[1];
        h[3 * dy + 2] = r[2];
    }
}

int LM_GeneratePreviewBumpSample(const int32_t h[9], LM_BumpSample out[4])
{
    // Quadrants top-left, top-right, bottom-right, bottom-left; corners
    // TL, TR, BR, BL of each.
    static const int corners[4][4] = {{0, 1, 4, 3}, {1, 2, 5, 4}, {4, 5, 8, 7}, {3, 4, 7, 6}};
    int count = 0;
    for (const auto &q : corners) {
        const int32_t TL = h[q[0]], TR = h[q[1]], BR = h[q[2]], BL = h[q[3]];
        // The gradient is taken along the two diagonals. For example, TL 0, TR 4, BR 4, BL 0 gives
        // TR-BL = 4 and BR-TL = 4, so gx = 4 and gy = 0. The shift floors negative values: -3 >> 1
        // = -2.
        const int32_t gx = ((TR - BL) + (BR - TL)) >> 1;
        const int32_t gy = ((TR - BL) - (BR - TL)) >> 1;
        bool merged = false;
        // Only flat quadrants merge, into one sample of weight 8, 12 or 16. Equal nonzero
        // gradients stay separate. The weights always total 16 over 1 to 4 samples.
        if (gx == 0 && gy == 0) {
            for (int k = 0; k < count; ++k)
                if (out[k].gx == 0 && out[k].gy == 0) {
                    out[k].weight += 4;
                    merged = true;
                    break;
                }
        }
        if (!merged) out[count++] = LM_BumpSample{gx, gy, 4};
    }
    return count;
}

LM_vector3f LM_BumpNormal(int32_t gx, int32_t gy)
{
    // A flat sample returns the exact normal (0, 0, 1) without a square root.
    if (gx == 0 && gy == 0) return {0.0f, 0.0f, 1.0f};
    // Negating in 64 bits keeps the most negative gx from overflowing. 4096 sets how far one unit
    // of gradient tilts the normal: gx 4096 and gy 0 give (-1, 0, 1) / √2.
    const float x = float(-int64_t(gx)), y = float(gy), z = 4096.0f;
    const float len = std::sqrt(x * x + y * y + z * z);
    return {x / len, y / len, z / len};
}

// ---- Positions

void LM_PixelPositions(const LM_params &p, int32_t W, int32_t H, int32_t x0, int32_t y, int32_t n, LM_vector2f *out)
{
    // Pixel centres are placed in world units with the origin at the image centre: (x - W/2 + 0.5)
    // * pixelScale / W, computed in double and stored as float. For example, W 4 and pixelScale 2
    // give -0.75 for pixel 0 and 0.75 for pixel 3.
    const double k = double(p.pixelScale) / double(W);
    const float wy = float((double(y) - double(H) / 2 + 0.5) * k);
    for (int32_t i = 0; i < n; ++i) out[i] = {float((double(x0 + i) - double(W) / 2 + 0.5) * k), wy};
}

// ---- Lights

namespace {

template <typename Acc> inline void Add(Acc &a, const int32_t color[3], float w)
{
    // Each channel's contribution is saturated to 32 bits before it is added, so one light cannot
    // overflow a single term. The sum's own width is set by Acc.
    a.r += LM_SaturateToInt32(float(color[0]) * w);
    a.g += LM_SaturateToInt32(float(color[1]) * w);
    a.b += LM_SaturateToInt32(float(color[2]) * w);
}

template <bool Bumps, typename Acc>
void ShadeOne(const LM_light &l, const LM_vector2f *pos, const LM_vector3f *normals, int32_t n, Acc *D, Acc *S)
{
    for (int32_t i = 0; i < n; ++i) {
        float Lx, Ly, Lz;
        // A spot whose factor is 0 adds nothing to the pixel, not even specular.
        LM_LightVector(l, pos[i].x, pos[i].y, Lx, Ly, Lz);
        const float len = std::sqrt(Lx * Lx + Ly * Ly + Lz * Lz);
        float s = 1.0f;
        if (l.type == 2) {
            s = LM_SpotFactor(l, Lx, Ly, Lz, len);
            if (s == 0) continue;
        }
        float NdotL, RdotL;
        if constexpr (Bumps) {
            const LM_vector3f N = normals[i];
            NdotL = N.x * Lx + N.y * Ly + N.z * Lz;
            // The vector is (0, 0, 1) reflected about N: R = 2 Nz N - (0, 0, 1). With no bumps, N
            // is (0, 0, 1), so N·L and R·L both reduce to Lz.
            const float Rx = 2 * N.z * N.x, Ry = 2 * N.z * N.y, Rz = 2 * N.z * N.z - 1;
            RdotL = Rx * Lx + Ry * Ly + Rz * Lz;
        } else {
            NdotL = Lz;
            RdotL = Lz;
        }
        // The negated test also skips a NaN dot product.
        if (!(NdotL > 0)) continue;
        const float inv = 1.0f / len;
        // The diffuse weight is N·L / |L| times the spot factor. The specular weight is (R·L)² /
        // |L| times the spot factor, and is added only where R·L is positive.
        const float dw = NdotL * inv * s;
        Add(D[i], l.color, dw);
        if (RdotL > 0) {
            const float sw = RdotL * RdotL * inv * s;
            Add(S[i], l.color, sw);
        }
    }
}

}  // namespace

void LM_ShadeLight(const LM_light &l, const LM_vector2f *pos, int32_t n, LM_sum *D, LM_sum *S)
{
    ShadeOne<false>(l, pos, nullptr, n, D, S);
}

void LM_ShadeLightBumps(const LM_light &l, const LM_vector2f *pos, const LM_vector3f *normals, int32_t n, LM_sum *D,
                        LM_sum *S)
{
    ShadeOne<true>(l, pos, normals, n, D, S);
}

// When set, the hook is called once each time a light is actually shaded, with the sample count.
// It is not called for rows taken from a cache.
void (*LM_LightShadeHook)(const LM_light &light, int32_t samples) = nullptr;

void LM_SumLights(const LM_params &p, LM_globals *caches, size_t offset, const LM_vector2f *pos,
                  const LM_vector3f *normals, int32_t n, LM_sum *D, LM_sum *S)
{
    // The caches are used only when the sum arrays cover [offset, offset + n); otherwise every
    // light is shaded straight into D and S.
    const bool cached = caches && caches->diffuseSum.size() >= offset + size_t(n);
    if (cached && caches->sumsHot) {
        std::copy_n(caches->diffuseSum.data() + offset, n, D);
        std::copy_n(caches->specularSum.data() + offset, n, S);
        return;
    }
    // The sums can be updated in place only while they equal the sum of every light's cached rows,
    // as LM_MarkCachesHot records.
    if (cached && caches->sumsTracked) {
        // Each light that changed: its old rows out of the sums, its new
        // rows in (exact integer sums: the same as summing every light).
        bool all = true;
        for (int k = 0; k < p.lightCount && all; ++k)
            all = p.lights[k].ui && p.lights[k].ui->diffuseCache.size() >= offset + size_t(n);
        if (all) {
            LM_sum *sd = caches->diffuseSum.data() + offset, *ss = caches->specularSum.data() + offset;
            for (int k = 0; k < p.lightCount; ++k) {
                const LM_light &l = p.lights[k];
                LM_light_UI *ui = l.ui;
                // A hot light's rows are already in the sums and still current.
                if (ui->diffuseHot && ui->specularHot) continue;
                LM_color96 *dl = ui->diffuseCache.data() + offset, *sl = ui->specularCache.data() + offset;
                for (int32_t i = 0; i < n; ++i) {
                    sd[i].r -= dl[i].r, sd[i].g -= dl[i].g, sd[i].b -= dl[i].b;
                    ss[i].r -= sl[i].r, ss[i].g -= sl[i].g, ss[i].b -= sl[i].b;
                }
                if (LM_LightShadeHook) LM_LightShadeHook(l, n);
                // The rows are zeroed because ShadeOne only adds, and skipped samples must stay at
                // 0.
                std::fill_n(dl, n, LM_color96{});
                std::fill_n(sl, n, LM_color96{});
                if (normals)
                    ShadeOne<true>(l, pos, normals, n, dl, sl);
                else
                    ShadeOne<false>(l, pos, nullptr, n, dl, sl);
                for (int32_t i = 0; i < n; ++i) {
                    sd[i].r += dl[i].r, sd[i].g += dl[i].g, sd[i].b += dl[i].b;
                    ss[i].r += sl[i].r, ss[i].g += sl[i].g, ss[i].b += sl[i].b;
                }
            }
            std::copy_n(sd, n, D);
            std::copy_n(ss, n, S);
            return;
        }
    }
    // In the full sum, a light with a cache is re-shaded only if it is cold, then its rows are
    // added. A light without a cache is shaded straight into D and S.
    std::fill_n(D, n, LM_sum{});
    std::fill_n(S, n, LM_sum{});
    for (int k = 0; k < p.lightCount; ++k) {
        const LM_light &l = p.lights[k];
        LM_light_UI *ui = cached ? l.ui : nullptr;
        if (ui && ui->diffuseCache.size() >= offset + size_t(n)) {
            LM_color96 *dl = ui->diffuseCache.data() + offset, *sl = ui->specularCache.data() + offset;
            if (!ui->diffuseHot || !ui->specularHot) {
                if (LM_LightShadeHook) LM_LightShadeHook(l, n);
                std::fill_n(dl, n, LM_color96{});
                std::fill_n(sl, n, LM_color96{});
                if (normals)
                    ShadeOne<true>(l, pos, normals, n, dl, sl);
                else
                    ShadeOne<false>(l, pos, nullptr, n, dl, sl);
            }
            for (int32_t i = 0; i < n; ++i) {
                D[i].r += dl[i].r, D[i].g += dl[i].g, D[i].b += dl[i].b;
                S[i].r += sl[i].r, S[i].g += sl[i].g, S[i].b += sl[i].b;
            }
        } else {
            if (LM_LightShadeHook) LM_LightShadeHook(l, n);
            if (normals)
                ShadeOne<true>(l, pos, normals, n, D, S);
            else
                ShadeOne<false>(l, pos, nullptr, n, D, S);
        }
    }
    // The sums are stored so that the next call can copy them or update them light by light.
    if (cached) {
        std::copy_n(D, n, caches->diffuseSum.data() + offset);
        std::copy_n(S, n, caches->specularSum.data() + offset);
    }
}

void LM_MarkCachesHot(LM_globals &g)
{
    g.positionsHot = 1;
    g.sumsHot = 1;
    // The sums are every light's rows when every light that is on has them.
    bool tracked = true;
    // Tracking holds only if every light that is on has a cache the size of the sums. One light
    // that is on with no cache (size 0) clears it, so the next change takes the full sum.
    for (int i = 0; i < std::min<int>(g.lightCount, kLM_MaxLights); ++i)
        if (g.lights[i].on && g.lights[i].diffuseCache.size() != g.diffuseSum.size()) tracked = false;
    g.sumsTracked = tracked ? 1 : 0;
    // Only lights that have caches are marked hot.
    for (LM_light_UI &l : g.lights)
        if (l.HasCaches()) l.diffuseHot = l.specularHot = 1;
}

// ---- The final mix

void LM_MixPixel(const LM_params &p, const LM_sum &D, const LM_sum &S, const uint8_t src[3], uint8_t out[3])
{
    const int64_t d[3] = {D.r, D.g, D.b}, sp[3] = {S.r, S.g, S.b};
    const int64_t g = p.gloss, m = p.material, e = p.exposure;
    for (int c = 0; c < 3; ++c) {
        const int64_t s = src[c];
        int64_t v;
        // The material sets the specular tint. Below 1 it is white (255). From 256 up it is scaled
        // by the source like the diffuse. Between these it is blended: m = 128 and s = 0 give (255
        // * 128) >> 8 = 127.
        if (m < 1)
            v = (d[c] + p.ambient[c]) * s + (sp[c] >> 8) * g * 255;
        else if (m < 256)
            v = (d[c] + p.ambient[c]) * s + (sp[c] >> 8) * g * ((s * m + 255 * (256 - m)) >> 8);
        else
            v = (d[c] + p.ambient[c] + (sp[c] >> 8) * g) * s;
        // Shifting by 8 and multiplying by the exposure over 2^15 scales v, so exposure 32,768
        // leaves v >> 8. The result is clamped to 0..255.
        const int64_t r = ((v >> 8) * e) >> 15;
        out[c] = uint8_t(r <= 0 ? 0 : r >= 255 ? 255 : r);
    }
}

namespace {

// The final mix of n samples from per-sample sums, through the row mix
// (vector where it can, the same bytes as LM_MixPixel).
void MixSamples(const LM_params &p, const LM_sum *D, const LM_sum *S, const uint8_t *src, int32_t srcStep,
                const int32_t *owner, int32_t n, uint8_t out[3][kLM_RowChunk])
{
    // The thread-local buffer keeps this large struct off the stack and apart between threads. The
    // per-sample sums are spread into channel rows for LM_MixRow, so n must not exceed
    // kLM_RowChunk.
    static thread_local LM_RowSums sums;
    for (int32_t i = 0; i < n; ++i) {
        sums.D[0][i] = D[i].r, sums.D[1][i] = D[i].g, sums.D[2][i] = D[i].b;
        sums.S[0][i] = S[i].r, sums.S[1][i] = S[i].g, sums.S[2][i] = S[i].b;
    }
    LM_MixRow(p, sums, src, srcStep, owner, n, out, true);
}

}  // namespace

void LM_Shade(const LM_params &p, const LM_sum *D, const LM_sum *S, const uint8_t *src, int32_t srcStep,
              uint8_t *dst, int32_t dstStep, int32_t n)
{
    uint8_t out[3][kLM_RowChunk];
    // The work is split into chunks of kLM_RowChunk because `out` and the row sums hold no more. A
    // null owner means one sample a pixel.
    for (int32_t x = 0; x < n; x += kLM_RowChunk) {
        const int32_t m = std::min(kLM_RowChunk, n - x);
        MixSamples(p, D + x, S + x, src + ptrdiff_t(x) * srcStep, srcStep, nullptr, m, out);
        for (int32_t i = 0; i < m; ++i) {
            uint8_t *d = dst + ptrdiff_t(x + i) * dstStep;
            d[0] = out[0][i], d[1] = out[1][i], d[2] = out[2][i];
        }
    }
}

void LM_ShadeBumps(const LM_params &p, const LM_sum *D, const LM_sum *S, const int32_t *owner, const int32_t *weight,
                   int32_t count, const uint8_t *src, int32_t srcStep, uint8_t *dst, int32_t dstStep, int32_t n)
{
    uint8_t out[3][kLM_RowChunk];
    // All `count` samples are mixed, then folded into the n pixels by their weights, so count must
    // fit in one chunk.
    MixSamples(p, D, S, src, srcStep, owner, count, out);
    LM_WeighSamples(out, owner, weight, count, dst, dstStep, n);
}

void LM_WeighSamples(const uint8_t out[3][kLM_RowChunk], const int32_t *owner, const int32_t *weight, int32_t count,
                     uint8_t *dst, int32_t dstStep, int32_t n)
{
    int32_t acc[kLM_RowChunk][3];
    // Only the first n accumulators are zeroed, so every owner must be below n.
    std::memset(acc, 0, sizeof(acc[0]) * size_t(n));
    for (int32_t s = 0; s < count; ++s)
        for (int c = 0; c < 3; ++c) acc[owner[s]][c] += out[c][s] * weight[s];
    for (int32_t i = 0; i < n; ++i)
        for (int c = 0; c < 3; ++c) dst[ptrdiff_t(i) * dstStep + c] = uint8_t(acc[i][c] >> 4);
}

// ---- Tiles

void LM_ShadeTile(const LM_params &p, LM_globals *caches, int32_t W, int32_t H, int32_t left, int32_t top,
                  int32_t width, int32_t height, const LM_TileBuffers &b)
{
    if (!caches) {
        // The final render: no caches, rows through the fast sums.
        static thread_local LM_RowSums sums;
        float xs[kLM_RowChunk];
        uint8_t out[3][kLM_RowChunk];
        for (int32_t y = 0; y < height; ++y) {
            for (int32_t x = 0; x < width; x += kLM_RowChunk) {
                const int32_t n = std::min(kLM_RowChunk, width - x);
                LM_vector2f pos[kLM_RowChunk];
                LM_PixelPositions(p, W, H, left + x, top + y, n, pos);
                for (int32_t i = 0; i < n; ++i) xs[i] = pos[i].x;
                // Every pixel of a row shares one y, so only the x positions go to the row sum.
                LM_SumLightsFlatRow(p, xs, pos[0].y, n, sums, true);
                const uint8_t *src = b.src + size_t(y) * b.srcRowStride + size_t(x) * b.srcStep;
                uint8_t *dst = b.dst + size_t(y) * b.dstRowStride + size_t(x) * b.dstStep;
                LM_MixRow(p, sums, src, b.srcStep, nullptr, n, out, true);
                for (int32_t i = 0; i < n; ++i) {
                    uint8_t *d = dst + ptrdiff_t(i) * b.dstStep;
                    d[0] = out[0][i], d[1] = out[1][i], d[2] = out[2][i];
                }
            }
        }
        return;
    }
    LM_vector2f pos[kLM_RowChunk];
    LM_sum D[kLM_RowChunk], S[kLM_RowChunk];
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; x += kLM_RowChunk) {
            const int32_t n = std::min(kLM_RowChunk, width - x);
            // The offset indexes the per-pixel caches across the full width W of the target, so
            // tiles share one cache layout.
            const size_t offset = size_t(top + y) * size_t(W) + size_t(left + x);
            if (caches && caches->positionsHot && caches->positionCache.size() >= offset + size_t(n))
                std::copy_n(caches->positionCache.data() + offset, n, pos);
            else {
                LM_PixelPositions(p, W, H, left + x, top + y, n, pos);
                if (caches && caches->positionCache.size() >= offset + size_t(n))
                    std::copy_n(pos, n, caches->positionCache.data() + offset);
            }
            // The sums come from the caches where they are hot, and are refreshed light by light
            // where they are not.
            LM_SumLights(p, caches, offset, pos, nullptr, n, D, S);
            LM_Shade(p, D, S, b.src + size_t(y) * b.srcRowStride + size_t(x) * b.srcStep, b.srcStep,
                     b.dst + size_t(y) * b.dstRowStride + size_t(x) * b.dstStep, b.dstStep, n);
        }
    }
}

void LM_ShadeTileWithBumps(const LM_params &p, LM_globals *caches, int32_t W, int32_t H, int32_t left, int32_t top,
                           int32_t width, int32_t height, const LM_bump_map &map, const LM_TileBuffers &b)
{
    // A chunk of pixels is a quarter of a row chunk, so that up to four samples a pixel always
    // fit.
    constexpr int32_t kChunk = kLM_RowChunk / 4;  // pixels a chunk: up to four samples each
    LM_vector2f pixelPos[kChunk];
    int32_t owner[kLM_RowChunk];
    if (!caches) {
        // The final render: no caches, samples through the fast row sums.
        // A pixel's quadrants are the cells of the height grid around it
        // (each cell shared by four pixels): one row of cell gradients
        // above the pixel row and one below. A pixel whose four gradients
        // are all 0 is one sample of weight 16, any other four samples of
        // weight 4; merging fewer equal samples would change no byte
        // (the weighted sum is linear in a sample's weight), only work.
        static thread_local LM_RowSums sums;
        float xs[kLM_RowChunk];
        int32_t gx[kLM_RowChunk], gy[kLM_RowChunk];
        int32_t upX[kChunk + 1], upY[kChunk + 1], downX[kChunk + 1], downY[kChunk + 1];
        int32_t first[kChunk + 1];
        uint8_t out[3][kLM_RowChunk];
        auto cells = [&](int32_t row, int32_t col, int32_t count, int32_t *cx, int32_t *cy) {
            // This computes the gradients of `count` cells between height rows `row` and `row` +
            // 1, using the same diagonal formula as LM_GeneratePreviewBumpSample.
            const int32_t *t = map.heights.data() + size_t(row) * map.rowStride + col;
            const int32_t *u = t + map.rowStride;
            for (int32_t j = 0; j < count; ++j) {
                const int32_t a = t[j + 1] - u[j], c = u[j + 1] - t[j];  // TR - BL, BR - TL
                cx[j] = (a + c) >> 1;
                cy[j] = (a - c) >> 1;
            }
        };
        for (int32_t y = 0; y < height; ++y) {
            for (int32_t x = 0; x < width; x += kChunk) {
                const int32_t n = std::min(kChunk, width - x);
                LM_PixelPositions(p, W, H, left + x, top + y, n, pixelPos);
                // Pixel i of the row uses cells i and i + 1 in rows y + 1 and y + 2, which are the
                // quadrants of the 3 x 3 heights centred at (y + 2, x + i + 2), past the border of
                // two heights.
                cells(y + 1, x + 1, n + 1, upX, upY);
                cells(y + 2, x + 1, n + 1, downX, downY);
                int32_t count = 0;
                for (int32_t i = 0; i < n; ++i) {
                    // All four written, the count advanced by 1 or 4.
                    first[i] = count;
                    const int32_t qx[4] = {upX[i], upX[i + 1], downX[i + 1], downX[i]};
                    const int32_t qy[4] = {upY[i], upY[i + 1], downY[i + 1], downY[i]};
                    for (int j = 0; j < 4; ++j) {
                        xs[count + j] = pixelPos[i].x;
                        gx[count + j] = qx[j], gy[count + j] = qy[j];
                        owner[count + j] = i;
                    }
                    // A flat pixel advances by 1, so its first slot, with gradient 0, is kept and
                    // the next pixel overwrites the other three. Writing all four slots every time
                    // avoids a branch.
                    count += (qx[0] | qy[0] | qx[1] | qy[1] | qx[2] | qy[2] | qx[3] | qy[3]) ? 4 : 1;
                }
                first[n] = count;
                const uint8_t *src = b.src + size_t(y) * b.srcRowStride + size_t(x) * b.srcStep;
                uint8_t *dst = b.dst + size_t(y) * b.dstRowStride + size_t(x) * b.dstStep;
                LM_SumLightsBumpRow(p, xs, pixelPos[0].y, gx, gy, count, sums, true);
                LM_MixRow(p, sums, src, b.srcStep, owner, count, out, true);
                for (int32_t i = 0; i < n; ++i) {
                    uint8_t *d = dst + ptrdiff_t(i) * b.dstStep;
                    const int32_t k = first[i];
                    // This matches LM_WeighSamples byte for byte: (16 v) >> 4 = v, and (4a + 4b +
                    // 4c + 4d) >> 4 = (a + b + c + d) >> 2.
                    if (first[i + 1] - k == 1) {
                        d[0] = out[0][k], d[1] = out[1][k], d[2] = out[2][k];  // (16 v) >> 4
                    } else {
                        for (int c = 0; c < 3; ++c)  // (4 (a + b + c + d)) >> 4
                            d[c] = uint8_t((out[c][k] + out[c][k + 1] + out[c][k + 2] + out[c][k + 3]) >> 2);
                    }
                }
            }
        }
        return;
    }
    LM_vector2f pos[kLM_RowChunk];
    LM_vector3f normals[kLM_RowChunk];
    int32_t weight[kLM_RowChunk];
    LM_sum D[kLM_RowChunk], S[kLM_RowChunk];
    // The samples of each run of pixels are kept with the caches: a light
    // that moves re-shades them without the height field.
    const int32_t runsPerRow = (width + kChunk - 1) / kChunk;
    const size_t runs = size_t(height) * size_t(runsPerRow);
    // Samples are kept only if the normal cache has four slots for every pixel up to the tile's
    // last row. They are reused only while the positions are hot and the count array fits this
    // tile's runs. Otherwise the counts are reset.
    const bool keep = caches->normalCache.size() >= (size_t(top + height) * size_t(W)) * 4;
    const bool reuse = keep && caches->positionsHot && caches->runSampleCounts.size() == runs;
    if (keep && !reuse) caches->runSampleCounts.assign(runs, 0);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; x += kChunk) {
            const int32_t n = std::min(kChunk, width - x);
            // The offset is times 4 because each pixel owns four sample slots. A run's samples
            // start at its first pixel's slot and take at most 4n of them.
            const size_t offset = (size_t(top + y) * size_t(W) + size_t(left + x)) * 4;
            const size_t run = size_t(y) * size_t(runsPerRow) + size_t(x / kChunk);
            if (reuse) {
                const int32_t count = caches->runSampleCounts[run];
                LM_PixelPositions(p, W, H, left + x, top + y, n, pixelPos);
                const int32_t *owners = caches->ownerCache.data() + offset;
                // Pixel positions are recomputed, and the cached owners spread them over the
                // samples.
                for (int32_t s = 0; s < count; ++s) pos[s] = pixelPos[owners[s]];
                LM_SumLights(p, caches, offset, pos, caches->normalCache.data() + offset, count, D, S);
                LM_ShadeBumps(p, D, S, owners, caches->weightCache.data() + offset, count,
                              b.src + size_t(y) * b.srcRowStride + size_t(x) * b.srcStep, b.srcStep,
                              b.dst + size_t(y) * b.dstRowStride + size_t(x) * b.dstStep, b.dstStep, n);
                continue;
            }
            LM_PixelPositions(p, W, H, left + x, top + y, n, pixelPos);
            int32_t count = 0;
            for (int32_t i = 0; i < n; ++i) {
                int32_t h[9];
                // The heights are centred at (y + 2, x + i + 2), past the border of two heights.
                LM_GetPixelHeights(map, y + 2, x + i + 2, h);
                LM_BumpSample samples[4];
                const int k = LM_GeneratePreviewBumpSample(h, samples);
                for (int j = 0; j < k; ++j) {
                    pos[count] = pixelPos[i];
                    normals[count] = LM_BumpNormal(samples[j].gx, samples[j].gy);
                    weight[count] = samples[j].weight;
                    owner[count] = i;
                    ++count;
                }
            }
            // This run's samples are stored so that a later call can shade them without the height
            // field.
            if (keep) {
                std::copy_n(normals, count, caches->normalCache.data() + offset);
                std::copy_n(weight, count, caches->weightCache.data() + offset);
                std::copy_n(owner, count, caches->ownerCache.data() + offset);
                caches->runSampleCounts[run] = count;
            }
            LM_SumLights(p, caches, offset, pos, normals, count, D, S);
            LM_ShadeBumps(p, D, S, owner, weight, count, b.src + size_t(y) * b.srcRowStride + size_t(x) * b.srcStep,
                          b.srcStep, b.dst + size_t(y) * b.dstRowStride + size_t(x) * b.dstStep, b.dstStep, n);
        }
    }
}
