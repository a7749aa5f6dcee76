// The HAM coder as first written, one pixel after another with plain
// conditionals: the model the faster coder must match byte for byte.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <numeric>
#include <vector>

#include "HamCoder.h"

namespace hamref {

using ham::Colour;
using ham::kPaletteSize;

// Sum of absolute channel differences, used for sampling and for the error of a palette choice.
inline int Distance(Colour a, Colour b) { return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b); }
// Keeps the top four bits of each channel: 0xAB becomes 0xA0.
inline Colour Quantise(Colour c) { return Colour{int16_t(c.r & 0xF0), int16_t(c.g & 0xF0), int16_t(c.b & 0xF0)}; }
inline Colour FromKey(int k)
{
    // Inverse of Key for quantised colours: red, green and blue come from bits 8 to 11, 4 to 7 and
    // 0 to 3. For example, Key of (240, 16, 32) is 0xF12.
    return Colour{int16_t((k >> 8) << 4), int16_t(((k >> 4) & 15) << 4), int16_t((k & 15) << 4)};
}
inline int Key(Colour q) { return ((q.r >> 4) << 8) | ((q.g >> 4) << 4) | (q.b >> 4); }

struct Sampler {
    // Seeded with black at a count of 20,000, and the constructor adds 240 grey at 15,000. These
    // head starts keep them ahead of colours sampled less often.
    std::vector<Colour> samples{Colour{0, 0, 0}};
    std::vector<uint32_t> popularity{20000};
    // The colour a hold-and-modify row would hold after the last sampled pixel.
    Colour last{0, 0, 0};

    Sampler()
    {
        AddSample(Colour{240, 240, 240});
        popularity[1] = 15000;
    }
    void AddSample(Colour q)
    {
        samples.push_back(q);
        popularity.push_back(1);
    }
    // The nearest sample by sum of absolute differences, the first of equals.
    int Nearest(Colour q, int &distance) const
    {
        int best = 0;
        distance = Distance(q, samples[0]);
        for (size_t i = 1; i < samples.size(); ++i) {
            const int d = Distance(q, samples[i]);
            if (d < distance) distance = d, best = int(i);
        }
        return best;
    }
    void Add(Colour c, bool first)
    {
        const Colour q = Quantise(c);
        int a = std::abs(q.r - last.r), b = std::abs(q.g - last.g), cc = std::abs(q.b - last.b);
        // The largest change is zeroed once applied, so a second channel can then pass its own
        // test. For example, changes of (48, 32, 0) update both red and green. Ties update
        // neither.
        if (a > b && a > cc) last.r = q.r, a = 0;
        if (b > a && b > cc) last.g = q.g, b = 0;
        if (cc > a && cc > b) last.b = q.b, cc = 0;
        // Small leftover changes are skipped without sampling, except at a row's first pixel.
        // Green is not counted here.
        if (a + 2 * cc <= ham::kQuietChange && !first) return;
        int distance;
        const int near = Nearest(q, distance);
        // A colour far from every sample becomes a new one while there is room; otherwise the
        // nearest sample gains a count.
        if (distance > ham::kSampleNear && int(samples.size()) < ham::kMaxSamples) {
            AddSample(q);
            last = q;
            return;
        }
        popularity[size_t(near)]++;
        last = samples[size_t(near)];
    }
    void AddRow(const Colour *row, int32_t width)
    {
        for (int32_t x = 0; x < width; ++x) Add(row[x], x == 0);
    }
    void ChoosePalette(Colour palette[kPaletteSize]) const
    {
        // Fills every entry first, so with fewer than 16 samples the remaining entries stay from
        // the ramp.
        ham::GreyRamp(palette);
        const int n = int(samples.size());
        if (n <= kPaletteSize) {
            std::copy(samples.begin(), samples.end(), palette);
            return;
        }
        std::vector<int> order(size_t(n), 0);
        std::iota(order.begin(), order.end(), 0);
        // A stable sort, so among equal counts the earlier sample wins.
        std::stable_sort(order.begin(), order.end(),
                         [this](int x, int y) { return popularity[size_t(x)] > popularity[size_t(y)]; });
        for (int i = 0; i < kPaletteSize; ++i) palette[i] = samples[size_t(order[size_t(i)])];
    }
};

// Pass 2 for one row: HAM values, with the errors of the row above in
// `current` and those for the row below written to `next`.
class RowCoder {
public:
    RowCoder(int32_t width, const Colour palette[kPaletteSize])
        : width_(width), palette_(palette, palette + kPaletteSize), current_(size_t(3 * width)), next_(size_t(3 * width))
    {
    }
    std::vector<uint8_t> CodeRow(const Colour *row)
    {
        // The errors written for this row by the row above become current, and the buffer for the
        // row below starts at zero.
        current_.swap(next_);
        std::fill(next_.begin(), next_.end(), 0);
        std::vector<uint8_t> codes(size_t(width_), 0);
        // Each row starts by holding black, with the previous code treated as index 0.
        int lr = 0, lg = 0, lb = 0, code = 0;
        for (int32_t x = 0; x < width_; ++x) {
            const int16_t *e = &current_[size_t(3 * x)];
            // Error diffusion with weights out of 16: 7 goes to the right, and 3, 5 and 1 to the
            // row below. The shift by 4 divides by 16.
            const int carry[3] = {x > 0 ? 7 * dr_ : 0, x > 0 ? 7 * dg_ : 0, x > 0 ? 7 * db_ : 0};
            const int tr = std::clamp(row[x].r + ((e[0] + carry[0]) >> 4), 0, 255);
            const int tg = std::clamp(row[x].g + ((e[1] + carry[1]) >> 4), 0, 255);
            const int tb = std::clamp(row[x].b + ((e[2] + carry[2]) >> 4), 0, 255);
            const int a = std::abs(tr - lr), b = std::abs(tg - lg), c = std::abs(tb - lb);
            int next = code;
            // Modify codes: 0x10 for blue, 0x20 for red and 0x30 for green, plus the channel's top
            // four bits. Only the channel with the strictly largest difference changes.
            if (a > b && a > c) next = 0x20 + (tr >> 4), lr = tr & 0xF0;
            else if (b > a && b > c) next = 0x30 + (tg >> 4), lg = tg & 0xF0;
            else if (c > a && c > b) next = 0x10 + (tb >> 4), lb = tb & 0xF0;
            // The error left after modifying; at x = 0 it is forced high so that a palette index
            // is taken.
            const int m = x == 0 ? 2048 : std::abs(tr - lr) + std::abs(tg - lg) + std::abs(tb - lb);
            code = next;
            const Colour t{int16_t(tr & 0xF0), int16_t(tg & 0xF0), int16_t(tb & 0xF0)};
            const int near = NearestEntry(t);
            const int error = Distance(t, palette_[size_t(near)]);
            // An index replaces the modify code when that change still leaves 17 or more and the
            // palette entry is closer.
            if (m >= 17 && error < m) {
                code = near;
                lr = palette_[size_t(near)].r, lg = palette_[size_t(near)].g, lb = palette_[size_t(near)].b;
            }
            // The error between the target and the colour now shown feeds the right neighbour
            // through d* and the next row through next_.
            dr_ = tr - lr, dg_ = tg - lg, db_ = tb - lb;
            const int d[3] = {dr_, dg_, db_};
            for (int k = 0; k < 3; ++k) {
                // Each neighbour takes 3, 5 and 1 sixteenths, with pixels beyond either edge
                // skipped.
                if (x > 0) next_[size_t(3 * (x - 1) + k)] = int16_t(next_[size_t(3 * (x - 1) + k)] + 3 * d[k]);
                next_[size_t(3 * x + k)] = int16_t(next_[size_t(3 * x + k)] + 5 * d[k]);
                if (x + 1 < width_) next_[size_t(3 * (x + 1) + k)] = int16_t(next_[size_t(3 * (x + 1) + k)] + d[k]);
            }
            codes[size_t(x)] = uint8_t(code);
        }
        return codes;
    }

private:
    // Euclidean, the first of equals.
    int NearestEntry(Colour c) const
    {
        int best = 0;
        double bestDistance = 1e30;
        for (int i = 0; i < kPaletteSize; ++i) {
            const Colour &p = palette_[size_t(i)];
            const double d = std::hypot(std::hypot(double(c.r - p.r), double(c.g - p.g)), double(c.b - p.b));
            // A strict less-than, so the first of equally near entries wins.
            if (d < bestDistance) bestDistance = d, best = i;
        }
        return best;
    }

    int32_t width_;
    std::vector<Colour> palette_;
    std::vector<int16_t> current_, next_;
    // The last pixel's error. It is read only when x > 0, so its value from the previous row never
    // reaches a row's first pixel.
    int dr_ = 0, dg_ = 0, db_ = 0;
};

}  // namespace hamref
