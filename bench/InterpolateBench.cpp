// Resampling speed on the work a distortion filter gives it: one 256 x 256
// tile of source positions per call, one plane at a time, read from a
// 512 x 512 source plane. Items are output pixels.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "utils/Interpolate.h"

namespace {

constexpr int32_t kSource = 512;
constexpr int32_t kTile = 256;
constexpr int32_t kTileTop = 128, kTileLeft = 128;  // the tile sits over the middle of the image

std::vector<uint8_t> SourcePlane()
{
    // Smooth gradients with some noise, so neighbouring reads vary as in a photograph.
    std::vector<uint8_t> plane(size_t(kSource) * kSource);
    std::mt19937 rng(42);
    for (int32_t v = 0; v < kSource; ++v)
        for (int32_t h = 0; h < kSource; ++h)
            plane[size_t(v) * kSource + h] =
                uint8_t((v * 3 + h * 5 + int32_t(40 * std::sin(v * 0.05) * std::cos(h * 0.07)) + int32_t(rng() % 16)) & 0xFF);
    return plane;
}

inline Fixed ToFixed(double x) { return Fixed(std::lround(x * 65536.0)); }

// A twirl: each destination pixel is rotated about the image centre by an
// angle that falls from 2 radians at the centre to nothing at the radius.
std::vector<CoordPair> TwirlPairs()
{
    std::vector<CoordPair> pairs;
    pairs.reserve(size_t(kTile) * kTile);
    const double centre = kSource / 2.0, radius = kSource / 2.0, maxAngle = 2.0;
    for (int32_t r = 0; r < kTile; ++r)
        for (int32_t c = 0; c < kTile; ++c) {
            double dy = kTileTop + r - centre, dx = kTileLeft + c - centre;
            double d = std::sqrt(dx * dx + dy * dy);
            double angle = d < radius ? maxAngle * (1.0 - d / radius) * (1.0 - d / radius) : 0.0;
            double s = std::sin(angle), k = std::cos(angle);
            pairs.push_back(CoordPair{ToFixed(centre + dx * s + dy * k), ToFixed(centre + dx * k - dy * s)});
        }
    return pairs;
}

// A horizontal ripple for the one-dimensional routine.
std::vector<Fixed> RipplePositions()
{
    std::vector<Fixed> positions;
    positions.reserve(size_t(kTile) * kTile);
    for (int32_t r = 0; r < kTile; ++r)
        for (int32_t c = 0; c < kTile; ++c)
            positions.push_back(ToFixed(kTileLeft + c + 9.5 * std::sin((kTileTop + r) * 0.11 + c * 0.02)));
    return positions;
}

void BM_Interpolate2D(benchmark::State &state)
{
    const auto method = int16_t(state.range(0));
    const std::vector<uint8_t> src = SourcePlane();
    const std::vector<CoordPair> pairs = TwirlPairs();
    std::vector<uint8_t> dst(size_t(kTile) * kTile);
    for (auto _ : state) {
        Interpolate2D(nullptr, pairs.data(), src.data(), dst.data(), kTile, kTile, kSource, 1, kTile, 1, 0, kSource, 0,
                      kSource, method);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kTile * kTile);
}

void BM_Interpolate1D(benchmark::State &state)
{
    const auto method = int16_t(state.range(0));
    const std::vector<uint8_t> src = SourcePlane();
    const std::vector<Fixed> positions = RipplePositions();
    std::vector<uint8_t> dst(size_t(kTile) * kTile);
    const uint8_t *rows = src.data() + size_t(kTileTop) * kSource;  // output row r reads source row kTileTop + r
    for (auto _ : state) {
        Interpolate1D(nullptr, positions.data(), rows, dst.data(), kTile, kTile, kSource, 1, kTile, 1, 0, kSource,
                      method);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kTile * kTile);
}

// Three interleaved planes (RGB) along the same ripple: InterpolatePlanes1D
// (fused: 1) against Interpolate1D once per plane (0). Items are output
// pixels, all three planes.
void BM_InterpolatePlanes1D(benchmark::State &state)
{
    const bool fused = state.range(0) != 0;
    const std::vector<uint8_t> plane = SourcePlane();
    std::vector<uint8_t> src(plane.size() * 3);
    for (size_t i = 0; i < plane.size(); ++i)
        for (size_t k = 0; k < 3; ++k) src[i * 3 + k] = uint8_t(plane[i] + 70 * k);
    const std::vector<Fixed> positions = RipplePositions();
    std::vector<uint8_t> dst(size_t(kTile) * kTile * 3);
    const uint8_t *rows = src.data() + size_t(kTileTop) * kSource * 3;
    for (auto _ : state) {
        if (fused) {
            InterpolatePlanes1D(nullptr, positions.data(), rows, dst.data(), kTile, kTile, kSource * 3, 3, kTile * 3, 3,
                                3, 0, kSource, kInterpolateBicubic);
        } else {
            for (int k = 0; k < 3; ++k)
                Interpolate1D(nullptr, positions.data(), rows + k, dst.data() + k, kTile, kTile, kSource * 3, 3,
                              kTile * 3, 3, 0, kSource, kInterpolateBicubic);
        }
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kTile * kTile);
}

}  // namespace

BENCHMARK(BM_Interpolate2D)->ArgName("method")->Arg(kInterpolateNearest)->Arg(kInterpolateBilinear)->Arg(kInterpolateBicubic);
BENCHMARK(BM_Interpolate1D)->ArgName("method")->Arg(kInterpolateBicubic);
BENCHMARK(BM_InterpolatePlanes1D)->ArgName("fused")->Arg(0)->Arg(1);

BENCHMARK_MAIN();
