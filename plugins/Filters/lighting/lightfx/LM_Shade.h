// Shading: the lights' diffuse and specular sums per pixel (flat, or with
// normals from a height field), the final mix with the pixel colour, and
// the height field taken from a texture channel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "LM_Model.h"

constexpr int32_t kLM_RowChunk = 1024;  // pixels shaded at once (the scratch rows)
constexpr int32_t kLM_HeightDivisor = 68;
constexpr int32_t kLM_BumpMargin = 3;   // texture rows and columns fetched around a tile

// The height field of one tile: heights for the tile and 2 pixels around it.
struct LM_bump_map {
    std::vector<int32_t> heights;
    int32_t rowStride = 0;  // heights per row
    int32_t rows = 0;
    int32_t factor = 0;     // bumpHeight of the record
    int32_t weights[5][5] = {};
};
void LM_SetUpHeightFilter(LM_bump_map &map);
// The height of the 3 x 3 window whose top-left sample is at `v`.
int32_t LM_FilterHeight(const uint8_t *v, int32_t rowStride, int32_t columnStep, int32_t factor);
// Heights of a delivered block of `rows` x `cols` samples: (rows - 2) x
// (cols - 2). False when memory runs out.
bool LM_StoreBumpMap(LM_bump_map &map, const uint8_t *block, int32_t rowStride, int32_t columnStep, int32_t rows,
                     int32_t cols, int32_t factor);
// The 3 x 3 heights around height (row, col), h0..h8 row by row.
void LM_GetPixelHeights(const LM_bump_map &map, int32_t row, int32_t col, int32_t h[9]);
// One quadrant's sample: its gradient from the corners.
struct LM_BumpSample {
    int32_t gx, gy;
    int32_t weight;
};
// The 1 to 4 samples of a pixel from its 3 x 3 heights (weights sum to 16);
// returns their count.
int LM_GeneratePreviewBumpSample(const int32_t h[9], LM_BumpSample out[4]);
LM_vector3f LM_BumpNormal(int32_t gx, int32_t gy);

// World positions of `n` pixels of row y (relative to the target), from
// column x0, in a W x H target.
void LM_PixelPositions(const LM_params &p, int32_t W, int32_t H, int32_t x0, int32_t y, int32_t n,
                       LM_vector2f *out);

// The light vector at world position (x, y): toward the light, not normalised.
inline void LM_LightVector(const LM_light &l, float x, float y, float &Lx, float &Ly, float &Lz)
{
    if (l.type == 1) {
        Lx = l.direction[0];
        Ly = l.direction[1];
        Lz = l.direction[2];
    } else {
        Lx = l.position[0] - x;
        Ly = l.position[1] - y;
        Lz = l.position[2];
    }
}
// A spot's falloff for light vector L of length len: 0 outside the cone
// (and for a zero-length vector, which has no direction); the table index
// stays inside the table.
inline float LM_SpotFactor(const LM_light &l, float Lx, float Ly, float Lz, float len)
{
    if (!(len > 0)) return 0;
    const float dot = l.direction[0] * Lx + l.direction[1] * Ly + l.direction[2] * Lz;
    const float cosA = -dot / len;
    if (!(cosA > l.cosLimit)) return 0;
    const float at = (cosA - l.spreadMinCos) * l.spreadScale;
    const int32_t last = (l.spreadCount > 1 ? l.spreadCount : 1) - 1;
    const int32_t i = at >= float(last) ? last : at > 0 ? int32_t(at) : 0;
    return l.spread[i];
}

// One light over n samples: flat (normals null) or with one normal each;
// adds into the sums.
void LM_ShadeLight(const LM_light &l, const LM_vector2f *pos, int32_t n, LM_sum *D, LM_sum *S);
void LM_ShadeLightBumps(const LM_light &l, const LM_vector2f *pos, const LM_vector3f *normals, int32_t n, LM_sum *D,
                        LM_sum *S);

// Every light of the record over n samples into D and S. With `caches`
// (the dialog's settings, caches allocated), the sums and each light's
// rows at `offset` of the caches are used and refreshed as their hot flags
// say; otherwise D and S are cleared and every light is shaded into them.
void LM_SumLights(const LM_params &p, LM_globals *caches, size_t offset, const LM_vector2f *pos,
                  const LM_vector3f *normals, int32_t n, LM_sum *D, LM_sum *S);
// Called by LM_SumLights each time it shades a light over a run of
// samples (not when it takes the light's rows from its hot caches): tests
// and benchmarks count re-shading with it. Null by default.
extern void (*LM_LightShadeHook)(const LM_light &light, int32_t samples);
// Marks the caches hot after a whole preview was shaded.
void LM_MarkCachesHot(LM_globals &g);

// The final mix of one pixel: sums, ambient, source colour, gloss,
// material and exposure (64-bit arithmetic, results 0..255).
void LM_MixPixel(const LM_params &p, const LM_sum &D, const LM_sum &S, const uint8_t src[3], uint8_t out[3]);
// Mixes n pixels: source and destination as interleaved bytes with the
// given steps between pixels.
void LM_Shade(const LM_params &p, const LM_sum *D, const LM_sum *S, const uint8_t *src, int32_t srcStep,
              uint8_t *dst, int32_t dstStep, int32_t n);

// The final render's flat rows: sums channel by channel.
struct LM_RowSums {
    int64_t D[3][kLM_RowChunk];
    int64_t S[3][kLM_RowChunk];
};
// Every light over n flat pixels of one row (x positions xs, height y),
// with AVX2 when `vector` and the processor has it: the same sums either way.
void LM_SumLightsFlatRow(const LM_params &p, const float *xs, float y, int32_t n, LM_RowSums &sums, bool vector);
// Every light over n bumped samples of one row: sample i at x position
// xs[i], height y, its normal LM_BumpNormal(gx[i], gy[i]). The same sums
// as LM_ShadeLightBumps gives, with AVX2 or without.
void LM_SumLightsBumpRow(const LM_params &p, const float *xs, float y, const int32_t *gx, const int32_t *gy,
                         int32_t n, LM_RowSums &sums, bool vector);
// The final mix (LM_MixPixel) of n samples from row sums: sample i's
// colour at src + owner[i] * srcStep (owner null: i), its bytes out[c][i].
// The vector form mixes in doubles, exact while the products stay below
// 2^53 (it checks the record's values and otherwise mixes as the scalar).
void LM_MixRow(const LM_params &p, const LM_RowSums &sums, const uint8_t *src, int32_t srcStep, const int32_t *owner,
               int32_t n, uint8_t out[3][kLM_RowChunk], bool vector);

// Mixes the samples of n pixels (sample s belongs to pixel owner[s], with
// weight[s]; a pixel's weights sum to 16) and writes each pixel's weighted
// mean; n is at most kLM_RowChunk.
void LM_ShadeBumps(const LM_params &p, const LM_sum *D, const LM_sum *S, const int32_t *owner, const int32_t *weight,
                   int32_t count, const uint8_t *src, int32_t srcStep, uint8_t *dst, int32_t dstStep, int32_t n);

// Each pixel's weighted mean of its samples' mixed bytes out[c][s] (sample
// s belongs to pixel owner[s], with weight[s]) written to dst.
void LM_WeighSamples(const uint8_t out[3][kLM_RowChunk], const int32_t *owner, const int32_t *weight, int32_t count,
                     uint8_t *dst, int32_t dstStep, int32_t n);

// A rectangle of pixels of a W x H target: `left`, `top` relative to the
// target; src and dst point at the rectangle's first pixel.
struct LM_TileBuffers {
    const uint8_t *src;
    int32_t srcRowStride, srcStep;
    uint8_t *dst;
    int32_t dstRowStride, dstStep;
};
void LM_ShadeTile(const LM_params &p, LM_globals *caches, int32_t W, int32_t H, int32_t left, int32_t top,
                  int32_t width, int32_t height, const LM_TileBuffers &b);
// The same with normals from the tile's height field (heights 2 pixels
// beyond the tile on every side).
void LM_ShadeTileWithBumps(const LM_params &p, LM_globals *caches, int32_t W, int32_t H, int32_t left, int32_t top,
                           int32_t width, int32_t height, const LM_bump_map &map, const LM_TileBuffers &b);
