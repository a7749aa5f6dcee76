// The stream layer's cost: encoding and decoding a 4096 x 3072 photo-like
// picture through TJPEGWriteStream / TJPEGReadStream on a memory stream,
// against the codec on a bare memory Stm; and ASCII85 encoding alone.
//
// The picture is the PPM named by LG_JPEG_BENCH_PPM (jpeg_bench.sh makes
// one), else a synthetic one of the same size.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "jpeg/Ascii85.h"
#include "jpeg/JPEGCodec.h"
#include "jpeg/JPEGStreams.h"

namespace {

// Pixels are interleaved RGB, row by row, three bytes each, with no row padding.
struct Picture {
    int width = 4096, height = 3072;
    std::vector<uint8_t> rgb;
};

const Picture &ThePicture()
{
    // Built on the first call only; the benchmarks below share it through the function-local
    // static.
    static Picture p = [] {
        Picture pic;
        if (const char *path = std::getenv("LG_JPEG_BENCH_PPM")) {
            std::ifstream f(path, std::ios::binary);
            std::string magic;
            int maxval = 0;
            f >> magic >> pic.width >> pic.height >> maxval;
            // Consumes the single whitespace byte that ends the PPM header before the raw samples.
            f.get();
            pic.rgb.resize(size_t(pic.width) * pic.height * 3);
            f.read(reinterpret_cast<char *>(pic.rgb.data()), std::streamsize(pic.rgb.size()));
            // Accepted only for a P6 header with maxval 255 and a complete read; anything else
            // resets to the default 4096 x 3072 before synthesising, so a header's own size is
            // dropped too.
            if (magic == "P6" && maxval == 255 && f) return pic;
            std::fprintf(stderr, "cannot read %s: using a synthetic picture\n", path);
            pic = Picture();
        }
        pic.rgb.resize(size_t(pic.width) * pic.height * 3);
        for (int y = 0; y < pic.height; ++y)
            for (int x = 0; x < pic.width; ++x) {
                uint8_t *q = &pic.rgb[(size_t(y) * pic.width + x) * 3];
                // v stays within 38 to 218, so each channel fits a byte: green is v / 2 (19 to
                // 109) plus 0 to 63, at most 172.
                double v = 128 + 60 * std::sin(x * 0.013) * std::cos(y * 0.011) + 30 * std::sin((x + y) * 0.07);
                q[0] = uint8_t(v);
                q[1] = uint8_t((x ^ y) & 0x3F) + uint8_t(v / 2);
                q[2] = uint8_t(255 - v);
            }
        return pic;
    }();
    return p;
}

// A growing memory target for the bare codec.
struct BareTarget {
    // count holds the free bytes left in the 8192-byte buffer, next the write position.
    Stm stm{};
    std::vector<uint8_t> out;
    uint8_t buffer[8192];
    BareTarget()
    {
        stm.owner = this;
        stm.base = stm.next = buffer;
        stm.size = stm.count = sizeof buffer;
        // Called when the buffer is full: it appends the filled part to out and empties the
        // buffer, then stores byte as the first new one unless byte is -1, which asks for the
        // flush alone.
        stm.flushProc = [](int16_t byte, Stm *s) -> int16_t {
            auto *t = static_cast<BareTarget *>(s->owner);
            t->out.insert(t->out.end(), s->base, s->next);
            s->next = s->base;
            s->count = s->size;
            if (byte == -1) return -1;
            --s->count;
            *s->next++ = uint8_t(byte);
            return byte;
        };
    }
    // Must follow the close, or the bytes still in the buffer would be missing from out.
    void finish()
    {
        out.insert(out.end(), stm.base, stm.next);
        stm.next = stm.base;
    }
};

struct BareSource {
    Stm stm{};
    const std::vector<uint8_t> *data;
    size_t at = 0;
    explicit BareSource(const std::vector<uint8_t> &d) : data(&d)
    {
        stm.owner = this;
        // Each fill points base straight into the data, with no copy, returns the window's first
        // byte and leaves count at the rest; 10000 bytes give windows of 8192 then 1808, and then
        // -1.
        stm.fillProc = [](Stm *s) -> int16_t {
            auto *src = static_cast<BareSource *>(s->owner);
            s->count = 0;
            if (src->at >= src->data->size()) return -1;
            size_t n = std::min<size_t>(8192, src->data->size() - src->at);
            s->base = const_cast<uint8_t *>(src->data->data() + src->at);
            s->next = s->base + 1;
            s->count = int16_t(n - 1);
            src->at += n;
            return s->base[0];
        };
    }
};

JPEGEncParams Params(const Picture &p)
{
    JPEGEncParams e;
    JPEGSetQuality(e, 2);
    e.columns = p.width;
    e.rows = p.height;
    e.colours = 3;
    e.units = 1;
    return e;
}

// Writes the picture as height items of one row each; its result feeds the decode and ASCII85
// benchmarks, each keeping its own static copy.
std::vector<uint8_t> EncodedBare()
{
    const Picture &p = ThePicture();
    BareTarget t;
    JPEGEncParams e = Params(p);
    Stm *s = JPEGOpen(&t.stm, &e);
    StmFWrite(p.rgb.data(), size_t(p.width) * 3, size_t(p.height), s);
    JPEGClose(s);
    t.finish();
    return t.out;
}

void BM_EncodeBareStm(benchmark::State &state)
{
    const Picture &p = ThePicture();
    const size_t rowBytes = size_t(p.width) * 3;
    for (auto _ : state) {
        BareTarget t;
        // Reserved so that growing out does not weigh on the timed encode.
        t.out.reserve(4 << 20);
        JPEGEncParams e = Params(p);
        Stm *s = JPEGOpen(&t.stm, &e);
        // One row per write, the same granularity as the stream layer's PutJPEGRaster below, so
        // the two encodes compare like with like.
        for (int y = 0; y < p.height; ++y) StmFWrite(p.rgb.data() + y * rowBytes, rowBytes, 1, s);
        JPEGClose(s);
        t.finish();
        benchmark::DoNotOptimize(t.out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(p.rgb.size()));
}

void BM_EncodeStreamLayer(benchmark::State &state)
{
    const Picture &p = ThePicture();
    const size_t rowBytes = size_t(p.width) * 3;
    JPEGWriteOptions o;
    o.quality = 2;
    o.columns = int16_t(p.width);
    o.rows = int16_t(p.height);
    o.colours = 3;
    for (auto _ : state) {
        TMemoryStream target;
        TJPEGWriteStream w(&target, false);
        w.StartJPEG(o, false);
        for (int y = 0; y < p.height; ++y)
            w.PutJPEGRaster(reinterpret_cast<const char *>(p.rgb.data() + y * rowBytes), long(rowBytes));
        w.StopJPEG();
        benchmark::DoNotOptimize(target.Bytes().data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(p.rgb.size()));
}

void BM_DecodeBareStm(benchmark::State &state)
{
    static const std::vector<uint8_t> file = EncodedBare();
    const Picture &p = ThePicture();
    std::vector<uint8_t> row(size_t(p.width) * 3);
    for (auto _ : state) {
        BareSource src(file);
        int32_t w, h;
        int16_t kind;
        Stm *s = JPEGDOpen(&src.stm, &w, &h, &kind);
        for (int y = 0; y < h; ++y) StmFRead(row.data(), row.size(), 1, s);
        JPEGDClose(s);
        benchmark::DoNotOptimize(row.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(p.rgb.size()));
}

void BM_DecodeStreamLayer(benchmark::State &state)
{
    static const std::vector<uint8_t> file = EncodedBare();
    const Picture &p = ThePicture();
    std::vector<char> row(size_t(p.width) * 3);
    for (auto _ : state) {
        TMemoryStream source(file.data(), file.size());
        TJPEGReadStream r(&source, false);
        JPEGReadInfo info;
        r.StartJPEG(info, false);
        // The row count comes from the decoded header, not from the picture.
        for (int y = 0; y < info.rows; ++y) r.GetJPEGRaster(row.data());
        r.StopJPEG();
        benchmark::DoNotOptimize(row.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(p.rgb.size()));
}

void BM_Ascii85Encode(benchmark::State &state)
{
    static const std::vector<uint8_t> file = EncodedBare();
    for (auto _ : state) {
        BareTarget t;
        // ASCII85 turns each 4 bytes into at most 5 characters, plus room for line breaks and the
        // trailer.
        t.out.reserve(file.size() * 5 / 4 + 4096);
        Stm *s = A85EOpen(&t.stm);
        StmFWrite(file.data(), 1, file.size(), s);
        A85EClose(s);
        t.finish();
        benchmark::DoNotOptimize(t.out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
}

}  // namespace

// The encode and decode benchmarks run for at least 2 seconds each, so a few iterations of these
// large frames still give a stable mean.
BENCHMARK(BM_EncodeBareStm)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_EncodeStreamLayer)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_DecodeBareStm)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_DecodeStreamLayer)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Ascii85Encode)->Unit(benchmark::kMillisecond)->MinTime(1.0);

BENCHMARK_MAIN();
