// The image library: configurations, memory images in every orientation and
// colour model, SGI files written and read back (any rectangle, both
// coordinate spaces), the run-length rows, and damaged files refused.
// Files of other writers are compared in imagelib_peers_test.py.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "ImageLib.h"
#include "SgiFile.h"
#include "testsupport/ScopedEnv.h"
#include "testsupport/TempDir.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Reads the whole file as raw bytes; a path that cannot be opened gives an empty vector, which the
// size check on written files would catch.
Bytes ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Truncates, so each call replaces whatever an earlier case left at the same path; the
// damaged-file loops reuse one name for every case.
void WriteFile(const std::string &path, const Bytes &b)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(b.data()), std::streamsize(b.size()));
}

// Big-endian, high byte first, as the SGI header fields and row tables are laid out; bits of v
// above the low 16 are dropped.
void Put16(Bytes &b, size_t at, unsigned v)
{
    b[at] = uint8_t(v >> 8);
    b[at + 1] = uint8_t(v);
}
// Two big-endian halves: 0x00000248 becomes the bytes 00 00 02 48.
void Put32(Bytes &b, size_t at, uint32_t v)
{
    Put16(b, at, v >> 16);
    Put16(b, at + 2, v & 0xFFFF);
}

// A header of an SGI file.
Bytes Header(int storage, int bpc, int dimension, int x, int y, int z)
{
    // 512 bytes, zero except the fields set below: byte 2 the storage kind (0 verbatim, 1
    // run-length), byte 3 bytes per sample, bytes 4 to 11 the dimension and three sizes as 16-bit
    // values, and bytes 16 to 19 the 32-bit maximum sample, 255 or 65535 by sample width.
    Bytes h(512, 0);
    Put16(h, 0, 474);
    h[2] = uint8_t(storage);
    h[3] = uint8_t(bpc);
    Put16(h, 4, unsigned(dimension));
    Put16(h, 6, unsigned(x));
    Put16(h, 8, unsigned(y));
    Put16(h, 10, unsigned(z));
    Put32(h, 16, bpc == 1 ? 255 : 65535);
    return h;
}

// A run-length file whose every row is one literal run of its stored
// samples (channel c, stored row r, column i: f(c, r, i)).
template <typename F> Bytes RleFile(int x, int y, int z, F f)
{
    // Storage 1 (run-length), one byte a sample, dimension 3.
    Bytes b = Header(1, 1, 3, x, y, z);
    // Two tables follow the header, row starts then row lengths, 4 bytes for each of the y × z
    // stored rows; for 20 × 3 × 3 they end at 512 + 72 = 584, where the first row's runs begin.
    const size_t tables = 512 + size_t(8) * size_t(y) * size_t(z);
    b.resize(tables);
    for (int c = 0; c < z; ++c) {
        for (int r = 0; r < y; ++r) {
            // Rows are numbered channel by channel, all of channel 0 first, so in a 3-row,
            // 3-channel file entry 4 is channel 1, stored row 1.
            const size_t entry = size_t(c) * size_t(y) + size_t(r);
            // The start is recorded before the row's bytes are appended, so it points at the row's
            // first count byte.
            Put32(b, 512 + 4 * entry, uint32_t(b.size()));
            const size_t before = b.size();
            // A literal run holds at most 127 samples because the count sits in the low seven bits
            // beside the 0x80 flag; 301 samples make runs of 127, 127 and 47.
            for (int i = 0; i < x; i += 127) {
                const int n = std::min(127, x - i);
                b.push_back(uint8_t(0x80 | n));
                for (int k = 0; k < n; ++k) b.push_back(f(c, r, i + k));
            }
            // A zero count ends the row; the 301-sample row then stores 3 count bytes, 301 samples
            // and this marker, 305 bytes.
            b.push_back(0);
            // The length table starts y × z entries after the start table; the length counts the
            // row's bytes including the end marker.
            Put32(b, 512 + 4 * (size_t(y) * size_t(z) + entry), uint32_t(b.size() - before));
        }
    }
    return b;
}

// Owns what the library returns for read mode; a refused file comes back as a null pointer, which
// the tests check directly.
std::unique_ptr<ilFileImg> Open(const std::string &path) { return std::unique_ptr<ilFileImg>(ilOpenImgFile(path.c_str(), "r")); }

TEST(ImageLib, ConfigTakesOnlyWhatTheLibraryMoves)
{
    struct Case {
        const char *what;
        ilConfig config;
        bool ok;
    };
    static const int list[] = {0};
    // The constructor arguments are given as plain numbers, in the order of the named form used in
    // the orientation test: sample type, order, channel count, channel list, channel offset,
    // coordinate space, colour model.
    const Case cases[] = {
        {"8-bit interleaved, top origin", ilConfig(2, 1, 3, nullptr, 0, 1, 0), true},
        {"stored order", ilConfig(2, 1, 1, nullptr, 0, 0, 0), true},
        {"four channels", ilConfig(2, 1, 4, nullptr, 0, 1, 0), true},
        {"16-bit samples", ilConfig(3, 1, 3, nullptr, 0, 1, 0), false},
        {"planar order", ilConfig(2, 2, 3, nullptr, 0, 1, 0), false},
        {"no channels", ilConfig(2, 1, 0, nullptr, 0, 1, 0), false},
        {"five channels", ilConfig(2, 1, 5, nullptr, 0, 1, 0), false},
        {"a channel list", ilConfig(2, 1, 1, list, 0, 1, 0), false},
        {"a channel offset", ilConfig(2, 1, 1, nullptr, 1, 1, 0), false},
        {"another coordinate space", ilConfig(2, 1, 1, nullptr, 0, 2, 0), false},
        {"a forced colour model", ilConfig(2, 1, 3, nullptr, 0, 1, 3), false},
    };
    // A refused configuration keeps its failure in its status, so a read that uses it must fail
    // too rather than go ahead.
    ilMemImg image(ilSize(2, 2, 1, 1), ilGrey);
    uint8_t buffer[16] = {};
    for (const Case &c : cases) {
        EXPECT_EQ(c.config.status == ilStatusOK, c.ok) << c.what;
        if (!c.ok) {
            EXPECT_NE(image.readRect(0, 0, 0, 1, 1, 1, buffer, 0, 0, 1, c.config), ilStatusOK) << c.what;
        }
    }
    EXPECT_EQ(ilHwAccelerate(0), 0);
    EXPECT_EQ(ilMpSetMaxProcs(0, 0), 0);
}

// Every orientation: the upright pixel (x, y) is where TIFF's numbering puts it.
TEST(ImageLib, MemoryImagesInEveryOrientation)
{
    const int W = 5, H = 3;
    // Orientations 5 to 8 swap the axes, so the stored extent is 3 × 5 instead of 5 × 3; only the
    // pixel count is the same for all eight.
    for (int o = 1; o <= 8; ++o) {
        ilMemImg image(ilSize(W, H, 1, 1), ilGrey, o);
        ASSERT_EQ(image.getStatus(), ilStatusOK);
        int sw = 0, sh = 0;
        image.storedExtent(sw, sh);
        EXPECT_EQ(sw * sh, W * H);
        // Fill upright with 10 y + x, then find each value in storage.
        const ilConfig upright(ilUChar, ilInterleaved, 1, nullptr, 0, ilUpperLeftOrigin);
        uint8_t in[H][W];
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) in[y][x] = uint8_t(10 * y + x);
        ASSERT_EQ(image.writeRect(0, 0, 0, W, H, 1, in, 0, 0, W, upright), ilStatusOK);
        for (int y = 0; y < H; ++y) {
            for (int x = 0; x < W; ++x) {
                // Maps upright (x, y) to its stored place; for orientation 6 with W = 5, upright
                // (4, 0) lands at stored (0, 0), the first byte of a stored row 3 wide.
                int sx = x, sy = y;
                switch (o) {
                case 2: sx = W - 1 - x; break;
                case 3: sx = W - 1 - x, sy = H - 1 - y; break;
                case 4: sy = H - 1 - y; break;
                case 5: sx = y, sy = x; break;
                case 6: sx = y, sy = W - 1 - x; break;
                case 7: sx = H - 1 - y, sy = W - 1 - x; break;
                case 8: sx = H - 1 - y, sy = x; break;
                }
                // Stored rows are sw bytes wide, so the stored index is sy × sw + sx.
                EXPECT_EQ(image.data()[sy * sw + sx], in[y][x]) << "orientation " << o << " at " << x << "," << y;
            }
        }
        // Stored order reads storage as it lies.
        const ilConfig stored(ilUChar, ilInterleaved, 1, nullptr, 0, ilStoredOrigin);
        std::vector<uint8_t> out(size_t(W * H));
        // With the stored origin the rectangle is given in the stored extent, so for orientations
        // 5 to 8 it is 3 wide and 5 high.
        ASSERT_EQ(image.readRect(0, 0, 0, sw, sh, 1, out.data(), 0, 0, sw, stored), ilStatusOK);
        EXPECT_EQ(0, std::memcmp(out.data(), image.data(), out.size()));
    }
}

TEST(ImageLib, ColourModelsDeliveredAsRGB)
{
    struct Case {
        int model, channels;
        uint8_t pixel[4];
        uint8_t rgb[3];
    };
    // ABGR with bytes 1, 2, 3, 4 has alpha 1, blue 2, green 3 and red 4, so its RGB is 4, 3, 2;
    // RGBA likewise drops its fourth byte.
    const Case cases[] = {
        {ilGrey, 1, {77}, {77, 77, 77}},        {ilGreyAlt, 1, {78}, {78, 78, 78}},
        {ilRGB, 3, {1, 2, 3}, {1, 2, 3}},       {ilRGBA, 4, {1, 2, 3, 4}, {1, 2, 3}},
        {ilBGR, 3, {1, 2, 3}, {3, 2, 1}},       {ilABGR, 4, {1, 2, 3, 4}, {4, 3, 2}},
    };
    for (const Case &c : cases) {
        ilMemImg image(ilSize(3, 2, 1, c.channels), c.model, 4, 2, 1);
        ASSERT_EQ(image.getStatus(), ilStatusOK) << c.model;
        // Every pixel gets the same samples, byte i taking channel i mod channels, so each pixel
        // read back must be the case's RGB triple.
        for (size_t i = 0; i < image.dataBytes(); ++i) image.data()[i] = c.pixel[i % size_t(c.channels)];
        EXPECT_EQ(image.getCsize(), c.channels);
        // After the change the image reports three channels, so the read below must ask for three,
        // as the channel-count rule in the rectangle test demands.
        ASSERT_EQ(image.setColorModel(ilRGB), ilStatusOK) << c.model;
        EXPECT_EQ(image.getColorModel(), ilRGB);
        EXPECT_EQ(image.getCsize(), 3);
        uint8_t out[2][3][3] = {};
        ASSERT_EQ(image.readRect(0, 0, 0, 3, 2, 1, out, 0, 0, 3, ilConfig(ilUChar, ilInterleaved, 3)), ilStatusOK);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
                for (int k = 0; k < 3; ++k) EXPECT_EQ(out[y][x][k], c.rgb[k]) << "model " << c.model;
        // A converted image is not written; its own model undoes the conversion.
        EXPECT_EQ(image.writeRect(0, 0, 0, 1, 1, 1, out, 0, 0, 1, ilConfig(ilUChar, ilInterleaved, 3)) == ilStatusOK,
                  c.model == ilRGB);
        // Setting the image's own model back brings its original channel count back.
        EXPECT_EQ(image.setColorModel(c.model), ilStatusOK);
        EXPECT_EQ(image.getCsize(), c.channels);
    }
    // A model the library does not know stays as it is, with a status.
    ilMemImg other(ilSize(2, 2, 1, 2), 4);
    ASSERT_EQ(other.getStatus(), ilStatusOK);
    EXPECT_NE(other.setColorModel(ilRGB), ilStatusOK);
    EXPECT_NE(other.getStatus(), ilStatusOK);
    EXPECT_EQ(other.getColorModel(), 4);
    EXPECT_EQ(other.getCsize(), 2);
    // A known model with the wrong channel count is refused at creation.
    EXPECT_NE(ilMemImg(ilSize(2, 2, 1, 2), ilRGB).getStatus(), ilStatusOK);
}

TEST(ImageLib, RectanglesAreCheckedAgainstImageAndBuffer)
{
    // A 4 × 3 grey image; the 64-byte buffer covers every accepted case.
    ilMemImg image(ilSize(4, 3, 1, 1), ilGrey);
    const ilConfig c(ilUChar, ilInterleaved, 1);
    uint8_t buf[64] = {};
    struct Case {
        const char *what;
        int x, y, z, nx, ny, nz, bx, by, row;
        bool ok;
    };
    // Inside a wider buffer: rows of 8 bytes, origin (3, 2), so the last byte touched is 3 × 8 + 4
    // = 28, within 64. Shorter rows: buffer column 1 plus 4 columns needs 5 bytes of a 4-byte row.
    const Case cases[] = {
        {"the whole image", 0, 0, 0, 4, 3, 1, 0, 0, 4, true},
        {"one pixel at the far corner", 3, 2, 0, 1, 1, 1, 0, 0, 1, true},
        {"placed inside a wider buffer", 1, 1, 0, 2, 2, 1, 3, 2, 8, true},
        {"past the right edge", 3, 0, 0, 2, 1, 1, 0, 0, 4, false},
        {"past the bottom", 0, 2, 0, 1, 2, 1, 0, 0, 4, false},
        {"negative origin", -1, 0, 0, 1, 1, 1, 0, 0, 4, false},
        {"empty", 0, 0, 0, 0, 1, 1, 0, 0, 4, false},
        {"depth other than one", 0, 0, 1, 1, 1, 1, 0, 0, 4, false},
        {"two slices", 0, 0, 0, 1, 1, 2, 0, 0, 4, false},
        {"buffer rows shorter than the rectangle", 0, 0, 0, 4, 1, 1, 1, 0, 4, false},
        {"negative buffer origin", 0, 0, 0, 1, 1, 1, 0, -1, 4, false},
    };
    for (const Case &k : cases) {
        EXPECT_EQ(image.readRect(k.x, k.y, k.z, k.nx, k.ny, k.nz, buf, k.bx, k.by, k.row, c) == ilStatusOK, k.ok)
            << k.what;
    }
    // A null buffer is refused even for a single pixel.
    EXPECT_NE(image.readRect(0, 0, 0, 1, 1, 1, nullptr, 0, 0, 1, c), ilStatusOK);
    // The channel count must be the image's.
    EXPECT_NE(image.readRect(0, 0, 0, 1, 1, 1, buf, 0, 0, 1, ilConfig(ilUChar, ilInterleaved, 3)), ilStatusOK);
}

TEST(ImageLib, PageRows)
{
    struct Case {
        int w, h, c, rows;
    };
    // 4096 × 3 = 12288 bytes a row and 262144 / 12288 = 21 rows; 512 × 4 = 2048 gives 128; 300000
    // × 4 exceeds 262144, the quotient is 0 and the floor of 1 applies; 100 × 1 would allow 2621
    // rows but the height caps it at 10.
    const Case cases[] = {{4096, 4096, 3, 21}, {100, 10, 1, 10}, {262144, 5, 1, 1}, {300000, 5, 4, 1},
                          {512, 1000, 4, 128}, {1, 1, 1, 1}};
    for (const Case &k : cases) EXPECT_EQ(imagelib::SgiPageRows(k.w, k.h, k.c), k.rows) << k.w << "x" << k.h;
}

TEST(ImageLib, RunLengthRows)
{
    struct Case {
        const char *what;
        Bytes in;
        int bpc, width;
        bool ok;
        Bytes out;
    };
    // A count byte with the high bit set is followed by that many literal samples, without it by
    // one sample repeated that many times, and zero ends the row: 0x82 copies 5 and 6, then 0x03
    // repeats 9 three times.
    const Case cases[] = {
        {"a literal and a repeat", {0x82, 5, 6, 0x03, 9, 0}, 1, 5, true, {5, 6, 9, 9, 9}},
        {"no end marker needed once full", {0x04, 7}, 1, 4, true, {7, 7, 7, 7}},
        {"bytes after a full row are ignored", {0x02, 1, 0x85, 1, 2}, 1, 2, true, {1, 1}},
        {"16-bit samples scale to 8 bits", {0x00, 0x83, 0, 0, 0x80, 0x80, 0xFF, 0xFF, 0x00, 0x01, 0x01, 0x00, 0, 0},
         2, 4, true, {0, 128, 255, 1}},
        {"ends before the row is full", {0x02, 1, 0}, 1, 3, false, {}},
        {"runs out of bytes", {0x02, 1}, 1, 3, false, {}},
        {"a repeat longer than the row", {0x05, 1}, 1, 3, false, {}},
        {"a literal longer than the row", {0x84, 1, 2, 3, 4}, 1, 3, false, {}},
        {"a literal past the stored bytes", {0x83, 1, 2}, 1, 3, false, {}},
        {"a repeat without its value", {0x03}, 1, 3, false, {}},
        {"nothing at all", {}, 1, 1, false, {}},
        {"an odd byte of 16-bit data", {0x00, 0x81, 0x12}, 2, 1, false, {}},
    };
    // With two-byte samples the counts take two bytes as well: 0x0083 is a literal of 0x0000,
    // 0x8080 and 0xFFFF, 0x0001 repeats 0x0100 once, and 0x0000 ends; 32896 scales to (32896 × 255
    // + 32767) / 65535 = 128 and 256 to 98047 / 65535 = 1.
    for (const Case &c : cases) {
        // The 0xEE fill exposes any sample the decoder leaves unwritten, since no accepted case
        // expects that value.
        Bytes out(size_t(c.width), 0xEE);
        EXPECT_EQ(imagelib::DecodeSgiRow(c.in.data(), c.in.size(), c.bpc, out.data(), c.width), c.ok) << c.what;
        if (c.ok) {
            EXPECT_EQ(out, c.out) << c.what;
        }
    }
}

// Long rows of mixed runs (lengths 1 to 127, so both the block copies away
// from the row's ends and the exact ones near them), decoded against the
// samples the runs were made from; a stream cut short anywhere is refused.
TEST(ImageLib, LongRunLengthRowsDecodeExactly)
{
    // A fixed seed with a linear congruential step gives the same runs on every run; next(n) takes
    // the bits from the eighth upward, reduced mod n.
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    for (int width : {1, 127, 128, 129, 255, 1000, 4099}) {
        Bytes in, expected;
        while (int(expected.size()) < width) {
            // Each run is 1 to 127 samples, clipped to what the row still needs, so the stream
            // fills the row exactly and ends on a sample byte with no end marker.
            const int count = int(std::min<uint32_t>(1 + next(127), uint32_t(width) - uint32_t(expected.size())));
            // The same generator picks literal or repeat, about half each.
            if (next(2)) {
                in.push_back(uint8_t(0x80 | count));
                for (int k = 0; k < count; ++k) {
                    in.push_back(uint8_t(next(256)));
                    expected.push_back(in.back());
                }
            } else {
                const uint8_t v = uint8_t(next(256));
                in.push_back(uint8_t(count));
                in.push_back(v);
                expected.insert(expected.end(), size_t(count), v);
            }
        }
        Bytes out(size_t(width), 0xEE);
        ASSERT_TRUE(imagelib::DecodeSgiRow(in.data(), in.size(), 1, out.data(), width)) << width;
        EXPECT_EQ(out, expected) << width;
        // The stream cut anywhere before its last byte: never a full row.
        for (size_t cut = 0; cut + 1 < in.size(); cut += 1 + in.size() / 97) {
            const Bytes part(in.begin(), in.begin() + ptrdiff_t(cut));
            EXPECT_FALSE(imagelib::DecodeSgiRow(part.data(), part.size(), 1, out.data(), width)) << width << " " << cut;
        }
    }
}

// Rectangles of RGB and RGBA run-length files (channels decoded apart,
// then interleaved) hold the samples of the same place in the whole.
TEST(ImageLib, RectanglesOfInterleavedChannelFiles)
{
    testsupport::TempDir dir;
    // 301 columns make three literal runs per row (127, 127, 47), so the boxes cross run
    // boundaries.
    const int W = 301, H = 37;
    // The sum wraps mod 256 in uint8_t; the check uses the same function, so the wrap matches.
    auto sample = [](int c, int r, int i) { return uint8_t(c * 61 + r * 13 + i * 7); };
    for (int channels : {3, 4}) {
        const std::string path = dir.file("c" + std::to_string(channels) + ".sgi");
        WriteFile(path, RleFile(W, H, channels, sample));
        std::unique_ptr<ilFileImg> f = Open(path);
        ASSERT_TRUE(f);
        const ilConfig config(ilUChar, ilInterleaved, channels);
        struct Box {
            int x, y, nx, ny;
        };
        for (const Box b : {Box{0, 0, W, H}, Box{1, 2, W - 2, H - 5}, Box{150, 10, 1, 1}, Box{W - 1, 0, 1, H}}) {
            Bytes out(size_t(b.nx * b.ny * channels));
            ASSERT_EQ(f->readRect(b.x, b.y, 0, b.nx, b.ny, 1, out.data(), 0, 0, b.nx, config), ilStatusOK);
            for (int y = 0; y < b.ny; ++y)
                for (int x = 0; x < b.nx; ++x)
                    for (int c = 0; c < channels; ++c)
                        ASSERT_EQ(out[size_t((y * b.nx + x) * channels + c)], sample(c, H - 1 - (b.y + y), b.x + x))
                            << channels << " channels, " << b.x << "," << b.y << " " << b.nx << "x" << b.ny;
        }
    }
}

// Written files: exact size and header, read back through any rectangle in
// both coordinate spaces.
TEST(ImageLib, WrittenFilesReadBack)
{
    testsupport::TempDir dir;
    for (int channels = 1; channels <= 4; ++channels) {
        const int W = 37, H = 23;
        const std::string path = dir.file("w" + std::to_string(channels) + ".sgi");
        Bytes pixels(size_t(W * H * channels));
        // The i / 97 term keeps the pattern from repeating with the period of the i × 7 term
        // alone.
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 7 + i / 97);
        {
            // The file is read back only after this scope ends and the object is destroyed.
            std::unique_ptr<ilFileImg> f(ilCreateImgFile(path.c_str(), ilSize(W, H, 1, channels), ilUChar,
                                                          ilInterleaved, "SGI", ilSize(W, H, 1, channels)));
            ASSERT_TRUE(f);
            ASSERT_EQ(f->getStatus(), ilStatusOK);
            EXPECT_EQ(f->getPageSize().x, W);
            EXPECT_EQ(f->getPageSize().y, H);
            const ilConfig c(ilUChar, ilInterleaved, channels);
            // Two pieces: the lower rows whole, then the top rows in two halves.
            ASSERT_EQ(f->writeRect(0, 10, 0, W, H - 10, 1, pixels.data(), 0, 10, W, c), ilStatusOK);
            ASSERT_EQ(f->writeRect(0, 0, 0, 20, 10, 1, pixels.data(), 0, 0, W, c), ilStatusOK);
            ASSERT_EQ(f->writeRect(20, 0, 0, W - 20, 10, 1, pixels.data(), 20, 0, W, c), ilStatusOK);
        }
        const Bytes file = ReadFile(path);
        // Verbatim storage is the header and one byte per sample with no tables: for 3 channels 37
        // × 23 × 3 = 2553, so 3065 bytes.
        ASSERT_EQ(file.size(), size_t(512 + W * H * channels));
        EXPECT_EQ(file[0] << 8 | file[1], 474);
        EXPECT_EQ(file[2], 0);  // verbatim
        EXPECT_EQ(file[3], 1);
        EXPECT_EQ(file[10] << 8 | file[11], channels);
        EXPECT_EQ(file[19], 255);  // pixmax
        // Channel 0 of the stored bottom row is the image's last row.
        EXPECT_EQ(file[512], pixels[size_t((H - 1) * W * channels)]);

        std::unique_ptr<ilFileImg> f = Open(path);
        ASSERT_TRUE(f);
        EXPECT_STREQ(f->getFileFormatName(), "SGI");
        EXPECT_EQ(f->getNumImgs(), 1);
        EXPECT_EQ(f->setCurrentImg(0), ilStatusOK);
        EXPECT_NE(f->setCurrentImg(1), ilStatusOK);
        EXPECT_EQ(f->getOrientation(), 1);
        // Two-channel files are delivered as four channels, RGBA, with the first channel in red,
        // green and blue and the second as alpha, the mapping `from` follows below.
        const int C = channels == 2 ? 4 : channels;
        EXPECT_EQ(f->getColorModel(), channels == 1 ? ilGrey : channels == 3 ? ilRGB : ilRGBA);
        ASSERT_EQ(f->getCsize(), C);
        const ilConfig c(ilUChar, ilInterleaved, C), stored(ilUChar, ilInterleaved, C, nullptr, 0, ilStoredOrigin);
        struct Rect {
            int x, y, w, h;
        };
        for (const Rect r : {Rect{0, 0, W, H}, Rect{5, 3, 11, 17}, Rect{36, 22, 1, 1}, Rect{0, 7, W, 1}}) {
            Bytes out(size_t(r.w * r.h * C)), flipped(out.size());
            ASSERT_EQ(f->readRect(r.x, r.y, 0, r.w, r.h, 1, out.data(), 0, 0, r.w, c), ilStatusOK);
            // Stored order: the same rows counted from the bottom.
            ASSERT_EQ(f->readRect(r.x, H - r.y - r.h, 0, r.w, r.h, 1, flipped.data(), 0, 0, r.w, stored), ilStatusOK);
            for (int y = 0; y < r.h; ++y) {
                for (int x = 0; x < r.w; ++x) {
                    for (int k = 0; k < C; ++k) {
                        const int from = channels == 2 ? (k < 3 ? 0 : 1) : k;
                        const uint8_t want = pixels[size_t(((r.y + y) * W + r.x + x) * channels + from)];
                        ASSERT_EQ(out[size_t((y * r.w + x) * C + k)], want) << channels << " channels";
                        // Stored coordinates count rows from the bottom: Rect{5, 3, 11, 17} starts
                        // at stored row 23 − 3 − 17 = 3, and its picture row y is row 16 − y of
                        // the flipped buffer.
                        ASSERT_EQ(flipped[size_t(((r.h - 1 - y) * r.w + x) * C + k)], want);
                    }
                }
            }
        }
    }
}

TEST(ImageLib, CreateFailsWithAStatus)
{
    testsupport::TempDir dir;
    struct Case {
        const char *what;
        std::string path;
        ilSize size;
        const char *format;
    };
    // Sizes are 16-bit header fields, so 65536 columns cannot be stored; five channels, zero
    // columns, a missing folder and an unknown format name are the other refusals.
    const Case cases[] = {
        {"a folder that does not exist", dir.file("missing/x.sgi"), ilSize(2, 2, 1, 3), "SGI"},
        {"five channels", dir.file("five.sgi"), ilSize(2, 2, 1, 5), "SGI"},
        {"no columns", dir.file("zero.sgi"), ilSize(0, 2, 1, 1), "SGI"},
        {"wider than the format", dir.file("wide.sgi"), ilSize(65536, 1, 1, 1), "SGI"},
        {"an unknown format", dir.file("x.xyz"), ilSize(2, 2, 1, 1), "XYZ"},
    };
    for (const Case &c : cases) {
        std::unique_ptr<ilFileImg> f(ilCreateImgFile(c.path.c_str(), c.size, ilUChar, ilInterleaved, c.format, c.size));
        // Creation returns an object even when it fails; the failure shows only in its status.
        ASSERT_TRUE(f) << c.what;
        EXPECT_NE(f->getStatus(), ilStatusOK) << c.what;
    }
}

TEST(ImageLib, RunLengthAndSixteenBitFilesRead)
{
    testsupport::TempDir dir;
    // RLE with 5 channels: RGBA from the first four, rows stored bottom first.
    const int W = 300, H = 4;
    const std::string rle = dir.file("rle.sgi");
    // Samples wrap past 255 as i grows to 299, and the check below wraps the same way.
    WriteFile(rle, RleFile(W, H, 5, [](int c, int r, int i) { return uint8_t(c * 50 + r * 7 + i); }));
    std::unique_ptr<ilFileImg> f = Open(rle);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->getColorModel(), ilRGBA);
    Bytes out(size_t(W * H * 4));
    ASSERT_EQ(f->readRect(0, 0, 0, W, H, 1, out.data(), 0, 0, W, ilConfig(ilUChar, ilInterleaved, 4)), ilStatusOK);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            for (int c = 0; c < 4; ++c)
                ASSERT_EQ(out[size_t((y * W + x) * 4 + c)], uint8_t(c * 50 + (H - 1 - y) * 7 + x));

    // 16-bit verbatim grey of dimension 1: one row, scaled as (v * 255 + 32767) / 65535.
    Bytes b = Header(0, 2, 1, 4, 9, 9);
    // With dimension 1 the header's y of 9 and z of 9 give way to one row and one channel, as the
    // checks below show; 129 scales to (32895 + 32767) / 65535 = 1 and 32896 to 128.
    for (unsigned v : {0u, 129u, 32896u, 65535u}) {
        b.push_back(uint8_t(v >> 8));
        b.push_back(uint8_t(v));
    }
    const std::string wide = dir.file("16.sgi");
    WriteFile(wide, b);
    f = Open(wide);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->getYsize(), 1);
    EXPECT_EQ(f->getCsize(), 1);
    uint8_t grey[4];
    ASSERT_EQ(f->readRect(0, 0, 0, 4, 1, 1, grey, 0, 0, 4, ilConfig(ilUChar, ilInterleaved, 1)), ilStatusOK);
    EXPECT_EQ(Bytes(grey, grey + 4), (Bytes{0, 1, 128, 255}));
}

// Hostile files: opening refuses what contradicts the header; a damaged
// row is an error status, never a crash.
TEST(ImageLib, DamagedFilesAreRefused)
{
    testsupport::TempDir dir;
    // Tables end at 584 and each row is 22 bytes (count, 20 samples, end marker), 782 bytes in
    // all.
    const Bytes good = RleFile(20, 3, 3, [](int c, int r, int i) { return uint8_t(c + r + i); });
    Bytes verbatim = Header(0, 1, 3, 20, 3, 3);
    // Exactly 512 + 180 bytes, so dropping one byte leaves the last sample missing.
    verbatim.resize(512 + 20 * 3 * 3, 9);
    // Works on a copy, so `good` stays intact for the cases after it.
    auto with = [](Bytes b, size_t at, uint8_t v) {
        b[at] = v;
        return b;
    };
    // The length entry is 9 entries past the start entry because this file has 3 × 3 stored rows.
    auto tableEntry = [&](Bytes b, size_t entry, uint32_t start, uint32_t length) {
        Put32(b, 512 + 4 * entry, start);
        Put32(b, 512 + 4 * (9 + entry), length);
        return b;
    };
    struct Case {
        const char *what;
        Bytes bytes;
    };
    // Offsets changed below: 2 storage, 3 bytes per sample, 5 the low byte of the dimension, 6 to
    // 11 the three sizes, 107 the low byte of the 32-bit field at 104. Claiming 65535 rows × 3
    // channels means 8 × 196605 = 1572840 bytes of tables, far past the file's end.
    const Case refused[] = {
        {"not an SGI file", Bytes(600, 'P')},
        {"a header cut short", Bytes(good.begin(), good.begin() + 300)},
        {"tables cut short", Bytes(good.begin(), good.begin() + 540)},
        {"verbatim samples cut short", Bytes(verbatim.begin(), verbatim.end() - 1)},
        {"storage 2", with(good, 2, 2)},
        {"3 bytes a sample", with(good, 3, 3)},
        {"dimension 4", with(good, 5, 4)},
        {"no columns", with(with(good, 6, 0), 7, 0)},
        {"no rows", with(with(good, 8, 0), 9, 0)},
        {"no channels", with(with(good, 10, 0), 11, 0)},
        {"a colour map", with(good, 107, 1)},
        {"a row starting past the end", tableEntry(good, 4, uint32_t(good.size()) + 10, 4)},
        {"a row running past the end", tableEntry(good, 4, uint32_t(good.size()) - 2, 30)},
        {"65535 rows of a 600-byte file", with(with(good, 8, 0xFF), 9, 0xFF)},
    };
    for (const Case &c : refused) {
        const std::string path = dir.file("bad.sgi");
        WriteFile(path, c.bytes);
        // A refused open is a null pointer, unlike creation, which returns an object with a bad
        // status.
        EXPECT_FALSE(Open(path)) << c.what;
    }
    EXPECT_FALSE(ilOpenImgFile(dir.file("none.sgi").c_str(), "r"));
    // Mode "w" is refused even though the file exists from the loop above.
    EXPECT_FALSE(ilOpenImgFile(dir.file("bad.sgi").c_str(), "w"));

    // Open, but a row's runs are damaged: the read fails.
    const Case damagedRows[] = {
        {"a run longer than the row", tableEntry(good, 4, 512 + 72, 2)},
        {"a row whose runs end early", tableEntry(good, 4, uint32_t(good.size()) - 1, 1)},
    };
    for (const Case &c : damagedRows) {
        const std::string path = dir.file("rows.sgi");
        Bytes b = c.bytes;
        // For this case entry 4 is pointed instead at two appended bytes, 0x7F (high bit clear, a
        // repeat of 127) and its value.
        if (std::string(c.what) == "a run longer than the row") {
            b.push_back(0x7F);  // a repeat of 127 in a row of 20
            b.push_back(1);
            b = tableEntry(b, 4, uint32_t(b.size() - 2), 2);
        }
        WriteFile(path, b);
        std::unique_ptr<ilFileImg> f = Open(path);
        ASSERT_TRUE(f) << c.what;
        Bytes out(20 * 3 * 3);
        EXPECT_NE(f->readRect(0, 0, 0, 20, 3, 1, out.data(), 0, 0, 20, ilConfig(ilUChar, ilInterleaved, 3)),
                  ilStatusOK)
            << c.what;
        // Rows not touched by the damage still read.
        EXPECT_EQ(f->readRect(0, 0, 0, 20, 1, 1, out.data(), 0, 0, 20, ilConfig(ilUChar, ilInterleaved, 3)), ilStatusOK)
            << c.what;
    }
}

// A large run-length file decodes half of each band on a side thread: the
// pixels, and the failure of a damaged row in either half of any channel,
// are those of reading on one thread.
TEST(ImageLib, LargeRunLengthFilesReadAsOnOneThread)
{
    testsupport::TempDir dir;
    const int W = 1100, H = 1000;  // 3.3 million samples: the side thread's share
    auto sample = [](int c, int r, int i) { return uint8_t(c * 71 + r * 3 + i * 5 + (i * r) % 7); };
    const Bytes good = RleFile(W, H, 3, sample);
    // Writes the file, opens it under the given thread setting and reads every row; a failed open
    // counts as an I/O error status so the comparisons still run.
    auto read = [&](const Bytes &file, const char *threads, Bytes &out) {
        testsupport::ScopedEnv env("PLUGHOST_THREADS", threads);
        const std::string path = dir.file("large.sgi");
        WriteFile(path, file);
        std::unique_ptr<ilFileImg> f = Open(path);
        EXPECT_TRUE(f);
        // Refilled on each call so a read that skips samples cannot pass on the previous call's
        // output.
        out.assign(size_t(W) * H * 3, 0xEE);
        return f ? f->readRect(0, 0, 0, W, H, 1, out.data(), 0, 0, W, ilConfig(ilUChar, ilInterleaved, 3))
                 : ilStatusIOError;
    };
    Bytes one, two;
    ASSERT_EQ(read(good, "1", one), ilStatusOK);
    ASSERT_EQ(read(good, "2", two), ilStatusOK);
    EXPECT_TRUE(one == two);
    for (int y : {0, H / 2, H - 1})
        for (int x : {0, 517, W - 1})
            for (int c = 0; c < 3; ++c) ASSERT_EQ(one[(size_t(y) * W + size_t(x)) * 3 + size_t(c)], sample(c, H - 1 - y, x));

    // A row whose runs end at once (a count of 0): stored rows 10 (the
    // first half of the band) and 900 (the second), in channels 0 and 2.
    for (int channel : {0, 2})
        for (int row : {10, 900}) {
            Bytes bad = good;
            // Index of the row in the start table, channel-major as the file was built.
            const size_t entry = size_t(channel) * H + size_t(row);
            // The big-endian start offset of that row, read back from the table.
            const size_t at = (size_t(bad[512 + 4 * entry]) << 24) | (size_t(bad[512 + 4 * entry + 1]) << 16) |
                              (size_t(bad[512 + 4 * entry + 2]) << 8) | bad[512 + 4 * entry + 3];
            // Overwrites the row's first count byte with 0, so the row ends before any sample.
            bad[at] = 0;
            const ilStatus alone = read(bad, "1", one), beside = read(bad, "2", two);
            EXPECT_NE(alone, ilStatusOK) << "channel " << channel << ", row " << row;
            // Both settings must give the same status, not merely both fail.
            EXPECT_EQ(alone, beside) << "channel " << channel << ", row " << row;
        }
}

}  // namespace
