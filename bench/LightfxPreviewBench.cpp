// The lighting dialog's preview: 8 lights over a 200 x 200 preview (the
// slot's largest), without and with a texture. "cold" re-shades every
// light (all caches cold); "moved" re-shades after one light moved (its
// caches cold, the other seven hot), as dragging a light does.
#include <benchmark/benchmark.h>

#include <memory>

#include "LM_Edit.h"
#include "LM_Preview.h"

namespace {

struct Preview {
    std::unique_ptr<LM_globals> g = std::make_unique<LM_globals>();
    LM_PreviewBuffers b;
    std::unique_ptr<LM_params> params = std::make_unique<LM_params>();
    LM_bump_map bump;
    bool texture;

    explicit Preview(bool withTexture) : texture(withTexture)
    {
        LM_CalculatePreviewScaling(*g, 200, 200, Rect{10, 10, 310, 310}, Rect{60, 60, 260, 260});
        g->Default();
        if (texture) g->SetBumpChannel(2);
        b.Allocate(*g, 300, 300, false);
        for (size_t i = 0; i < b.unshaded.size(); ++i) b.unshaded[i] = uint8_t((i * 7 + i / 600 * 3) % 256);
        for (size_t i = 0; i < b.texture.size(); ++i) b.texture[i] = uint8_t((i * 37 + (i / 206) * 11) % 256);
        // Eight lights: spots, omni and directional lights around the work area.
        for (int i = 1; i < 8; ++i) {
            g->CreateNewLight(int16_t(60 + 25 * i), int16_t(260 - 22 * i));
            g->lights[i].type = i % 3;
        }
        LM_ShadePreviewPixels(*g, b, texture, *params, bump);
    }
    void Shade() { LM_ShadePreviewPixels(*g, b, texture, *params, bump); }
};

void BM_PreviewCold(benchmark::State &state)
{
    Preview p(state.range(0) != 0);
    for (auto _ : state) {
        p.g->InvalidateCaches();
        p.Shade();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 200 * 200);
}

void BM_PreviewOneMoved(benchmark::State &state)
{
    Preview p(state.range(0) != 0);
    int16_t x = 0;
    for (auto _ : state) {
        LM_light_UI &l = p.g->lights[3];
        LM_SetNewPosition(l, Point{int16_t(150), int16_t(120 + (x++ & 15))});
        l.InvalidateCaches();
        p.Shade();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 200 * 200);
}

}  // namespace

BENCHMARK(BM_PreviewCold)->ArgName("texture")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PreviewOneMoved)->ArgName("texture")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
