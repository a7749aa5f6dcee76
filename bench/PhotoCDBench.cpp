// The image library's PhotoCD decoding: a pack's Base (768 x 512) and its
// 16Base (3072 x 2048) decoded and read whole as RGB through the view, as
// the PhotoCD module reads them; each iteration opens the pack anew.
// Packs come from photocd_bench.sh: LG_PCD_BENCH_BASE (ImageMagick's pack)
// and LG_PCD_BENCH_BIG (the same extended with 4Base and 16Base).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "ImageLib.h"

namespace {

void DecodeToRGB(benchmark::State &state, const char *variable, int index)
{
    const char *path = std::getenv(variable);
    if (!path) {
        state.SkipWithError("set LG_PCD_BENCH_BASE and LG_PCD_BENCH_BIG (photocd_bench.sh does)");
        return;
    }
    std::vector<unsigned char> rgb;
    int64_t pixels = 0;
    for (auto _ : state) {
        std::unique_ptr<ilFileImg> file(ilOpenImgFile(path, "r"));
        if (!file || file->setCurrentImg(index) != ilStatusOK) {
            state.SkipWithError("the pack does not open at that image");
            return;
        }
        ilImage *view = getColorImg(file.get(), ilRGB, 0);
        const int W = view->getXsize(), H = view->getYsize();
        rgb.resize(size_t(W) * size_t(H) * 3);
        view->readRect(0, 0, 0, W, H, 1, rgb.data(), 0, 0, W, ilConfig(ilUChar, ilInterleaved, 3, nullptr, 0, 0));
        benchmark::DoNotOptimize(rgb.data());
        pixels += int64_t(W) * H;
    }
    state.SetItemsProcessed(pixels);
}

void BM_BaseToRGB(benchmark::State &state) { DecodeToRGB(state, "LG_PCD_BENCH_BASE", 3); }
void BM_16BaseToRGB(benchmark::State &state) { DecodeToRGB(state, "LG_PCD_BENCH_BIG", 5); }

BENCHMARK(BM_BaseToRGB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_16BaseToRGB)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
