#include "harness/ColorReduce.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "GifColorMap.h"
#include "GifPalette.h"
#include "harness/ImageIOCodecs.h"

namespace lghost {

namespace {

constexpr int32_t kBandRows = 256;

// The document's colour, a band of rows at a time, as interleaved RGB (3
// bytes a pixel) or, with transparency, RGB and a transparency byte that is
// 0 below half and 255 from half up. A transparent pixel's colour is that
// of the first opaque pixel, so that it adds no colour of its own.
class BandReader {
public:
    BandReader(const Document &doc, bool alpha, const uint8_t fill[3])
        : doc_(doc), alpha_(alpha), bytes_(alpha ? 4 : 3), row_(size_t(doc.width) * 3)
    {
        std::memcpy(fill_, fill, 3);
    }
    int32_t pixelBytes() const { return bytes_; }
    int32_t rowBytes() const { return doc_.width * bytes_; }
    // Rows first .. first + count - 1 into `out` (count x rowBytes()).
    void Read(int32_t first, int32_t count, uint8_t *out)
    {
        const size_t w = size_t(doc_.width);
        const uint8_t *a = alpha_ ? doc_.planes[size_t(doc_.colorPlanes())].data() : nullptr;
        for (int32_t y = first; y < first + count; ++y) {
            uint8_t *o = out + size_t(y - first) * size_t(rowBytes());
            if (!alpha_) {
                imageio::RenderRgbRow(doc_, y, o);
                continue;
            }
            imageio::RenderRgbRow(doc_, y, row_.data());
            const uint8_t *t = a + size_t(y) * w;
            for (size_t x = 0; x < w; ++x, o += 4) {
                const bool opaque = t[x] >= 128;
                std::memcpy(o, opaque ? &row_[x * 3] : fill_, 3);
                o[3] = opaque ? 255 : 0;
            }
        }
    }

private:
    const Document &doc_;
    bool alpha_;
    int32_t bytes_;
    std::vector<uint8_t> row_;
    uint8_t fill_[3];
};

// The colour of the first pixel from half opacity up (black when none is).
void FirstOpaqueColour(const Document &doc, uint8_t out[3])
{
    std::memset(out, 0, 3);
    const size_t w = size_t(doc.width);
    const uint8_t *a = doc.planes[size_t(doc.colorPlanes())].data();
    std::vector<uint8_t> row(w * 3);
    for (int32_t y = 0; y < doc.height; ++y) {
        const uint8_t *t = a + size_t(y) * w;
        const uint8_t *hit = std::find_if(t, t + w, [](uint8_t v) { return v >= 128; });
        if (hit == t + w) continue;
        imageio::RenderRgbRow(doc, y, row.data());
        std::memcpy(out, &row[size_t(hit - t) * 3], 3);
        return;
    }
}

}  // namespace

bool ReduceToIndexed(Document &doc, const ReduceOptions &options, ReduceReport &report, std::string &error)
{
    using namespace gifx;
    if (options.colors < 2 || options.colors > 256) {
        error = "the palette takes 2 to 256 colours, not " + std::to_string(options.colors);
        return false;
    }
    if (imageio::ColourKindOf(doc.mode) == imageio::ColourKind::Unsupported) {
        error = std::string("cannot reduce the colours of a ") + ModeName(doc.mode) + " image";
        return false;
    }
    doc.unpack();
    const bool alpha = doc.hasTransparency;
    // One entry stands for transparency.
    const int32_t room = alpha ? options.colors - 1 : options.colors;
    if (room < 1) {
        error = "a transparent image needs a palette of at least 3 colours";
        return false;
    }
    RGBtuple matte{0, 0, 0, 0};
    uint8_t fill[3] = {0, 0, 0};
    if (alpha) FirstOpaqueColour(doc, fill);
    matte = RGBtuple{0, fill[0], fill[1], fill[2]};
    BandReader reader(doc, alpha, fill);
    const int32_t w = doc.width, h = doc.height;
    std::vector<uint8_t> band(size_t(std::min(h, kBandRows)) * size_t(reader.rowBytes()));

    // The exact colours, and the histogram in case they are too many.
    ExactInfo exact;
    ExactStart(exact);
    auto histogram = std::make_unique<uint32_t[]>(kHistogramBytes / 4);
    std::memset(histogram.get(), 0, kHistogramBytes);
    bool exactFits = true;
    for (int32_t y = 0; y < h; y += kBandRows) {
        const int32_t n = std::min(kBandRows, h - y);
        reader.Read(y, n, band.data());
        // The band procedures take a rectangle of 16-bit coordinates: give
        // them one row at a time, which holds for any width the host takes.
        for (int32_t r = 0; r < n; ++r) {
            const uint8_t *row = band.data() + size_t(r) * size_t(reader.rowBytes());
            for (int32_t x0 = 0; x0 < w; x0 += 16384) {
                const int16_t cols = int16_t(std::min(16384, w - x0));
                const Rect one{0, 0, 1, cols};
                const uint8_t *at = row + size_t(x0) * size_t(reader.pixelBytes());
                if (exactFits) {
                    if (alpha) {
                        // Only the colours of opaque pixels count.
                        for (int16_t x = 0; x < cols && exactFits; ++x) {
                            const uint8_t *p = at + size_t(x) * 4;
                            if (p[3] && ExactCount(Rect{0, 0, 1, 1}, 3, p, &exact) == 1) exactFits = false;
                        }
                    } else if (ExactCount(one, cols * 3, at, &exact) == 1) {
                        exactFits = false;
                    }
                }
                if (alpha) {
                    HistogramWithMatte hm{histogram.get(), matte};
                    CalcHistogram3DWithTransparency(one, cols * 4, at, &hm);
                } else {
                    CalcHistogram3DNoTransparency(one, cols * 3, at, histogram.get());
                }
            }
        }
    }
    report.colorsBefore = exactFits ? exact.count : -1;
    const bool useExact = exactFits && exact.count <= room;

    RGBLookUpTable table;
    int32_t count;
    if (useExact) {
        MakeExactTable(exact, table);
        count = exact.count;
    } else {
        count = room;
        MakeAdaptivePalette(table, count, histogram.get());
    }
    for (int32_t i = count; i < 256; ++i) table.red[i] = table.green[i] = table.blue[i] = 0;
    int32_t transparentIndex = -1;
    if (alpha) {
        table.red[count] = matte.red;
        table.green[count] = matte.green;
        table.blue[count] = matte.blue;
        transparentIndex = count++;
    }

    // Map every pixel; opaque ones never take the transparent entry.
    std::vector<uint8_t> inverse(kInverseBins), distances(kInverseBins);
    BuildInverse(table, inverse.data(), distances.data(), count, transparentIndex);
    auto exactMap = std::make_unique<ExactMap>();
    exactMap->Build(table, count, transparentIndex);
    std::vector<int16_t> diffusion(size_t(DiffusionBufferBytes(w)) / sizeof(int16_t) + 1, 0);
    Plane indices(size_t(w) * size_t(h));
    for (int32_t y = 0; y < h; y += kBandRows) {
        const int32_t n = std::min(kBandRows, h - y);
        reader.Read(y, n, band.data());
        uint8_t *out = indices.data() + size_t(y) * size_t(w);
        if (useExact || !options.diffusion)
            exactMap->MapRows(band.data(), out, n, w, reader.rowBytes(), w, inverse.data(), alpha, matte,
                              transparentIndex);
        else if (alpha)
            DiffuseColorWithTransparency(band.data(), out, n, w, y, reader.rowBytes(), w, table, inverse.data(),
                                         diffusion.data(), matte, transparentIndex);
        else
            DiffuseColorNoTransparency(band.data(), out, n, w, y, reader.rowBytes(), w, table, inverse.data(),
                                       diffusion.data());
    }

    // The indexed document: one colour plane, the palette; transparency is
    // now an entry, so its plane goes; layer mask and extra channels stay.
    const int oldColour = doc.colorPlanes();
    std::vector<Plane> planes;
    std::vector<std::string> names;
    planes.push_back(std::move(indices));
    const bool named = doc.channelNames.size() == doc.planes.size();
    if (named) names.push_back("Index");
    for (size_t p = size_t(oldColour) + (alpha ? 1 : 0); p < doc.planes.size(); ++p) {
        planes.push_back(std::move(doc.planes[p]));
        if (named) names.push_back(doc.channelNames[p]);
    }
    doc.planes = std::move(planes);
    doc.channelNames = std::move(names);
    doc.mode = kModeIndexedColor;
    doc.hasTransparency = false;
    std::copy(table.red, table.red + 256, doc.red.begin());
    std::copy(table.green, table.green + 256, doc.green.begin());
    std::copy(table.blue, table.blue + 256, doc.blue.begin());
    doc.paletteSize = count;
    // The entry writers that can (PNG's tRNS, a GIF made GIF89a, a PAM's
    // companion) keep as transparent.
    doc.transparentIndex = transparentIndex;
    report.colors = count;
    report.exact = useExact;
    report.transparentIndex = transparentIndex;
    return true;
}

}  // namespace lghost
