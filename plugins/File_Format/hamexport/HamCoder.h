// The picture side of the HAM export: colour samples and the palette
// chosen from them (pass 1), the inverse table, and rows coded as HAM
// values with error diffusion into six bit planes (pass 2).
#pragma once

#include <cstdint>
#include <vector>

namespace ham {

struct Colour {
    int16_t r, g, b;
    bool operator==(const Colour &o) const { return r == o.r && g == o.g && b == o.b; }
};

constexpr int kPaletteSize = 16;
constexpr int kMaxSamples = 999;
constexpr int kSampleNear = 32;   // a sample this close takes the colour
constexpr int kQuietChange = 16;  // red + 2 x blue change below this samples nothing

// Pass 1: colours quantised to four bits a component, counted where they
// start something new along a row.
class Sampler {
public:
    Sampler();
    // One pixel of a row; `first` for the row's first pixel.
    void Add(Colour c, bool first);
    void AddRow(const Colour *row, int32_t width);
    // The palette: the 16 most popular samples (earlier ones winning ties),
    // or every sample followed by the grey ramp's remaining entries.
    void ChoosePalette(Colour palette[kPaletteSize]) const;
    int Count() const { return int(samples_.size()); }
    const std::vector<Colour> &Samples() const { return samples_; }
    const std::vector<uint32_t> &Popularity() const { return popularity_; }

private:
    void AddSample(Colour q);
    static int Key(Colour q) { return ((q.r >> 4) << 8) | ((q.g >> 4) << 4) | (q.b >> 4); }

    std::vector<Colour> samples_;
    std::vector<uint32_t> popularity_;  // 32 bits: counts pass 65535 on large pictures
    // For every quantised colour, the nearest sample (sum of absolute
    // differences, the first of equals) and its distance.
    std::vector<int16_t> nearest_, nearestDistance_;
    Colour last_{0, 0, 0};
};

// The grey ramp 0, 16, ... 240 that unused palette slots keep.
void GreyRamp(Colour palette[kPaletteSize]);

// For each 4-bit colour, the nearest palette entry (Euclidean) and that
// entry's error (sum of absolute differences).
struct InverseTable {
    // One load gives the entry, its error and its colour.
    struct Entry {
        int16_t error;
        uint8_t index, r, g, b, unused[2];
    };
    Entry entry[4096];
    void Build(const Colour palette[kPaletteSize]);
};

// Pass 2: rows coded with error diffusion.
class RowCoder {
public:
    RowCoder(int32_t width, const Colour palette[kPaletteSize]);
    // Bytes of one plane row and of the six planes.
    int32_t PlaneRowBytes() const { return planeRow_; }
    int32_t RowBytes() const { return 6 * planeRow_; }
    // Codes one row of source colours; the six planes go to `planes`
    // (RowBytes()), the HAM values to `codes` when it is not null.
    void CodeRow(const Colour *row, uint8_t *planes, uint8_t *codes = nullptr);

private:
    int32_t width_, planeRow_;
    Colour palette_[kPaletteSize];
    InverseTable inverse_;
    // Current and next error rows, red, green and blue of each pixel
    // side by side.
    std::vector<int16_t> current_, next_;
    std::vector<uint8_t> codes_;
};

}  // namespace ham
