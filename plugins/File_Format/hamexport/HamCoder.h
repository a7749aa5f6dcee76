// The picture side of the HAM export: colour samples and the palette
// chosen from them (pass 1), the inverse table, and rows coded as HAM
// values with error diffusion into six bit planes (pass 2).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ham {

struct Colour {
    int16_t r, g, b;
    bool operator==(const Colour &o) const { return r == o.r && g == o.g && b == o.b; }
};

// Rows of a band as three planes of 8-bit components, each row with
// kRowPad zero bytes before and after it: the coder reads whole vectors,
// some past a row's ends, where it finds colour 0.
class RowBuffer {
public:
    static constexpr int32_t kRowPad = 32;
    RowBuffer() = default;
    RowBuffer(int32_t width, int32_t rows) { Resize(width, rows); }
    void Resize(int32_t width, int32_t rows);
    int32_t Width() const { return width_; }
    int32_t Rows() const { return rows_; }
    size_t Stride() const { return stride_; }
    // Pixel 0 of row y of a component (0 red, 1 green, 2 blue).
    uint8_t *Row(int component, int32_t y) { return data_.data() + Offset(component, y); }
    const uint8_t *Row(int component, int32_t y) const { return data_.data() + Offset(component, y); }

private:
    size_t Offset(int component, int32_t y) const
    {
        return (size_t(component) * size_t(rows_) + size_t(y)) * stride_ + kRowPad;
    }
    int32_t width_ = 0, rows_ = 0;
    size_t stride_ = 0;
    std::vector<uint8_t> data_;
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
    // Rows `first` to first + count - 1 of a band. The same counts and
    // samples as AddRow on each in turn; wide rows go several at a time
    // (see AddRows in the source).
    void AddRows(const RowBuffer &band, int32_t first, int32_t count);
    // `count` rows of `width` colours, one after another, likewise.
    void AddRows(const Colour *rows, int32_t count, int32_t width);
    // The palette: the 16 most popular samples (earlier ones winning ties),
    // or every sample followed by the grey ramp's remaining entries.
    void ChoosePalette(Colour palette[kPaletteSize]) const;
    int Count() const { return int(samples_.size()); }
    const std::vector<Colour> &Samples() const { return samples_; }
    const std::vector<uint32_t> &Popularity() const { return popularity_; }

    // Rows taken side by side.
    static constexpr int kLanes = 8;

private:
    // For a quantised colour: the nearest sample (sum of absolute
    // differences, the first of equals), its distance and its colour.
    struct Near {
        int16_t index, distance;
        uint8_t r, g, b, unused;
    };
    void AddSample(Colour q);
    static int Key(Colour q) { return ((q.r >> 4) << 8) | ((q.g >> 4) << 4) | (q.b >> 4); }
    int32_t RunLanes(int16_t held[3][kLanes], int live, int32_t x, int32_t width, bool full, int &failed);

    std::vector<Colour> samples_;
    std::vector<uint32_t> popularity_;  // 32 bits: counts pass 65535 on large pictures
    std::vector<Near> near_;            // by Key()
    std::vector<uint32_t> laneCounts_;  // kLanes x kMaxSamples
    // A group's quantised colours by pixel, kLanes rows side by side.
    std::vector<int16_t> laneRed_, laneGreen_, laneBlue_;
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
    // Codes the band's first `count` rows into count x RowBytes() bytes:
    // the same as CodeRow on each in turn, with up to kLanes rows in
    // flight (see CodeLanes in the source).
    void CodeRows(const RowBuffer &band, int32_t count, uint8_t *planes);
    // `count` rows of colours, one after another, likewise.
    void CodeRows(const Colour *rows, int32_t count, uint8_t *planes);

    static constexpr int kLanes = 8;

private:
    void CodeLanes(const RowBuffer &band, int32_t first, int n);
    static size_t CodeStride(int32_t width) { return size_t(width) + 2 * RowBuffer::kRowPad; }

    int32_t width_, planeRow_;
    Colour palette_[kPaletteSize];
    InverseTable inverse_;
    // The error row, red, green and blue of each pixel side by side: what
    // the last row coded leaves to the next, overwritten in place.
    std::vector<int16_t> errors_;
    // Lanes' input colours and output codes by step (see CodeLanes).
    std::vector<int16_t> stepRed_, stepGreen_, stepBlue_, stepCodes_;
    std::vector<uint64_t> laneTable_;
    std::vector<uint8_t> codes_;  // kLanes rows, each with kRowPad bytes before and after
};

}  // namespace ham
