// pathexport's WritePath over 1 000 000 knots of path data into a memory
// file, against formatting the same coordinates with snprintf("%.4f") in
// the same run. The program ends by printing the ratio of the two.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "PathText.h"

namespace {

// 1 000 000 knots in subpaths of 100 gives 10 000 subpaths, each led by a length record: 1 010 000
// records in all.
constexpr int kKnots = 1000000;
constexpr int kPerSubpath = 100;
// 720 << 16 is 720.0 in 16.16 fixed point; BM_Snprintf divides by 65536.0 to get 720 back.
constexpr Fixed kWidth = 720 << 16, kHeight = 360 << 16;

// Writes the low 16 bits of v big-endian, high byte first.
void Put16(std::vector<uint8_t> &out, int v)
{
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}
void Put32(std::vector<uint8_t> &out, int32_t v)
{
    // Writes v big-endian; the cast to uint32_t keeps the shifts of negative values well defined.
    for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(uint32_t(v) >> s));
}

// Open subpaths of 100 knots, anchors over the image, controls off them
// (a third of them on their anchors), linked and unlinked.
const std::vector<uint8_t> &Records()
{
    // Built on first use and shared by both benchmarks, so they format the same data and the
    // generation is never timed. Every record built here is 26 bytes: a length record is 2 + 2 +
    // 22 zero bytes, a knot record is 2 + 3 x 8.
    static const std::vector<uint8_t> records = [] {
        std::vector<uint8_t> r;
        r.reserve(size_t(kKnots + kKnots / kPerSubpath) * pathx::kRecordBytes);
        // A fixed seed gives the same path on every run.
        std::mt19937 rng(51);
        for (int k = 0; k < kKnots; ++k) {
            if (k % kPerSubpath == 0) {
                Put16(r, pathx::kOpenLength);
                Put16(r, kPerSubpath);
                r.insert(r.end(), 22, 0);
            }
            // Coordinates are 24-bit fractions of the image side: v is vertical and h horizontal,
            // as BM_Snprintf maps them.
            const int32_t v = int32_t(rng() % (1u << 24)), h = int32_t(rng() % (1u << 24));
            Put16(r, rng() % 2 ? pathx::kOpenLinked : pathx::kOpenUnlinked);
            // Point 1 is the anchor; points 0 and 2 are its controls, each on the anchor with
            // chance 1/3, else offset by -32768 to 32767 in each coordinate.
            for (int p = 0; p < 3; ++p) {
                const bool on = p == 1 || rng() % 3 == 0;
                Put32(r, on ? v : v + int32_t(rng() % 65536) - 32768);
                Put32(r, on ? h : h + int32_t(rng() % 65536) - 32768);
            }
        }
        return r;
    }();
    return records;
}

// Output sink for TextOut: refCon is the std::string that receives every chunk.
OSErr ToMemory(const char *data, int32_t length, void *refCon)
{
    static_cast<std::string *>(refCon)->append(data, size_t(length));
    return noErr;
}

// Mean nanoseconds per timed iteration, read by main; they stay 0 when a benchmark does not run.
double gWritePathNs = 0, gSnprintfNs = 0;

void BM_WritePath(benchmark::State &state)
{
    const std::vector<uint8_t> &records = Records();
    std::string file;
    // Capacity reserved up front and kept by clear(), so the string does not grow inside the timed
    // loop.
    file.reserve(64 << 20);
    double total = 0;
    int64_t runs = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        file.clear();
        pathx::TextOut out(ToMemory, &file);
        if (pathx::WritePath(records.data(), records.size(), kWidth, kHeight, out) != pathx::PathResult::ok)
            state.SkipWithError("the path was refused");
        // Flush is timed too, so the text still buffered in out counts.
        out.Flush();
        benchmark::DoNotOptimize(file.data());
        total += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
        ++runs;
    }
    gWritePathNs = total / double(runs);
    state.SetItemsProcessed(state.iterations() * kKnots);
    state.counters["bytes_out"] = double(file.size());
}
BENCHMARK(BM_WritePath)->Unit(benchmark::kMillisecond);

// The same file with the coordinates mapped in double and formatted by
// snprintf("%.4f") (which rounds and keeps trailing zeros: the text differs
// in those places, the work is the same).
void BM_Snprintf(benchmark::State &state)
{
    const std::vector<uint8_t> &records = Records();
    const size_t count = records.size() / pathx::kRecordBytes;
    std::string file;
    file.reserve(96 << 20);
    const double width = kWidth / 65536.0, height = kHeight / 65536.0;
    // word reads a signed big-endian 16-bit value at byte offset at of record i; along reads a
    // 32-bit one.
    auto word = [&](size_t i, int at) { return int16_t(records[i * 26 + at] << 8 | records[i * 26 + at + 1]); };
    auto along = [&](size_t i, int at) {
        const uint8_t *b = &records[i * 26 + at];
        return int32_t(uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3]);
    };
    double total = 0;
    int64_t runs = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        file.clear();
        char line[160];
        double px = 0, py = 0, ax = 0, ay = 0;
        bool firstKnot = false;
        for (size_t i = 0; i < count; ++i) {
            // A length record opens a new subpath: the previous one is closed with "N", and the
            // next knot becomes a moveto.
            if (word(i, 0) == pathx::kOpenLength) {
                if (i) file.append("N\n");
                firstKnot = true;
                continue;
            }
            double xy[6];
            for (int p = 0; p < 3; ++p) {
                // x = h / 2^24 * width and y = (1 - v / 2^24) * height, which flips the vertical
                // axis: v = 2^23 gives y = 180, h = 2^22 gives x = 180.
                xy[2 * p] = along(i, 2 + 8 * p + 4) / 16777216.0 * width;
                xy[2 * p + 1] = (1.0 - along(i, 2 + 8 * p) / 16777216.0) * height;
            }
            int n;
            if (firstKnot) {
                firstKnot = false;
                n = std::snprintf(line, sizeof line, "%.4f %.4f m\n", xy[2], xy[3]);
            } else {
                // A segment runs from the previous anchor (ax, ay) through its leaving control
                // (px, py) and this knot's entering control xy[0..1]. A control lying on its
                // anchor is left out: both controls give C, only the first Y, only the second V,
                // neither L.
                const bool first = !(px == ax && py == ay), second = !(xy[0] == xy[2] && xy[1] == xy[3]);
                n = 0;
                if (first) n += std::snprintf(line + n, sizeof line - size_t(n), "%.4f %.4f ", px, py);
                if (second) n += std::snprintf(line + n, sizeof line - size_t(n), "%.4f %.4f ", xy[0], xy[1]);
                n += std::snprintf(line + n, sizeof line - size_t(n), "%.4f %.4f %c\n", xy[2], xy[3],
                                   first ? (second ? 'C' : 'Y') : (second ? 'V' : 'L'));
            }
            file.append(line, size_t(n));
            // This anchor and its leaving control become the start of the next segment.
            ax = xy[2], ay = xy[3], px = xy[4], py = xy[5];
        }
        file.append("N\n");
        benchmark::DoNotOptimize(file.data());
        total += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
        ++runs;
    }
    gSnprintfNs = total / double(runs);
    state.SetItemsProcessed(state.iterations() * kKnots);
    state.counters["bytes_out"] = double(file.size());
}
BENCHMARK(BM_Snprintf)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The printed ratio is the snprintf time over the WritePath time, so 2.00 means WritePath took
    // half as long.
    if (gWritePathNs > 0 && gSnprintfNs > 0)
        std::printf("WritePath is %.2f times as fast as snprintf(\"%%.4f\") (goal: at least 2)\n",
                    gSnprintfNs / gWritePathNs);
    return 0;
}
