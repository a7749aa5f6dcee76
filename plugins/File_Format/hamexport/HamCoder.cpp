#include "HamCoder.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numeric>

namespace ham {

namespace {

int Distance(Colour a, Colour b) { return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b); }

Colour Quantise(Colour c) { return Colour{int16_t(c.r & 0xF0), int16_t(c.g & 0xF0), int16_t(c.b & 0xF0)}; }

Colour FromKey(int k) { return Colour{int16_t((k >> 8) << 4), int16_t(((k >> 4) & 15) << 4), int16_t((k & 15) << 4)}; }

int16_t Clamp255(int v) { return int16_t(v < 0 ? 0 : v > 255 ? 255 : v); }

}  // namespace

void GreyRamp(Colour palette[kPaletteSize])
{
    for (int i = 0; i < kPaletteSize; ++i) palette[i] = Colour{int16_t(16 * i), int16_t(16 * i), int16_t(16 * i)};
}

Sampler::Sampler() : nearest_(4096, 0), nearestDistance_(4096, 0)
{
    samples_.reserve(kMaxSamples);
    popularity_.reserve(kMaxSamples);
    // Black and near-white are always there, and start well ahead.
    samples_.push_back(Colour{0, 0, 0});
    popularity_.push_back(20000);
    for (int k = 0; k < 4096; ++k) nearestDistance_[size_t(k)] = int16_t(Distance(FromKey(k), samples_[0]));
    AddSample(Colour{240, 240, 240});
    popularity_[1] = 15000;
}

void Sampler::AddSample(Colour q)
{
    const int n = int(samples_.size());
    samples_.push_back(q);
    popularity_.push_back(1);
    // A later sample becomes the nearest only when strictly nearer.
    for (int k = 0; k < 4096; ++k) {
        const int d = Distance(FromKey(k), q);
        if (d < nearestDistance_[size_t(k)]) {
            nearestDistance_[size_t(k)] = int16_t(d);
            nearest_[size_t(k)] = int16_t(n);
        }
    }
}

void Sampler::Add(Colour c, bool first)
{
    const Colour q = Quantise(c);
    int a = std::abs(q.r - last_.r), b = std::abs(q.g - last_.g), cc = std::abs(q.b - last_.b);
    // The one component a HAM pixel could change follows the picture.
    if (a > b && a > cc) {
        last_.r = q.r;
        a = 0;
    }
    if (b > a && b > cc) {
        last_.g = q.g;
        b = 0;
    }
    if (cc > a && cc > b) {
        last_.b = q.b;
        cc = 0;
    }
    if (a + 2 * cc <= kQuietChange && !first) return;
    const int k = Key(q);
    const int near = nearest_[size_t(k)];
    if (nearestDistance_[size_t(k)] <= kSampleNear || int(samples_.size()) >= kMaxSamples) {
        popularity_[size_t(near)]++;
        last_ = samples_[size_t(near)];
    } else {
        AddSample(q);
        last_ = q;
    }
}

void Sampler::AddRow(const Colour *row, int32_t width)
{
    for (int32_t x = 0; x < width; ++x) Add(row[x], x == 0);
}

void Sampler::ChoosePalette(Colour palette[kPaletteSize]) const
{
    GreyRamp(palette);
    const int n = Count();
    if (n <= kPaletteSize) {
        for (int i = 0; i < n; ++i) palette[i] = samples_[size_t(i)];
        return;
    }
    std::vector<int> order(static_cast<size_t>(n));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [this](int x, int y) { return popularity_[size_t(x)] > popularity_[size_t(y)]; });
    for (int i = 0; i < kPaletteSize; ++i) palette[i] = samples_[size_t(order[size_t(i)])];
}

void InverseTable::Build(const Colour palette[kPaletteSize])
{
    for (int k = 0; k < 4096; ++k) {
        const Colour c = FromKey(k);
        int best = 0;
        double bestDistance = 1e30;
        for (int i = 0; i < kPaletteSize; ++i) {
            const double d = std::hypot(std::hypot(double(c.r - palette[i].r), double(c.g - palette[i].g)),
                                        double(c.b - palette[i].b));
            if (d < bestDistance) {
                bestDistance = d;
                best = i;
            }
        }
        index[k] = uint8_t(best);
        error[k] = int16_t(Distance(c, palette[best]));
    }
}

RowCoder::RowCoder(int32_t width, const Colour palette[kPaletteSize])
    : width_(width), planeRow_(((width + 15) >> 4) * 2)
{
    std::copy(palette, palette + kPaletteSize, palette_);
    inverse_.Build(palette_);
    for (int c = 0; c < 3; ++c) {
        current_[c].assign(size_t(width), 0);
        next_[c].assign(size_t(width), 0);
    }
}

void RowCoder::CodeRow(const Colour *row, uint8_t *planes, uint8_t *codes)
{
    std::memset(planes, 0, size_t(RowBytes()));
    for (int c = 0; c < 3; ++c) {
        current_[c].swap(next_[c]);
        std::fill(next_[c].begin(), next_[c].end(), int16_t(0));
    }
    Colour last{0, 0, 0};
    int code = 0;
    for (int32_t x = 0; x < width_; ++x) {
        const Colour t{Clamp255(row[x].r + (current_[0][size_t(x)] >> 4)),
                       Clamp255(row[x].g + (current_[1][size_t(x)] >> 4)),
                       Clamp255(row[x].b + (current_[2][size_t(x)] >> 4))};
        int m = 2048;
        if (x == 0) {
            code = 0;
        } else {
            const int a = std::abs(t.r - last.r), b = std::abs(t.g - last.g), c = std::abs(t.b - last.b);
            if (a > b && a > c) {
                code = 0x20 + (t.r >> 4);
                last.r = int16_t(t.r & 0xF0);
            } else if (b > a && b > c) {
                code = 0x30 + (t.g >> 4);
                last.g = int16_t(t.g & 0xF0);
            } else if (c > a && c > b) {
                code = 0x10 + (t.b >> 4);
                last.b = int16_t(t.b & 0xF0);
            }
            m = Distance(t, last);
        }
        if (m >= 17) {
            const int k = ((t.r >> 4) << 8) | ((t.g >> 4) << 4) | (t.b >> 4);
            if (inverse_.error[k] < m) {
                code = inverse_.index[k];
                last = palette_[code];
            }
        }
        const int d[3] = {t.r - last.r, t.g - last.g, t.b - last.b};
        for (int c = 0; c < 3; ++c) {
            if (x + 1 < width_) {
                current_[c][size_t(x + 1)] = int16_t(current_[c][size_t(x + 1)] + 7 * d[c]);
                next_[c][size_t(x + 1)] = int16_t(next_[c][size_t(x + 1)] + d[c]);
            }
            next_[c][size_t(x)] = int16_t(next_[c][size_t(x)] + 5 * d[c]);
            if (x > 0) next_[c][size_t(x - 1)] = int16_t(next_[c][size_t(x - 1)] + 3 * d[c]);
        }
        if (codes) codes[x] = uint8_t(code);
        const uint8_t bit = uint8_t(0x80 >> (x & 7));
        for (int k = 0; k < 6; ++k)
            if (code & (1 << k)) planes[size_t(k) * size_t(planeRow_) + size_t(x >> 3)] |= bit;
    }
}

}  // namespace ham
