// An independent model of the cloud field, written out of place from the
// generator's description: the Toolbox random sequence, the noise bytes,
// the noise passes and the doubling with wrap-around.
#pragma once

#include <cstdint>
#include <vector>

namespace cloudsmodel {

// The Toolbox generator: seed x 16807 mod (2^31 - 1), the low 16 bits as a
// signed value, -32768 given as 0.
struct Random {
    uint64_t seed;
    explicit Random(int32_t s)
    {
        seed = uint64_t(uint32_t(s)) % 0x7FFFFFFF;
        if (seed == 0) seed = 1;
    }
    int16_t next()
    {
        seed = seed * 16807 % 0x7FFFFFFF;
        const int16_t v = int16_t(uint16_t(seed & 0xFFFF));
        return v == -32768 ? 0 : v;
    }
};

inline int Mid(int a, int b, int c, int d)
{
    int v = (19 * (b + c) - 3 * (a + d) + 15) >> 5;
    return v < 0 ? 0 : v > 255 ? 255 : v;
}

// m = min(2n, limit) samples: the old ones at even places, midpoints
// (taken round the ends) at odd ones.
inline std::vector<int> Double(const std::vector<int> &v, int limit)
{
    const int n = int(v.size());
    const int m = 2 * n < limit ? 2 * n : limit;
    auto at = [&](int i) { return v[size_t(((i % n) + n) % n)]; };
    std::vector<int> out(static_cast<size_t>(m));
    for (int i = 0; i < m; ++i) {
        const int k = i / 2;
        out[size_t(i)] = i % 2 == 0 ? at(k) : Mid(at(k - 1), at(k), at(k + 1), at(k + 2));
    }
    return out;
}

// The field, H' rows of W' values.
inline std::vector<std::vector<int>> Field(int w, int h, int32_t seed, bool stark)
{
    const int W = w < 128 ? 128 : w, H = h < 128 ? 128 : h;
    Random rng(seed);
    std::vector<int> noise(size_t(W + 8192));
    for (int &b : noise) b = uint8_t(rng.next());
    std::vector<std::vector<int>> grid(size_t((H + 127) / 128), std::vector<int>(size_t((W + 127) / 128), stark ? 128 : 0));
    auto addNoise = [&](auto table) {
        for (auto &row : grid) {
            const int start = rng.next() & 0x1FFF;
            for (size_t c = 0; c < row.size(); ++c) {
                int v = row[c] + table(noise[size_t(start) + c]);
                row[c] = v < 0 ? 0 : v > 255 ? 255 : v;
            }
        }
    };
    auto doubleGrid = [&] {
        for (auto &row : grid) row = Double(row, W);
        std::vector<std::vector<int>> out;
        for (size_t c = 0; c < grid[0].size(); ++c) {
            std::vector<int> column;
            for (auto &row : grid) column.push_back(row[c]);
            column = Double(column, H);
            if (out.empty()) out.assign(column.size(), std::vector<int>(grid[0].size()));
            for (size_t r = 0; r < column.size(); ++r) out[r][c] = column[r];
        }
        grid = out;
    };
    if (!stark) {
        for (int i = 1; i <= 7; ++i) {
            addNoise([i](int v) { return v >> i; });
            doubleGrid();
        }
    } else {
        for (int s = 0; s <= 7; ++s) {
            addNoise([s](int v) { return (v & (255 >> s)) - (128 >> s); });
            if (s < 7) doubleGrid();
        }
    }
    return grid;
}

}  // namespace cloudsmodel
