// GIF files built block by block for the tests. Image data is either given
// as explicit codes (packed least significant bit first into sub-blocks of
// a chosen size) or as indices written as literal codes only, with a clear
// code before the width would grow: a stream any decoder reads, made
// without an LZW table.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace giftest {

struct Colour {
    uint8_t r, g, b;
};

struct GifBuilder {
    int screenWidth = 4, screenHeight = 3;
    std::vector<Colour> global;  // empty: no global table (else 2, 4 ... 256 entries)
    int background = 0;
    int aspect = 0;
    bool gif89 = false;
    std::vector<uint8_t> body;

    static int BitsOf(size_t entries)
    {
        int bits = 1;
        while ((size_t(1) << bits) < entries) ++bits;
        return bits;
    }

    static void Word(std::vector<uint8_t> &v, int x)
    {
        v.push_back(uint8_t(x));
        v.push_back(uint8_t(x >> 8));
    }

    static void Table(std::vector<uint8_t> &v, const std::vector<Colour> &t)
    {
        const size_t n = size_t(1) << BitsOf(t.size());
        for (size_t i = 0; i < n; ++i) {
            const Colour c = i < t.size() ? t[i] : Colour{0, 0, 0};
            v.push_back(c.r);
            v.push_back(c.g);
            v.push_back(c.b);
        }
    }

    // Codes (value, width) packed into sub-blocks of `blockSize` bytes.
    static std::vector<uint8_t> Pack(const std::vector<std::pair<int, int>> &codes, int blockSize, bool terminate = true)
    {
        std::vector<uint8_t> bytes;
        uint64_t acc = 0;
        int bits = 0;
        for (auto [code, width] : codes) {
            acc |= uint64_t(code) << bits;
            bits += width;
            while (bits >= 8) {
                bytes.push_back(uint8_t(acc));
                acc >>= 8;
                bits -= 8;
            }
        }
        if (bits > 0) bytes.push_back(uint8_t(acc));
        return Blocks(bytes, blockSize, terminate);
    }

    static std::vector<uint8_t> Blocks(const std::vector<uint8_t> &bytes, int blockSize, bool terminate = true)
    {
        std::vector<uint8_t> out;
        for (size_t at = 0; at < bytes.size(); at += size_t(blockSize)) {
            const size_t n = std::min(bytes.size() - at, size_t(blockSize));
            out.push_back(uint8_t(n));
            out.insert(out.end(), bytes.begin() + long(at), bytes.begin() + long(at + n));
        }
        if (terminate) out.push_back(0);
        return out;
    }

    // Indices (in file order) as literal codes at width dataSize + 1.
    static std::vector<std::pair<int, int>> Literals(const std::vector<uint8_t> &indices, int dataSize, bool end = true)
    {
        const int clear = 1 << dataSize, width = dataSize + 1;
        std::vector<std::pair<int, int>> codes;
        int sinceClear = clear;  // forces a clear first
        for (uint8_t i : indices) {
            if (sinceClear >= clear - 2) {
                codes.push_back({clear, width});
                sinceClear = 0;
            }
            codes.push_back({i, width});
            ++sinceClear;
        }
        if (end) codes.push_back({clear + 1, width});
        return codes;
    }

    struct Image {
        int left = 0, top = 0, width = 1, height = 1;
        std::vector<Colour> local;  // empty: none
        bool interlaced = false;
        int dataSize = 2;
        std::vector<uint8_t> data;  // sub-blocks, terminator included
    };

    GifBuilder &image(const Image &im)
    {
        body.push_back(',');
        Word(body, im.left);
        Word(body, im.top);
        Word(body, im.width);
        Word(body, im.height);
        uint8_t packed = im.interlaced ? 0x40 : 0;
        if (!im.local.empty()) packed |= uint8_t(0x80 | (BitsOf(im.local.size()) - 1));
        body.push_back(packed);
        if (!im.local.empty()) Table(body, im.local);
        body.push_back(uint8_t(im.dataSize));
        body.insert(body.end(), im.data.begin(), im.data.end());
        return *this;
    }

    // An image whose indices (row by row, in file order) go as literals.
    GifBuilder &indices(int left, int top, int width, int height, const std::vector<uint8_t> &px,
                        std::vector<Colour> local = {}, bool interlaced = false, int dataSize = 2, int blockSize = 255)
    {
        Image im;
        im.left = left;
        im.top = top;
        im.width = width;
        im.height = height;
        im.local = std::move(local);
        im.interlaced = interlaced;
        im.dataSize = dataSize;
        im.data = Pack(Literals(px, dataSize), blockSize);
        return image(im);
    }

    GifBuilder &extension(uint8_t label, const std::string &data)
    {
        body.push_back('!');
        body.push_back(label);
        std::vector<uint8_t> b(data.begin(), data.end());
        auto blocks = Blocks(b, 255);
        body.insert(body.end(), blocks.begin(), blocks.end());
        return *this;
    }

    GifBuilder &raw(std::vector<uint8_t> bytes)
    {
        body.insert(body.end(), bytes.begin(), bytes.end());
        return *this;
    }

    std::vector<uint8_t> file(bool trailer = true) const
    {
        std::vector<uint8_t> v;
        const char *sig = gif89 ? "GIF89a" : "GIF87a";
        v.insert(v.end(), sig, sig + 6);
        Word(v, screenWidth);
        Word(v, screenHeight);
        uint8_t packed = 0x70;  // colour resolution 8 bits
        if (!global.empty()) packed |= uint8_t(0x80 | (BitsOf(global.size()) - 1));
        v.push_back(packed);
        v.push_back(uint8_t(background));
        v.push_back(uint8_t(aspect));
        if (!global.empty()) Table(v, global);
        v.insert(v.end(), body.begin(), body.end());
        if (trailer) v.push_back(';');
        return v;
    }
};

// The rows of an image in the order an interlaced file stores them.
inline std::vector<uint8_t> InterlaceOrder(const std::vector<uint8_t> &px, int width, int height)
{
    std::vector<uint8_t> out;
    const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
    for (int p = 0; p < 4; ++p)
        for (int y = start[p]; y < height; y += step[p])
            out.insert(out.end(), px.begin() + long(y * width), px.begin() + long((y + 1) * width));
    return out;
}

}  // namespace giftest
