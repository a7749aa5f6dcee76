// Builds JPEG streams segment by segment, with hand-made tables and
// entropy-coded data, for the decoder's tests of odd and hostile input.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace jpegtest {

// Builds a JPEG byte stream in `bytes` by appending markers, length-prefixed segments and
// entropy-coded bits in the order the methods are called. Nothing checks that order, so a caller
// writes soi, tables, sof, sos, the bits, then eoi. Segment methods write straight to `bytes`,
// while `bits` holds up to seven pending bits in acc_/count_. A segment written while bits are
// pending therefore lands before those bits.
class JpegBuilder {
public:
    std::vector<uint8_t> bytes;

    JpegBuilder &marker(int code)
    {
        bytes.push_back(0xFF);
        bytes.push_back(uint8_t(code));
        return *this;
    }
    JpegBuilder &segment(int code, const std::vector<uint8_t> &data)
    {
        marker(code);
        // The length counts its own two bytes plus the data: a 65-byte DQT body gives 67, written
        // 0x00 0x43.
        size_t n = data.size() + 2;
        bytes.push_back(uint8_t(n >> 8));
        bytes.push_back(uint8_t(n));
        bytes.insert(bytes.end(), data.begin(), data.end());
        return *this;
    }
    // One table filled with `value`, 8- or 16-bit entries.
    JpegBuilder &dqt(int table, int value, bool sixteen = false)
    {
        // The first byte holds the precision in the high nibble (0x10 for 16-bit) and the table id
        // in the low nibble. Sixteen-bit entries are written high byte first.
        std::vector<uint8_t> d{uint8_t((sixteen ? 0x10 : 0) | table)};
        for (int k = 0; k < 64; ++k) {
            if (sixteen) d.push_back(uint8_t(value >> 8));
            d.push_back(uint8_t(value));
        }
        return segment(0xDB, d);
    }
    struct Comp {
        int id, h, v, tq;
    };
    JpegBuilder &sof(int code, int width, int height, std::initializer_list<Comp> comps)
    {
        std::vector<uint8_t> d{8, uint8_t(height >> 8), uint8_t(height), uint8_t(width >> 8), uint8_t(width),
                               uint8_t(comps.size())};
        for (const Comp &c : comps) {
            d.push_back(uint8_t(c.id));
            // Sampling factors share one byte, horizontal in the high nibble: h 2, v 2 gives 0x22.
            d.push_back(uint8_t(c.h << 4 | c.v));
            d.push_back(uint8_t(c.tq));
        }
        return segment(code, d);
    }
    JpegBuilder &dht(int tc, const std::vector<uint8_t> &counts, const std::vector<uint8_t> &symbols)
    {
        std::vector<uint8_t> d{uint8_t(tc)};
        d.insert(d.end(), counts.begin(), counts.end());
        d.insert(d.end(), symbols.begin(), symbols.end());
        return segment(0xC4, d);
    }
    // DC table: categories 0, 1 and 11 with codes 00, 01, 10.
    JpegBuilder &smallDC(int table)
    {
        // counts[1] = 3 means three codes of length 2, given in symbol order: 00, 01, 10.
        return dht(table, {0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 1, 11});
    }
    // AC table: EOB 00, 0x01 01, 0x0A 10, ZRL 110.
    JpegBuilder &smallAC(int table)
    {
        // Three length-2 codes end at 10; the next code, 11, is shifted left one bit, giving 110
        // for the single length-3 symbol.
        return dht(0x10 | table, {0, 3, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {0x00, 0x01, 0x0A, 0xF0});
    }
    JpegBuilder &sos(std::initializer_list<std::pair<int, int>> comps)
    {
        std::vector<uint8_t> d{uint8_t(comps.size())};
        for (auto [id, tables] : comps) {
            d.push_back(uint8_t(id));
            // Packs the DC table in the high nibble and the AC table in the low nibble, for
            // example 0x11.
            d.push_back(uint8_t(tables));
        }
        // Spectral range 0 to 63 with no successive approximation makes this a full sequential
        // scan.
        d.push_back(0);
        d.push_back(63);
        d.push_back(0);
        return segment(0xDA, d);
    }
    JpegBuilder &dri(int interval) { return segment(0xDD, {uint8_t(interval >> 8), uint8_t(interval)}); }

    // Entropy-coded bits, most significant first, 0xFF stuffed.
    JpegBuilder &bits(uint32_t value, int n)
    {
        for (int i = n - 1; i >= 0; --i) {
            // Bits enter from the right, highest first: bits(5, 3) appends 1, 0, 1.
            acc_ = uint8_t(acc_ << 1 | ((value >> i) & 1));
            if (++count_ == 8) flushByte();
        }
        return *this;
    }
    // Completes the partial byte with 1-bits.
    JpegBuilder &pad()
    {
        while (count_ != 0) bits(1, 1);
        return *this;
    }
    JpegBuilder &soi() { return marker(0xD8); }
    JpegBuilder &eoi()
    {
        // Padding flushes any pending bits, so they are not lost and the marker starts on a byte
        // boundary.
        pad();
        return marker(0xD9);
    }

private:
    void flushByte()
    {
        bytes.push_back(acc_);
        // A 0xFF data byte gets a 0x00 after it so a decoder does not read it as a marker.
        if (acc_ == 0xFF) bytes.push_back(0);
        acc_ = 0;
        count_ = 0;
    }
    uint8_t acc_ = 0;
    int count_ = 0;
};

}  // namespace jpegtest
