// LZW encode and decode throughput of the GIF codec (plugins/lzw) on a
// 4096 x 4096 picture of 216 colours: smooth bands with grain, much like a
// quantised photograph. The encoder's codes go through GIF's sub-block
// packing into memory; the decoder reads them back through the same
// unpacking the file format module does. bytes_per_second counts pixels.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "CodePacker.h"
#include "LZWCodec.h"

namespace {

constexpr int kSide = 4096;

const std::vector<uint8_t> &Picture()
{
    static const std::vector<uint8_t> px = [] {
        std::vector<uint8_t> v(size_t(kSide) * kSide);
        std::mt19937 rng(7);
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x) {
                const double r = 2.5 + 2.5 * std::sin(x * 0.004 + std::cos(y * 0.003) * 3);
                const double g = 2.5 + 2.5 * std::cos(y * 0.005 + x * 0.001);
                const double b = 2.5 + 2.5 * std::sin((x + y) * 0.002);
                const int grain = int(rng() % 3) - 1;
                auto level = [&](double c) { return std::min(5, std::max(0, int(std::lround(c)) + (grain & 1))); };
                v[size_t(y) * kSide + x] = uint8_t(level(r) * 36 + level(g) * 6 + level(b));
            }
        return v;
    }();
    return px;
}

void Collect(void *refCon, const uint8_t *bytes, int32_t count)
{
    auto &v = *static_cast<std::vector<uint8_t> *>(refCon);
    v.insert(v.end(), bytes, bytes + count);
}

std::vector<uint8_t> Encode(const std::vector<uint8_t> &px, std::vector<uint8_t> &out)
{
    out.clear();
    lzw::LZWData s{};
    lzw::AllocateLZW(s, false);
    lzw::GIFCodePacker p;
    lzw::PackerStart(p, Collect, &out);
    lzw::LZWCompressStart(s, 8, true, 0, lzw::PutCodeword, &p);
    for (int y = 0; y < kSide; ++y) lzw::LZWCompress(s, px.data() + size_t(y) * kSide, kSide);
    lzw::LZWCompressEnd(s);
    lzw::PackerFlush(p);
    lzw::DeallocateLZW(s);
    return out;
}

// The data sub-blocks handed to the decoder one at a time, as the format
// module reads them.
struct Source {
    const uint8_t *data, *end;
};

int32_t NextBytes(void *refCon, uint8_t *buffer, int32_t)
{
    Source &s = *static_cast<Source *>(refCon);
    if (s.data >= s.end || *s.data == 0) return 0;
    const int32_t n = *s.data;
    std::memcpy(buffer, s.data + 1, size_t(n));
    s.data += 1 + n;
    return n;
}

void BM_LzwEncode(benchmark::State &state)
{
    const auto &px = Picture();
    std::vector<uint8_t> out;
    out.reserve(px.size());
    for (auto _ : state) benchmark::DoNotOptimize(Encode(px, out).data());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(px.size()));
    state.counters["ratio"] = double(out.size()) / double(px.size());
}
BENCHMARK(BM_LzwEncode)->Unit(benchmark::kMillisecond);

void BM_LzwDecode(benchmark::State &state)
{
    const auto &px = Picture();
    std::vector<uint8_t> stream;
    Encode(px, stream);
    stream.push_back(0);
    std::vector<uint8_t> out(px.size());
    for (auto _ : state) {
        Source src{stream.data(), stream.data() + stream.size()};
        lzw::LZWData s{};
        lzw::AllocateLZW(s, true);
        lzw::LZWExpandStart(s, 8, 0, NextBytes, &src);
        for (int y = 0; y < kSide; ++y) lzw::LZWExpand(s, out.data() + size_t(y) * kSide, kSide);
        lzw::DeallocateLZW(s);
        benchmark::DoNotOptimize(out.data());
    }
    if (out != px) state.SkipWithError("the decoder gave other pixels");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(px.size()));
}
BENCHMARK(BM_LzwDecode)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
