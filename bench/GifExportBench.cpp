// GIF89a export of a 2048 x 2048 RGB picture with an adaptive 256-colour
// palette and error diffusion, in process: the colour count, histogram,
// median cut, inverse table, diffusion and the LZW-compressed file, through
// the module's entry and a small export host. The picture is the PPM named
// by $GIFX_BENCH_PPM (bench/gifexport_bench.sh passes the one it gives
// ImageMagick), else a synthetic photograph-like one.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>

#include "FakeExportHost.h"
#include "GifExport.h"
#include "ridedu/files/Files.h"

namespace {

gifxtest::FakeDocument Picture()
{
    if (const char *path = std::getenv("GIFX_BENCH_PPM")) {
        std::ifstream in(path, std::ios::binary);
        std::string magic;
        int w = 0, h = 0, maxval = 0;
        in >> magic >> w >> h >> maxval;
        in.get();
        if (magic == "P6" && w > 0 && h > 0 && maxval == 255) {
            gifxtest::FakeDocument d = gifxtest::FakeDocument::RGB(w, h);
            std::vector<uint8_t> px(size_t(w) * h * 3);
            in.read(reinterpret_cast<char *>(px.data()), std::streamsize(px.size()));
            for (size_t i = 0; i < size_t(w) * h; ++i)
                for (int c = 0; c < 3; ++c) d.planes[size_t(c)][i] = px[3 * i + size_t(c)];
            return d;
        }
    }
    constexpr int kSide = 2048;
    gifxtest::FakeDocument d = gifxtest::FakeDocument::RGB(kSide, kSide);
    std::mt19937 rng(7);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            const double r = 128 + 100 * std::sin(x * 0.004 + std::cos(y * 0.003) * 3);
            const double g = 128 + 100 * std::cos(y * 0.005 + x * 0.001);
            const double b = 128 + 100 * std::sin((x + y) * 0.002);
            const int n = int(rng() % 9) - 4;
            auto c = [n](double v) { return uint8_t(std::min(255, std::max(0, int(v) + n))); };
            d.Set(x, y, c(r), c(g), c(b));
        }
    return d;
}

std::string gOutput;

OSErr Adaptive256(const ExportRecord &, gifx::GifExportChoices &c, void *)
{
    c.paletteKind = gifx::PaletteKind::adaptive;
    c.colorCount = 256;
    c.interlace = false;
    c.haveOutputFile = true;
    ridedu::files::SpecFromPath(gOutput, c.outputFile);
    return noErr;
}

void BM_GifExportAdaptive256(benchmark::State &state)
{
    static const gifxtest::FakeDocument doc = Picture();
    gOutput = "/tmp/gifexport-bench-" + std::to_string(getpid()) + ".gif";
    gifx::SetChoicesProc(Adaptive256, nullptr);
    for (auto _ : state) {
        gifxtest::FakeExportHost host(doc, 256 << 20);
        if (host.Run() != 0) state.SkipWithError("export failed");
    }
    gifx::SetChoicesProc(nullptr, nullptr);
    std::remove(gOutput.c_str());
    state.SetItemsProcessed(int64_t(state.iterations()) * doc.width * doc.height);
}
BENCHMARK(BM_GifExportAdaptive256)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
