#include "HamCoder.h"

#include "BitPlanes.h"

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
    // The one component a HAM pixel could change follows the picture
    // (without branches: the comparisons follow the picture's noise).
    const bool red = (a > b) & (a > cc);
    last_.r = red ? q.r : last_.r;
    a = red ? 0 : a;
    const bool green = (b > a) & (b > cc);
    last_.g = green ? q.g : last_.g;
    b = green ? 0 : b;
    const bool blue = (cc > a) & (cc > b);
    last_.b = blue ? q.b : last_.b;
    cc = blue ? 0 : cc;
    // Whether this pixel is sampled, and by which sample, is decided
    // without branches but for the rare new sample.
    const bool sampled = (a + 2 * cc > kQuietChange) | first;
    const int k = Key(q);
    const int near = nearest_[size_t(k)];
    const bool known = (nearestDistance_[size_t(k)] <= kSampleNear) | (int(samples_.size()) >= kMaxSamples);
    if (sampled & !known) {
        AddSample(q);
        last_ = q;
        return;
    }
    popularity_[size_t(near)] += sampled;
    const Colour s = samples_[size_t(near)];
    last_.r = sampled ? s.r : last_.r;
    last_.g = sampled ? s.g : last_.g;
    last_.b = sampled ? s.b : last_.b;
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
        Entry &e = entry[k];
        e.index = uint8_t(best);
        e.error = int16_t(Distance(c, palette[best]));
        e.r = uint8_t(palette[best].r), e.g = uint8_t(palette[best].g), e.b = uint8_t(palette[best].b);
        e.unused[0] = e.unused[1] = 0;
    }
}

RowCoder::RowCoder(int32_t width, const Colour palette[kPaletteSize])
    : width_(width), planeRow_(((width + 15) >> 4) * 2)
{
    std::copy(palette, palette + kPaletteSize, palette_);
    inverse_.Build(palette_);
    current_.assign(size_t(3) * size_t(width), 0);
    next_.assign(size_t(3) * size_t(width), 0);
    codes_.assign(size_t(width), 0);
}

void RowCoder::CodeRow(const Colour *row, uint8_t *planes, uint8_t *codes)
{
    // The next row's errors become the current ones; every entry of the
    // new next row is written below, once.
    current_.swap(next_);
    const int16_t *cur = current_.data();
    int16_t *nxt = next_.data();
    uint8_t *out = codes_.data();
    int lr = 0, lg = 0, lb = 0;
    int code = 0;
    // Error carried to the right (7 d), and what the next row has so far
    // at x - 1 (5 d and d from the left) and at x (d from the left), per
    // component; kept in registers, each next-row entry stored once.
    int carryR = 0, carryG = 0, carryB = 0;
    int belowR = 0, belowG = 0, belowB = 0;
    int rightR = 0, rightG = 0, rightB = 0;
    for (int32_t x = 0; x < width_; ++x) {
        const int16_t *e = cur + 3 * x;
        const int tr = Clamp255(row[x].r + ((e[0] + carryR) >> 4));
        const int tg = Clamp255(row[x].g + ((e[1] + carryG) >> 4));
        const int tb = Clamp255(row[x].b + ((e[2] + carryB) >> 4));
        // The component that changed most, when one did strictly most, is
        // modified; otherwise the previous code is repeated. Written
        // without branches: these comparisons follow the picture's noise.
        const int a = std::abs(tr - lr), b = std::abs(tg - lg), c = std::abs(tb - lb);
        const bool red = (a > b) & (a > c), green = (b > a) & (b > c), blue = (c > a) & (c > b);
        int next = red ? 0x20 + (tr >> 4) : green ? 0x30 + (tg >> 4) : blue ? 0x10 + (tb >> 4) : code;
        lr = red ? tr & 0xF0 : lr;
        lg = green ? tg & 0xF0 : lg;
        lb = blue ? tb & 0xF0 : lb;
        int m = std::abs(tr - lr) + std::abs(tg - lg) + std::abs(tb - lb);
        if (x == 0) {
            next = 0;
            m = 2048;
        }
        // A palette entry nearer than what remains replaces the code.
        const int k = ((tr >> 4) << 8) | ((tg >> 4) << 4) | (tb >> 4);
        const InverseTable::Entry near = inverse_.entry[k];
        const bool index = (m >= 17) & (near.error < m);
        code = index ? near.index : next;
        lr = index ? near.r : lr;
        lg = index ? near.g : lg;
        lb = index ? near.b : lb;
        const int dr = tr - lr, dg = tg - lg, db = tb - lb;
        carryR = 7 * dr, carryG = 7 * dg, carryB = 7 * db;
        if (x > 0) {
            int16_t *n = nxt + 3 * (x - 1);
            n[0] = int16_t(belowR + 3 * dr);
            n[1] = int16_t(belowG + 3 * dg);
            n[2] = int16_t(belowB + 3 * db);
        }
        belowR = rightR + 5 * dr, belowG = rightG + 5 * dg, belowB = rightB + 5 * db;
        rightR = dr, rightG = dg, rightB = db;
        out[x] = uint8_t(code);
    }
    int16_t *n = nxt + 3 * (width_ - 1);
    n[0] = int16_t(belowR), n[1] = int16_t(belowG), n[2] = int16_t(belowB);
    iff::SplitPlanes(out, width_, 6, planeRow_, planes);
    if (codes) std::memcpy(codes, out, size_t(width_));
}

}  // namespace ham
