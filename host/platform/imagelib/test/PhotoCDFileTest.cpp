// PhotoCD packs in the image library: which images a pack (whole, cut at
// every sector, with declared levels that lie past its end) offers, the
// planes of each plain level and the 96 x 64 means, the RGB relation, the
// rotation field, the transposing wrapper, the doubling, and the coded
// residuals on hand-made streams (every ending, every refusal, every byte
// flipped and every cut). Packs of ImageMagick, PIL and the tests' encoder
// are compared in imagelib_photocd_test.py.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "ImageLib.h"
#include "PhotoCDFile.h"
#include "test/PhotoCDPack.h"
#include "testsupport/TempDir.h"

namespace {

using Bytes = std::vector<uint8_t>;

void WriteFile(const std::string &path, const Bytes &b)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(b.data()), std::streamsize(b.size()));
}

// The current image's samples (C channels interleaved), as stored.
Bytes ReadAll(ilImage &image)
{
    const int W = image.getXsize(), H = image.getYsize(), C = image.getCsize();
    Bytes out(size_t(W) * size_t(H) * size_t(C));
    const ilConfig config(ilUChar, ilInterleaved, C, nullptr, 0, ilStoredOrigin);
    EXPECT_EQ(image.readRect(0, 0, 0, W, H, 1, out.data(), 0, 0, W, config), ilStatusOK);
    return out;
}

class PhotoCDFile : public ::testing::Test {
protected:
    std::unique_ptr<ilFileImg> Open(const Bytes &pack)
    {
        const std::string path = dir_.file("x.pcd");
        WriteFile(path, pack);
        return std::unique_ptr<ilFileImg>(ilOpenImgFile(path.c_str(), "r"));
    }
    testsupport::TempDir dir_;
};

TEST_F(PhotoCDFile, ImagesOfWholeAndCutPacks)
{
    const Bytes pack = pcdtest::MakePack(3);
    auto f = Open(pack);
    ASSERT_TRUE(f);
    EXPECT_STREQ(f->getFileFormatName(), "PhotoCD");
    EXPECT_EQ(f->getNumImgs(), 4);
    EXPECT_EQ(f->getColorModel(), ilYCC);
    const int sizes[4][2] = {{96, 64}, {192, 128}, {384, 256}, {768, 512}};
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(f->setCurrentImg(i), ilStatusOK) << i;
        EXPECT_EQ(f->getXsize(), sizes[i][0]);
        EXPECT_EQ(f->getYsize(), sizes[i][1]);
        EXPECT_EQ(f->getCsize(), 3);
        // Pages span the width.
        EXPECT_EQ(f->getPageSize().x, sizes[i][0]);
    }
    EXPECT_NE(f->setCurrentImg(4), ilStatusOK);
    EXPECT_NE(f->setCurrentImg(-1), ilStatusOK);

    // Cut at every sector: a level counts only when all its bytes are there.
    const size_t ends[4] = {0, 4 * 2048 + 192 * 128 * 3 / 2, 23 * 2048 + 384 * 256 * 3 / 2,
                            96 * 2048 + 768 * 512 * 3 / 2};
    for (size_t cut = 2048; cut <= pack.size(); cut += 2048) {
        int due = 0;
        for (int level = 1; level <= 3; ++level)
            if (ends[level] <= cut) due = level + 1;
        auto g = Open(Bytes(pack.begin(), pack.begin() + long(cut)));
        if (due == 0) {
            EXPECT_FALSE(g) << "cut at " << cut;
            continue;
        }
        ASSERT_TRUE(g) << "cut at " << cut;
        EXPECT_EQ(g->getNumImgs(), due) << "cut at " << cut;
    }
    // One byte short of each level's end.
    for (int level = 1; level <= 3; ++level) {
        auto g = Open(Bytes(pack.begin(), pack.begin() + long(ends[level] - 1)));
        EXPECT_EQ(g ? g->getNumImgs() : 0, level == 1 ? 0 : level) << level;
    }
}

TEST_F(PhotoCDFile, OtherFilesAreNotPacks)
{
    Bytes pack = pcdtest::MakePack(1);
    Bytes overview = pack;
    std::memcpy(overview.data(), "PCD_OPA", 7);
    EXPECT_FALSE(Open(overview)) << "an overview pack";
    Bytes unmarked = pack;
    unmarked[2048 + 4] = 'X';
    EXPECT_FALSE(Open(unmarked));
    EXPECT_FALSE(Open(Bytes(pack.begin(), pack.begin() + 2054)));
}

TEST_F(PhotoCDFile, PlainLevelsAndTheirMeans)
{
    auto f = Open(pcdtest::MakePack(3));
    ASSERT_TRUE(f);
    for (int level = 1; level <= 3; ++level) {
        ASSERT_EQ(f->setCurrentImg(level), ilStatusOK);
        const Bytes got = ReadAll(*f);
        const int W = f->getXsize(), H = f->getYsize();
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const uint8_t *p = &got[(size_t(y) * size_t(W) + size_t(x)) * 3];
                ASSERT_EQ(p[0], pcdtest::DefaultSample(level, 0, x, y)) << level << " " << x << "," << y;
                ASSERT_EQ(p[1], pcdtest::DefaultSample(level, 1, x / 2, y / 2));
                ASSERT_EQ(p[2], pcdtest::DefaultSample(level, 2, x / 2, y / 2));
            }
        // A rectangle inside gives the same samples.
        Bytes part(5 * 3 * 3);
        ASSERT_EQ(f->readRect(7, 3, 0, 5, 3, 1, part.data(), 0, 0, 5, ilConfig(ilUChar, ilInterleaved, 3)),
                  ilStatusOK);
        EXPECT_EQ(0, std::memcmp(part.data(), &got[(3 * size_t(W) + 7) * 3], 15));
    }
    // Image 0: the rounded mean of each 2 x 2 block of Base/16's planes.
    ASSERT_EQ(f->setCurrentImg(0), ilStatusOK);
    const Bytes got = ReadAll(*f);
    auto mean = [](int plane, int x, int y) {
        int s = 2;
        for (int dy = 0; dy < 2; ++dy)
            for (int dx = 0; dx < 2; ++dx) s += pcdtest::DefaultSample(1, plane, 2 * x + dx, 2 * y + dy);
        return uint8_t(s >> 2);
    };
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 96; ++x) {
            const uint8_t *p = &got[(size_t(y) * 96 + size_t(x)) * 3];
            ASSERT_EQ(p[0], mean(0, x, y)) << x << "," << y;
            ASSERT_EQ(p[1], mean(1, x / 2, y / 2));
            ASSERT_EQ(p[2], mean(2, x / 2, y / 2));
        }
    // The YCC model is not turned into RGB by setColorModel: that is the
    // view's work.
    EXPECT_NE(f->setColorModel(ilRGB), ilStatusOK);
}

TEST(PhotoCDColour, TheRelationThroughTables)
{
    // Every luma and first chroma with every third second chroma (and the
    // last, 255), against the relation in doubles.
    int off = 0;
    std::vector<uint8_t> y(256), rgb(256 * 3);
    for (int i = 0; i < 256; ++i) y[size_t(i)] = uint8_t(i);
    for (int a = 0; a < 256; ++a)
        for (int b = 0; b < 256; b += 3) {
            const std::vector<uint8_t> c1(128, uint8_t(a)), c2(128, uint8_t(b));
            imagelib::PhotoCDRowToRGB(y.data(), c1.data(), c2.data(), 0, 256, rgb.data());
            for (int v = 0; v < 256; ++v) {
                const double L = 1.3584 * v, p = 2.2179 * (a - 156), q = 1.8215 * (b - 137);
                const double want[3] = {L + q, L - 0.194 * p - 0.509 * q, L + p};
                for (int k = 0; k < 3; ++k) {
                    const double r = std::min(255.0, std::max(0.0, std::floor(want[k] + 0.5)));
                    const int d = std::abs(int(rgb[size_t(v) * 3 + size_t(k)]) - int(r));
                    ASSERT_LE(d, 1) << v << " " << a << " " << b << " channel " << k;
                    off += d;
                }
            }
        }
    // Off by one only where the value is within rounding of a half: in
    // fewer than 1 sample in 20000.
    EXPECT_LT(off, 256 * 256 * 86 * 3 / 20000);
    // Chroma replicated: pixel x takes chroma x / 2, from any first column.
    const uint8_t luma[4] = {100, 100, 100, 100}, c1[2] = {156, 200}, c2[2] = {137, 137};
    uint8_t out[9];
    imagelib::PhotoCDRowToRGB(luma, c1, c2, 1, 3, out);
    EXPECT_EQ(out[2], 136);  // pixel 1: chroma 0, neutral
    EXPECT_EQ(out[5], 233);  // pixel 2: chroma 1
    EXPECT_EQ(out[8], 233);
}

// The vector form gives what the tables give, from any first column and
// for any length.
TEST(PhotoCDColour, VectorsAsTables)
{
    std::vector<uint8_t> y(600), c1(300), c2(300);
    uint32_t seed = 12345;
    auto next = [&] { return uint8_t((seed = seed * 1103515245 + 12345) >> 16); };
    for (auto *p : {&y, &c1, &c2})
        for (auto &v : *p) v = next();
    for (int x0 : {0, 1, 2, 7, 8, 9}) {
        for (int n : {0, 1, 7, 8, 9, 15, 16, 17, 63, 64, 65, 590}) {
            std::vector<uint8_t> tables(size_t(n) * 3 + 3, 0xAA), vectors(tables);
            imagelib::PhotoCDUseVectors(false);
            imagelib::PhotoCDRowToRGB(y.data(), c1.data(), c2.data(), x0, n, tables.data());
            imagelib::PhotoCDUseVectors(true);
            imagelib::PhotoCDRowToRGB(y.data(), c1.data(), c2.data(), x0, n, vectors.data());
            ASSERT_EQ(tables, vectors) << "from " << x0 << ", " << n << " pixels";
        }
    }
}

TEST_F(PhotoCDFile, RGBViewOwnedByTheFile)
{
    auto f = Open(pcdtest::MakePack(2));
    ASSERT_TRUE(f);
    ASSERT_EQ(f->setCurrentImg(2), ilStatusOK);
    EXPECT_EQ(getColorImg(f.get(), ilRGB, 1), nullptr);
    EXPECT_EQ(getColorImg(f.get(), ilRGBA, 0), nullptr);
    EXPECT_EQ(getColorImg(nullptr, ilRGB, 0), nullptr);
    ilImage *view = getColorImg(f.get(), ilRGB, 0);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view, getColorImg(f.get(), ilRGB, 0));
    EXPECT_EQ(view->getXsize(), 384);
    EXPECT_EQ(view->getColorModel(), ilRGB);
    const Bytes ycc = ReadAll(*f), rgb = ReadAll(*view);
    std::vector<uint8_t> want(384 * 3);
    for (int y = 0; y < 256; ++y) {
        std::vector<uint8_t> l(384), a(192), b(192);
        for (int x = 0; x < 384; ++x) l[size_t(x)] = ycc[(size_t(y) * 384 + size_t(x)) * 3];
        for (int x = 0; x < 192; ++x) {
            a[size_t(x)] = ycc[(size_t(y) * 384 + size_t(2 * x)) * 3 + 1];
            b[size_t(x)] = ycc[(size_t(y) * 384 + size_t(2 * x)) * 3 + 2];
        }
        imagelib::PhotoCDRowToRGB(l.data(), a.data(), b.data(), 0, 384, want.data());
        ASSERT_EQ(0, std::memcmp(want.data(), &rgb[size_t(y) * 384 * 3], 384 * 3)) << "row " << y;
    }
    // Writing is refused.
    EXPECT_NE(view->writeRect(0, 0, 0, 1, 1, 1, rgb.data(), 0, 0, 1, ilConfig(ilUChar, ilInterleaved, 3)), ilStatusOK);
}

TEST_F(PhotoCDFile, RotationField)
{
    const Bytes upright = [&] {
        auto f = Open(pcdtest::MakePack(1));
        f->setCurrentImg(1);
        return ReadAll(*f);
    }();
    struct Case {
        int rotation, orientation;
        bool turnedHere;
    };
    for (const Case c : {Case{0, 1, false}, Case{1, 8, false}, Case{2, 1, true}, Case{3, 6, false}}) {
        auto f = Open(pcdtest::MakePack(1, c.rotation));
        ASSERT_TRUE(f);
        EXPECT_EQ(f->getOrientation(), c.orientation) << c.rotation;
        ASSERT_EQ(f->setCurrentImg(1), ilStatusOK);
        EXPECT_EQ(getColorImg(f.get(), ilRGB, 0)->getOrientation(), c.orientation);
        const Bytes got = ReadAll(*f);
        // Stored as written; upside down turned a half here.
        for (int y = 0; y < 128; ++y)
            for (int x = 0; x < 192; ++x) {
                const int sx = c.turnedHere ? 191 - x : x, sy = c.turnedHere ? 127 - y : y;
                ASSERT_EQ(0, std::memcmp(&got[(size_t(y) * 192 + size_t(x)) * 3],
                                         &upright[(size_t(sy) * 192 + size_t(sx)) * 3], 3))
                    << "rotation " << c.rotation << " at " << x << "," << y;
            }
    }
}

// The wrapper's pixels are the transpose of the upright picture, for every
// orientation that turns a quarter, on memory images (whose upright reading
// is the library's own); other images and arguments give none.
TEST(PhotoCDWrapper, TransposeOfTheUprightPicture)
{
    const int UW = 5, UH = 7;  // the upright picture
    for (int o = 5; o <= 8; ++o) {
        ilMemImg image(ilSize(UW, UH, 1, 3), ilRGB, o);
        Bytes upright(size_t(UW * UH * 3));
        for (size_t i = 0; i < upright.size(); ++i) upright[i] = uint8_t(i * 7 + 3);
        ASSERT_EQ(image.writeRect(0, 0, 0, UW, UH, 1, upright.data(), 0, 0, UW, ilConfig(ilUChar, ilInterleaved, 3)),
                  ilStatusOK);
        std::unique_ptr<ilImage> t(ilRotZoomImg(&image, 0.0, 1.0, 1.0, 1, 6));
        ASSERT_TRUE(t) << o;
        EXPECT_EQ(t->getOrientation(), 1);
        ASSERT_EQ(t->getXsize(), UH);
        ASSERT_EQ(t->getYsize(), UW);
        for (int space : {ilStoredOrigin, ilUpperLeftOrigin}) {
            // Read in two bands of odd rectangles, as pages would.
            Bytes got(size_t(UW * UH * 3));
            const ilConfig config(ilUChar, ilInterleaved, 3, nullptr, 0, space);
            ASSERT_EQ(t->readRect(0, 0, 0, UH, 2, 1, got.data(), 0, 0, UH, config), ilStatusOK);
            ASSERT_EQ(t->readRect(2, 2, 0, UH - 2, UW - 2, 1, got.data(), 2, 2, UH, config), ilStatusOK);
            ASSERT_EQ(t->readRect(0, 2, 0, 2, UW - 2, 1, got.data(), 0, 2, UH, config), ilStatusOK);
            for (int y = 0; y < UW; ++y)
                for (int x = 0; x < UH; ++x)
                    ASSERT_EQ(0, std::memcmp(&got[size_t(y * UH + x) * 3], &upright[size_t(x * UW + y) * 3], 3))
                        << "orientation " << o << " at " << x << "," << y;
        }
    }
    ilMemImg plain(ilSize(4, 4, 1, 3), ilRGB, 1), flipped(ilSize(4, 4, 1, 3), ilRGB, 3);
    EXPECT_EQ(ilRotZoomImg(&plain, 0.0, 1.0, 1.0, 1, 6), nullptr);
    EXPECT_EQ(ilRotZoomImg(&flipped, 0.0, 1.0, 1.0, 1, 6), nullptr);
    ilMemImg turned(ilSize(4, 4, 1, 3), ilRGB, 6);
    EXPECT_EQ(ilRotZoomImg(nullptr, 0.0, 1.0, 1.0, 1, 6), nullptr);
    EXPECT_EQ(ilRotZoomImg(&turned, 90.0, 1.0, 1.0, 1, 6), nullptr);
    EXPECT_EQ(ilRotZoomImg(&turned, 0.0, 2.0, 1.0, 1, 6), nullptr);
    EXPECT_EQ(ilRotZoomImg(&turned, 0.0, 1.0, 1.0, 0, 6), nullptr);
    EXPECT_EQ(ilRotZoomImg(&turned, 0.0, 1.0, 1.0, 1, 1), nullptr);
}


// ---------------------------------------------------------------------------
// Coded residuals on hand-made streams.

// Bits written most significant first.
struct Bits {
    Bytes bytes;
    size_t n = 0;
    void put(uint64_t v, int len)
    {
        for (int i = len - 1; i >= 0; --i, ++n) {
            if (n % 8 == 0) bytes.push_back(0);
            if ((v >> i) & 1) bytes.back() |= uint8_t(0x80 >> (n % 8));
        }
    }
    void row(int plane, int row) { put(uint64_t(0xFFFFFE) << 16 | uint64_t(plane) << 14 | uint64_t(row) << 1, 40); }
};

// '0' 0, '10' +1, '110' -1, '1110' +100; nothing codes '1111'.
const struct {
    int len;
    uint16_t code;
    int8_t value;
} kCodes[] = {{1, 0x0000, 0}, {2, 0x8000, 1}, {3, 0xC000, -1}, {4, 0xE000, 100}};

Bytes Table()
{
    Bytes t{uint8_t(std::size(kCodes) - 1)};
    for (const auto &c : kCodes) t.insert(t.end(), {uint8_t(c.len - 1), uint8_t(c.code >> 8), uint8_t(c.code), uint8_t(c.value)});
    return t;
}

void PutValue(Bits &b, int v)
{
    for (const auto &c : kCodes)
        if (c.value == v) return b.put(c.code >> (16 - c.len), c.len);
    FAIL() << "no code for " << v;
}

struct Planes {
    int w, h;
    Bytes luma, c1, c2;
    Planes(int w_, int h_) : w(w_), h(h_), luma(size_t(w * h)), c1(size_t(w * h / 4)), c2(c1.size())
    {
        for (size_t i = 0; i < luma.size(); ++i) luma[i] = uint8_t(i % 3 == 0 ? 250 : i % 3 == 1 ? 0 : 60);
        for (size_t i = 0; i < c1.size(); ++i) c1[i] = c2[i] = uint8_t(100 + i);
    }
    bool decode(const Bytes &stream, int tables, size_t n = SIZE_MAX)
    {
        Bytes d(stream);
        if (n > d.size()) n = d.size();
        d.resize(n + 16, 0);
        return imagelib::PhotoCDResiduals(d.data(), n, tables, luma.data(), c1.data(), c2.data(), w, h);
    }
};

// Tables, a few zero bytes (the rows begin at a later sector in a pack),
// then the rows.
Bytes Stream(int tables, const Bits &rows)
{
    Bytes s;
    for (int t = 0; t < tables; ++t) {
        const Bytes one = Table();
        s.insert(s.end(), one.begin(), one.end());
    }
    s.insert(s.end(), 5, 0);
    s.insert(s.end(), rows.bytes.begin(), rows.bytes.end());
    return s;
}

TEST(PhotoCDResiduals, RowsEndingsAndRefusals)
{
    const int W = 8, H = 4;
    const int deltas[8] = {1, -1, 0, 100, 1, 1, -1, 0};
    // Every luma row in full, then the end: deltas added and clamped.
    {
        Bits b;
        for (int y = 0; y < H; ++y) {
            b.row(0, y);
            for (int d : deltas) PutValue(b, d);
        }
        b.row(0, H);
        Planes p(W, H), before(W, H);
        ASSERT_TRUE(p.decode(Stream(1, b), 1));
        for (int i = 0; i < W * H; ++i)
            ASSERT_EQ(p.luma[size_t(i)], std::clamp(before.luma[size_t(i)] + deltas[i % W], 0, 255)) << i;
        EXPECT_EQ(p.c1, before.c1);
    }
    // Chroma rows (numbered in luma rows) of three tables.
    {
        Bits b;
        b.row(2, 2);
        for (int i = 0; i < W / 2; ++i) PutValue(b, 1);
        b.row(3, 0);
        for (int i = 0; i < W / 2; ++i) PutValue(b, -1);
        b.row(0, H);
        Planes p(W, H), before(W, H);
        ASSERT_TRUE(p.decode(Stream(3, b), 3));
        for (int i = 0; i < W / 2; ++i) {
            EXPECT_EQ(p.c1[size_t(W / 2 + i)], before.c1[size_t(W / 2 + i)] + 1);
            EXPECT_EQ(p.c2[size_t(i)], before.c2[size_t(i)] - 1);
        }
        EXPECT_EQ(p.luma, before.luma);
    }
    struct Case {
        const char *name;
        int tables;
        std::function<void(Bits &)> rows;
        bool ok;
    };
    const Case cases[] = {
        {"a row ending early", 1, [](Bits &b) { b.row(0, 1); PutValue(b, 1); PutValue(b, 1); b.row(0, H); }, true},
        {"data ending without the end row", 1, [](Bits &b) { b.row(0, 0); PutValue(b, 1); }, true},
        {"no rows at all", 1, [](Bits &) {}, true},
        {"a row longer than the image", 1, [](Bits &b) { b.row(0, 0); for (int i = 0; i <= W; ++i) PutValue(b, 1); b.row(0, H); }, false},
        {"a code no table holds", 1, [](Bits &b) { b.row(0, 0); b.put(0xF, 4); b.row(0, H); }, false},
        {"a row past the image", 1, [](Bits &b) { b.row(0, H + 1); PutValue(b, 1); b.row(0, H); }, false},
        {"plane 1", 3, [](Bits &b) { b.row(1, 0); PutValue(b, 1); b.row(0, H); }, false},
        {"chroma where only luma is coded", 1, [](Bits &b) { b.row(2, 0); PutValue(b, 1); b.row(0, H); }, false},
        {"no sync after a full row", 1, [](Bits &b) { b.row(0, 0); for (int i = 0; i < W; ++i) PutValue(b, 1); b.put(0, 8); b.row(0, H); }, false},
    };
    for (const Case &c : cases) {
        Bits b;
        c.rows(b);
        Planes p(W, H);
        EXPECT_EQ(p.decode(Stream(c.tables, b), c.tables), c.ok) << c.name;
    }
    // Tables that cannot be: a code longer than 16 bits, entries past the end.
    Bits end;
    end.row(0, H);
    Bytes tooLong = Stream(1, end);
    tooLong[1 + 4 * 2] = 16;
    Planes p(W, H);
    EXPECT_FALSE(p.decode(tooLong, 1));
    EXPECT_FALSE(p.decode(Bytes{200, 0, 0}, 1));
    EXPECT_FALSE(p.decode(Stream(1, end), 2));
}

// Every byte of a stream flipped, and every cut: an answer, never a fault
// (the sanitizers watch the reads and writes).
TEST(PhotoCDResiduals, FlippedAndCutStreams)
{
    const int W = 16, H = 6;
    Bits b;
    for (int y = 0; y < H; ++y) {
        b.row(0, y);
        for (int x = 0; x < W; ++x) PutValue(b, (x * 7 + y) % 5 == 0 ? 100 : (x + y) % 3 - 1);
        if (y % 2) {
            b.row(2, y - 1);
            for (int x = 0; x < W / 2; ++x) PutValue(b, 1);
            b.row(3, y - 1);
            for (int x = 0; x < W / 2; ++x) PutValue(b, -1);
        }
    }
    b.row(0, H);
    const Bytes stream = Stream(3, b);
    {
        Planes p(W, H);
        ASSERT_TRUE(p.decode(stream, 3));
    }
    for (size_t i = 0; i < stream.size(); ++i)
        for (uint8_t mask : {uint8_t(0x01), uint8_t(0x10), uint8_t(0xFF)}) {
            Bytes s = stream;
            s[i] ^= mask;
            Planes p(W, H);
            p.decode(s, 3);
        }
    for (size_t n = 0; n <= stream.size(); ++n) {
        Planes p(W, H);
        p.decode(stream, 3, n);
    }
}

TEST(PhotoCDUpsample, DoublingByNeighbours)
{
    const uint8_t in[6] = {10, 20, 31, 40, 50, 60};  // 3 x 2
    uint8_t out[24];
    imagelib::PhotoCDUpsample(in, 3, 2, out);
    const uint8_t want[24] = {10, 15, 20, 26, 31, 31,   //
                              25, 30, 35, 40, 46, 46,   // means of four between columns
                              40, 45, 50, 55, 60, 60,   //
                              40, 45, 50, 55, 60, 60};  // the last row repeated
    EXPECT_EQ(0, std::memcmp(out, want, 24));
}

// Levels declared past the end of the pack, or out of order, are not offered.
TEST_F(PhotoCDFile, CodedLevelsDeclaredPastTheEnd)
{
    Bytes pack = pcdtest::MakePack(3);
    // 4Base: a table of one code at sector 388, one row of its luma, the end.
    pack.resize(388 * 2048, 0);
    Bits rows;
    rows.row(0, 5);
    for (int i = 0; i < 1536; ++i) PutValue(rows, i % 2 ? 1 : 0);
    rows.row(0, 1024);
    const Bytes level = Stream(1, rows);
    pack.insert(pack.end(), level.begin(), level.end());
    pack.resize(391 * 2048, 0);
    auto declare = [&](int highest, unsigned end4, unsigned end16) {
        Bytes p = pack;
        p[0xE02] = uint8_t(highest << 2);
        p[0xE03] = uint8_t(end4 >> 8);
        p[0xE04] = uint8_t(end4);
        p[0xE05] = uint8_t(end16 >> 8);
        p[0xE06] = uint8_t(end16);
        return p;
    };
    struct Case {
        int highest;
        unsigned end4, end16;
        int images;
    };
    for (const Case c : {Case{1, 391, 0, 5}, Case{0, 391, 0, 4}, Case{1, 392, 0, 4}, Case{1, 389, 0, 4},
                         Case{2, 391, 0, 5}, Case{2, 391, 391 + 15, 5}, Case{3, 0xFFFF, 0xFFFF, 4}}) {
        auto f = Open(declare(c.highest, c.end4, c.end16));
        ASSERT_TRUE(f);
        EXPECT_EQ(f->getNumImgs(), c.images) << c.highest << " " << c.end4 << " " << c.end16;
    }
    auto f = Open(declare(1, 391, 0));
    ASSERT_EQ(f->setCurrentImg(4), ilStatusOK);
    EXPECT_EQ(f->getXsize(), 1536);
    const Bytes got = ReadAll(*f);
    // Row 5 took its residuals: +1 at odd columns over the doubled Base.
    Bytes base(768 * 512), doubled(1536 * 1024);
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 768; ++x) base[size_t(y) * 768 + size_t(x)] = pcdtest::DefaultSample(3, 0, x, y);
    imagelib::PhotoCDUpsample(base.data(), 768, 512, doubled.data());
    for (int y = 4; y <= 6; ++y)
        for (int x = 0; x < 1536; ++x) {
            const int v = doubled[size_t(y) * 1536 + size_t(x)] + (y == 5 && x % 2 ? 1 : 0);
            ASSERT_EQ(got[(size_t(y) * 1536 + size_t(x)) * 3], std::min(v, 255)) << x << "," << y;
        }
    // Codes no table holds in the row (after the table's 17 bytes, 5 zero
    // bytes and the row's 5): the image is refused and has no view; the
    // others still read.
    Bytes damaged = declare(1, 391, 0);
    damaged[388 * 2048 + 17 + 5 + 5] = 0xFF;
    auto g = Open(damaged);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->setCurrentImg(4), ilStatusDamaged);
    EXPECT_EQ(getColorImg(g.get(), ilRGB, 0), nullptr);
    Bytes one(3);
    EXPECT_NE(g->readRect(0, 0, 0, 1, 1, 1, one.data(), 0, 0, 1, ilConfig(ilUChar, ilInterleaved, 3)), ilStatusOK);
    EXPECT_EQ(g->setCurrentImg(3), ilStatusOK);
    EXPECT_NE(getColorImg(g.get(), ilRGB, 0), nullptr);
}

}  // namespace
