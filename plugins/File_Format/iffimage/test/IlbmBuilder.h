// ILBM files built chunk by chunk for the reader's tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ilbmtest {

using Bytes = std::vector<uint8_t>;

// Big-endian, as IFF stores every number.
inline void Put32(Bytes &b, uint32_t v)
{
    for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(v >> s));
}

inline void Put16(Bytes &b, uint16_t v)
{
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
}

// A chunk with its pad byte; `size` overrides the size field.
inline Bytes Chunk(const char *id, const Bytes &data, int64_t size = -1)
{
    // id must point to at least four characters; only the first four are used.
    Bytes b(id, id + 4);
    // A size of -1 writes the data's true length; any other value is written as given, so a chunk
    // can claim more or fewer bytes than it holds.
    Put32(b, uint32_t(size < 0 ? int64_t(data.size()) : size));
    b.insert(b.end(), data.begin(), data.end());
    // The pad byte after odd data is not counted in the size field.
    if (data.size() & 1) b.push_back(0);
    return b;
}

struct Ilbm {
    uint16_t width = 16, height = 1;
    uint8_t planes = 1, masking = 0, compression = 0, xAspect = 1, yAspect = 1;
    bool header = true, body = true, withMap = true;
    Bytes map = {255, 255, 255, 0, 0, 0};
    Bytes dest;                      // 8 bytes when given
    bool destFirst = false;          // DEST before BMHD
    Bytes before;                    // chunks between BMHD and BODY
    Bytes pixels;                    // the body's data
    // With -1 the BODY's size field is the true one; any other value overrides it, as in Chunk.
    int64_t bodySize = -1;

    Bytes bmhd() const
    {
        Bytes b;
        Put16(b, width);
        Put16(b, height);
        // x and y position, both 0.
        Put32(b, 0);
        b.push_back(planes);
        b.push_back(masking);
        b.push_back(compression);
        // A pad byte, then a transparent colour of 0.
        b.push_back(0);
        Put16(b, 0);
        b.push_back(xAspect);
        b.push_back(yAspect);
        // The page size is equal to the image.
        Put16(b, width);
        Put16(b, height);
        return b;
    }
    Bytes form() const
    {
        Bytes inner = {'I', 'L', 'B', 'M'};
        auto add = [&inner](const Bytes &c) { inner.insert(inner.end(), c.begin(), c.end()); };
        if (!dest.empty() && destFirst) add(Chunk("DEST", dest));
        if (header) add(Chunk("BMHD", bmhd()));
        if (withMap) add(Chunk("CMAP", map));
        if (!dest.empty() && !destFirst) add(Chunk("DEST", dest));
        add(before);
        if (body) add(Chunk("BODY", pixels, bodySize));
        // The FORM's size covers every inner chunk along with its pad byte.
        return Chunk("FORM", inner);
    }
};

}  // namespace ilbmtest
