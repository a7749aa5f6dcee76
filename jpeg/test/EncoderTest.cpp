// The encoder: its tables, the layout of what it writes, its edges and
// failures, and its files as independent decoders read them.
#include <gtest/gtest.h>

#include <cstring>

#include "JpegTestSupport.h"
#include "jpeg/DCTEncoder.h"
#include "jpeg/DCTTables.h"
#include "jpeg/JPEGErrors.h"

using namespace jpegtest;

namespace {

struct Seg {
    int marker;
    Bytes data;
};

// The marker segments up to and including SOS, and the bytes after it.
std::vector<Seg> Segments(const Bytes &f, Bytes *entropy = nullptr)
{
    std::vector<Seg> out;
    size_t at = 2;
    EXPECT_EQ(f[0], 0xFF);
    EXPECT_EQ(f[1], 0xD8);
    while (at + 4 <= f.size()) {
        EXPECT_EQ(f[at], 0xFF);
        int m = f[at + 1];
        size_t len = size_t(f[at + 2]) << 8 | f[at + 3];
        out.push_back({m, Bytes(f.begin() + long(at + 4), f.begin() + long(at + 2 + len))});
        at += 2 + len;
        if (m == 0xDA) break;
    }
    if (entropy) *entropy = Bytes(f.begin() + long(at), f.end());
    return out;
}

const Seg *Find(const std::vector<Seg> &segs, int marker)
{
    for (const Seg &s : segs)
        if (s.marker == marker) return &s;
    return nullptr;
}

std::unique_ptr<DCTEncState> Configured(const JPEGEncParams &p)
{
    auto st = std::make_unique<DCTEncState>();
    JPEGEncConfigure(*st, p);
    DCTEncodeOpen(*st);
    return st;
}

JPEGEncParams Params(int w, int h, int colours, double scale)
{
    JPEGEncParams p;
    p.columns = w;
    p.rows = h;
    p.colours = int16_t(colours);
    p.qualityScale = scale;
    return p;
}

TEST(EncoderTables, ScaleOneGivesTheLumaBaseCappedAt85)
{
    auto st = Configured(Params(8, 8, 1, 1.0));
    EXPECT_EQ(st->S, 65536);
    EXPECT_EQ(st->maxQuant, 85);
    for (int k = 0; k < 64; ++k) {
        int q = std::min<int>(qluma1[k], 85);
        EXPECT_EQ(st->T[0][k], q) << k;  // the threshold is the capped base
        // The step is the threshold base where that is smaller.
        EXPECT_EQ(st->Q[0][k], std::min<int>(q, tluma1[k])) << k;
    }
    EXPECT_EQ(st->Q[0][0], 16);
    EXPECT_EQ(st->T[0][49], 85);   // 92 capped
    EXPECT_EQ(st->T[0][63], 85);   // 103 capped
    EXPECT_EQ(st->Q[0][63], 12);   // tluma1 below the step
    EXPECT_EQ(st->Q[0][22], 23);   // qluma1 25, tluma1 23
}

TEST(EncoderTables, ScaleAboveOneGrowsTheDCStepHalfAsFast)
{
    auto st = Configured(Params(8, 8, 3, 1.3));
    EXPECT_EQ(st->S, 85196);
    EXPECT_EQ(st->maxQuant, 90);
    EXPECT_EQ(st->Q[0][0], 18);          // 16 + ((16 * 19660 + 65536) >> 17)
    EXPECT_EQ(st->T[0][1], 14);          // (85196 * 11 + 32768) >> 16
    EXPECT_EQ(st->T[0][63], 90);
    EXPECT_EQ(st->Q[1][0], 17 + ((17 * 19660 + 65536) >> 17));  // qkroma1 without subsampling
    // Subsampled chroma takes qkroma2.
    JPEGEncParams p = Params(8, 8, 3, 1.3);
    p.subsample = 1;
    auto sub = Configured(p);
    EXPECT_EQ(sub->T[1][1], (85196 * 15 + 32768) >> 16);
    // Other scales: 0 gives steps of 1, large scales the cap of 93.
    auto zero = Configured(Params(8, 8, 1, -3.0));
    EXPECT_EQ(zero->S, 0);
    EXPECT_EQ(zero->Q[0][5], 1);
    auto huge = Configured(Params(8, 8, 1, 1e9));
    EXPECT_EQ(huge->maxQuant, 93);
    EXPECT_EQ(huge->T[0][63], 93);
}

TEST(EncoderTables, EveryHuffmanTableDefinitionBuilds)
{
    DCTHuffCodes codes;
    for (const HuffSpec &s : dtsbits) EXPECT_NO_THROW(DCTsize_codes(s.counts, s.symbols, true, false, codes));
    for (int l = 0; l < 5; ++l) {
        EXPECT_NO_THROW(DCTsize_codes(atsL[l].counts, atsL[l].symbols, false, false, codes)) << l;
        EXPECT_NO_THROW(DCTsize_codes(atsC[l].counts, atsC[l].symbols, false, false, codes)) << l;
    }
    const uint8_t lead[8] = {0x01, 0x02, 0x03, 0x11, 0x04, 0x00, 0x05, 0x21};
    EXPECT_EQ(std::memcmp(atsL[2].symbols, lead, 8), 0);
    // A table definition that needs the all-ones code is refused.
    uint8_t counts[16] = {2, 1};
    uint8_t symbols[3] = {0, 1, 2};
    try {
        DCTsize_codes(counts, symbols, true, false, codes);
        ADD_FAILURE() << "over-committed table accepted";
    } catch (const DCTError &e) {
        EXPECT_STREQ(e.text, "Over-committed Huffman spec.");
    }
}

TEST(EncoderTables, LevelsFollowTheScaleAndWidenWhenAnEventCouldLackACode)
{
    // Scale 0.2: S = 13107 -> level 2 for both tables, DC pair 4/5.
    auto fine = Configured(Params(8, 8, 3, 0.2));
    EXPECT_EQ(fine->acLevel[0], 2);
    EXPECT_EQ(fine->acLevel[1], 2);
    EXPECT_EQ(fine->dcSpec[0], 4);
    EXPECT_EQ(fine->dcSpec[1], 5);
    // Scale 0.02: S = 1310 -> level 4, DC pair 6/7.
    auto finest = Configured(Params(8, 8, 3, 0.02));
    EXPECT_EQ(finest->acLevel[0], 4);
    EXPECT_EQ(finest->dcSpec[0], 6);
    // Scale 1.3: level 1 for luma; the chroma steps of 12 could give
    // size-7 values after 13 zeros, which atsC1 cannot code.
    JPEGEncParams p = Params(8, 8, 3, 1.3);
    p.subsample = 1;
    auto coarse = Configured(p);
    EXPECT_EQ(coarse->dcSpec[0], 2);
    EXPECT_EQ(coarse->acLevel[0], 1);
    EXPECT_EQ(coarse->acLevel[1], 2);
}

TEST(EncoderLayout, SegmentsInOrder)
{
    Image img = PhotoLike(40, 24, 3);
    JPEGEncParams p = ParamsFor(img, 1);  // subsampled with blend
    p.xDensity = 300;
    p.yDensity = 150;
    const uint8_t app13[] = {0xFF, 0xED, 0x00, 0x06, 'a', 'b', 'c', 'd'};
    p.markerData = app13;
    p.markerLength = sizeof app13;
    Bytes f;
    std::string error;
    ASSERT_TRUE(Encode(img, p, f, error)) << error;
    auto segs = Segments(f);
    std::vector<int> order;
    for (auto &s : segs) order.push_back(s.marker);
    EXPECT_EQ(order, (std::vector<int>{0xE0, 0xED, 0xEE, 0xDB, 0xC0, 0xC4, 0xDD, 0xDA}));
    EXPECT_EQ(segs[0].data, (Bytes{'J', 'F', 'I', 'F', 0, 1, 2, 1, 1, 44, 0, 150, 0, 0}));
    EXPECT_EQ(segs[1].data, (Bytes{'a', 'b', 'c', 'd'}));
    // APP14: "Zelto", version 100, flags0 0x8000 for blend, flags1 0, transform 1.
    EXPECT_EQ(segs[2].data, (Bytes{'Z', 'e', 'l', 't', 'o', 0, 100, 0x80, 0, 0, 0, 1}));
    EXPECT_EQ(segs[3].data.size(), 2u * 65);
    EXPECT_EQ(segs[3].data[0], 0);
    EXPECT_EQ(segs[3].data[65], 1);
    EXPECT_EQ(segs[4].data, (Bytes{8, 0, 24, 0, 40, 3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1}));
    // DRI: 40 columns in MCUs of 16.
    EXPECT_EQ(segs[6].data, (Bytes{0, 3}));
    EXPECT_EQ(segs[7].data, (Bytes{3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0}));
    EXPECT_EQ(f[f.size() - 2], 0xFF);
    EXPECT_EQ(f.back(), 0xD9);
    // Mode 1: no JFIF segment; mode 2: no transform, no subsampling.
    p.markerData = nullptr;
    p.markerLength = 0;
    p.colourMode = 1;
    ASSERT_TRUE(Encode(img, p, f, error));
    EXPECT_EQ(Segments(f)[0].marker, 0xEE);
    p.colourMode = 2;
    ASSERT_TRUE(Encode(img, p, f, error));
    segs = Segments(f);
    EXPECT_EQ(Find(segs, 0xEE)->data.back(), 0);
    EXPECT_EQ(Find(segs, 0xC0)->data[7], 0x11);
    EXPECT_EQ(Find(segs, 0xDB)->data.size(), 65u);  // one table: nothing is subsampled
}

TEST(EncoderLayout, ResourceBlockInAPP13Segments)
{
    Bytes block(64001);
    for (size_t i = 0; i < block.size(); ++i) block[i] = uint8_t(i * 7);
    Bytes segs = JPEGResourceSegments(block.data(), block.size());
    ASSERT_EQ(segs.size(), block.size() + 3 * 18);
    const size_t sizes[3] = {32000, 32000, 1};
    size_t at = 0, data = 0;
    for (size_t n : sizes) {
        EXPECT_EQ(segs[at], 0xFF);
        EXPECT_EQ(segs[at + 1], 0xED);
        EXPECT_EQ(size_t(segs[at + 2]) << 8 | segs[at + 3], n + 16);
        EXPECT_EQ(std::memcmp(&segs[at + 4], "Lumograph 3.0\0", 14), 0);
        EXPECT_EQ(std::memcmp(&segs[at + 18], &block[data], n), 0);
        at += 18 + n;
        data += n;
    }
    // As marker data they go into the file unchanged, after the JFIF segment.
    Image img = PhotoLike(8, 8, 3);
    JPEGEncParams p = ParamsFor(img, 4);
    p.markerData = segs.data();
    p.markerLength = int32_t(segs.size());
    Bytes f;
    std::string error;
    ASSERT_TRUE(Encode(img, p, f, error)) << error;
    auto parsed = Segments(f);
    ASSERT_GE(parsed.size(), 4u);
    EXPECT_EQ(parsed[3].marker, 0xED);
    EXPECT_EQ(parsed[3].data.size(), 1u + 14);
    EXPECT_TRUE(Decode(f).ok);
}

TEST(EncoderLayout, OnePixelGreyIsOneMCUWithoutRestarts)
{
    Image img = MakeImage(1, 1, 1);
    img.pixels[0] = 200;
    Bytes f = EncodeOrDie(img, 3);
    Bytes entropy;
    auto segs = Segments(f, &entropy);
    EXPECT_EQ(Find(segs, 0xDD)->data, (Bytes{0, 1}));
    for (size_t i = 0; i + 1 < entropy.size(); ++i) {
        if (entropy[i] == 0xFF) {
            EXPECT_TRUE(entropy[i + 1] == 0 || entropy[i + 1] == 0xD9);
        }
    }
    EXPECT_EQ(entropy.size() - 2, 2u);  // DC, EOB: a few bits, padded; then EOI
    Decoded d = Decode(f);
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_NEAR(d.image.pixels[0], 200, 2);
}

TEST(EncoderLayout, SeventeenColumnsSubsampledIsTwoMCUsWide)
{
    Image img = PhotoLike(17, 19, 3);
    Bytes f = EncodeOrDie(img, 0);
    EXPECT_EQ(Find(Segments(f), 0xDD)->data, (Bytes{0, 2}));
    Decoded d = Decode(f);
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_GT(Psnr(img, d.image), 25.0);
    // The blocks beyond column 16 are null blocks: the second MCU costs
    // almost nothing next to a picture twice as wide.
}

TEST(EncoderLayout, StuffedBytesAndRestartMarkers)
{
    Image img = PhotoLike(97, 53, 3, 9);
    for (int q = 0; q <= 6; ++q) {
        Bytes f = EncodeOrDie(img, q), entropy;
        Segments(f, &entropy);
        int expect = 0, restarts = 0;
        for (size_t i = 0; i + 1 < entropy.size(); ++i) {
            if (entropy[i] != 0xFF) continue;
            int next = entropy[i + 1];
            if (next >= 0xD0 && next <= 0xD7) {
                EXPECT_EQ(next, 0xD0 + expect);  // RSTn cycles 0..7
                expect = (expect + 1) & 7;
                ++restarts;
            } else if (i + 2 < entropy.size()) {
                EXPECT_EQ(next, 0) << "quality " << q << " at " << i;
            }
            ++i;
        }
        int mcuRows = q < 3 ? (53 + 15) / 16 : (53 + 7) / 8;
        EXPECT_EQ(restarts, mcuRows - 1);
    }
}

TEST(EncoderLayout, RowsInAnyPiecesGiveTheSameFile)
{
    // Whole rows at the start of a row are coded where the caller holds
    // them (when no pixel group is cut at the right edge), others go
    // through the stream's buffer: every way of writing gives one file, and
    // a byte past the last row is refused.
    enum Way { rowByRow, pieces, allAtOnce, splitFirstRow };
    auto encode = [](const Image &img, int q, Way way, Bytes &out, bool extraByte) {
        MemoryTarget target;
        JPEGEncParams p = ParamsFor(img, q);
        Stm *s = JPEGOpen(target.stm(), &p);
        if (!s) return false;
        const size_t rowBytes = size_t(img.width) * size_t(img.channels), all = rowBytes * size_t(img.height);
        const uint8_t *px = img.pixels.data();
        bool ok = true;
        if (way == rowByRow) {
            for (int y = 0; y < img.height && ok; ++y) ok = StmFWrite(px + size_t(y) * rowBytes, rowBytes, 1, s) == 1;
        } else if (way == pieces) {
            for (size_t at = 0; at < all && ok; at += 7777) ok = StmFWrite(px + at, 1, std::min<size_t>(7777, all - at), s) > 0;
        } else if (way == allAtOnce) {
            ok = StmFWrite(px, all, 1, s) == 1;
        } else {
            size_t half = rowBytes / 2;
            ok = StmFWrite(px, 1, half, s) == half && StmFWrite(px + half, 1, all - half, s) == all - half;
        }
        if (extraByte) ok = ok && StmFWrite(px, 1, 1, s) == 0;
        ok = JPEGClose(s) == 0 && ok;
        target.finish();
        out = std::move(target.data);
        return ok;
    };
    // 12000 x 3 bytes a row: more than one window of the stream's buffer.
    for (auto [w, h] : {std::pair{12000, 9}, {64, 20}, {61, 20}})
        for (int channels : {1, 3})
            for (int q : {2, 4}) {
                Image img = PhotoLike(w, h, channels, uint32_t(w + q));
                Bytes first;
                ASSERT_TRUE(encode(img, q, pieces, first, false));
                for (Way way : {rowByRow, allAtOnce, splitFirstRow})
                    for (bool extra : {false, true}) {
                        Bytes f;
                        ASSERT_TRUE(encode(img, q, way, f, extra)) << w << " x " << h << " way " << way;
                        EXPECT_EQ(f, first) << w << " x " << h << " channels " << channels << " quality " << q
                                            << " way " << way << " extra " << extra;
                    }
            }
}

TEST(EncoderFailures, BadParametersAndEarlyClose)
{
    struct Case {
        int w, h, colours;
        const char *message;
    } cases[] = {
        {0, 5, 3, "Columns==0"},
        {5, 0, 3, "Rows==0"},
        {5, 5, 5, "Wrong number of colors!"},
        {5, 5, 2, "Colors==2 not supported (1, 3 or 4)"},
        {40000, 5, 1, "Columns > 32767"},
        {5, 32768, 1, "Rows > 32767"},
    };
    MemoryTarget target;
    for (const Case &c : cases) {
        JPEGClearError();
        JPEGEncParams p = Params(c.w, c.h, c.colours, 1.0);
        EXPECT_EQ(JPEGOpen(target.stm(), &p), nullptr);
        EXPECT_TRUE(JPEGErrorFlag());
        EXPECT_STREQ(JPEGLastErrorMessage(), c.message);
    }
    // Closed before the last row.
    JPEGEncParams p = Params(8, 8, 1, 1.0);
    Stm *s = JPEGOpen(target.stm(), &p);
    ASSERT_NE(s, nullptr);
    uint8_t row[8] = {};
    EXPECT_EQ(StmFWrite(row, 8, 3, s), 3u);
    JPEGClearError();
    EXPECT_EQ(JPEGClose(s), -1);
    EXPECT_STREQ(JPEGLastErrorMessage(), "Premature close before EOI");
    // Rows past the last are refused.
    s = JPEGOpen(target.stm(), &p);
    EXPECT_EQ(StmFWrite(row, 8, 8, s), 8u);
    EXPECT_EQ(StmFWrite(row, 8, 1, s), 0u);
    EXPECT_EQ(JPEGClose(s), 0);
}

TEST(EncoderFailures, TargetFailureStopsTheEncoder)
{
    Image img = PhotoLike(600, 400, 3);
    MemoryTarget target(256, 1000);
    JPEGEncParams p = ParamsFor(img, 6);
    JPEGClearError();
    Stm *s = JPEGOpen(target.stm(), &p);
    ASSERT_NE(s, nullptr);
    const size_t rowBytes = 1800;
    size_t y = 0;
    for (; y < 400; ++y)
        if (StmFWrite(img.pixels.data() + y * rowBytes, rowBytes, 1, s) != 1) break;
    // The output is handed on in blocks: the failure shows while rows are
    // written or, at the latest, at close.
    EXPECT_EQ(JPEGClose(s), -1);
    EXPECT_TRUE(JPEGErrorFlag());
    EXPECT_STREQ(JPEGLastErrorMessage(), "Target error prevents output");
}

// Independent decoders read every quality; the floors are the PSNR
// measured on this picture less a margin of 1 dB.
TEST(EncoderPeers, DjpegAndImageMagickReadEveryQuality)
{
    if (!HaveTool("djpeg") || !HaveTool("/usr/bin/convert")) GTEST_SKIP() << "peers missing";
    const double floorsRgb[7] = {29.1, 29.7, 30.3, 31.7, 32.9, 34.3, 35.8};
    const double floorsGrey[7] = {35.3, 35.6, 36.0, 36.3, 37.4, 38.7, 40.9};
    TempDir dir;
    for (int channels : {3, 1}) {
        Image img = PhotoLike(256, 192, channels, 5);
        for (int q = 0; q <= 6; ++q) {
            WriteFile(dir.path("a.jpg"), EncodeOrDie(img, q));
            std::string out;
            Image viaDjpeg, viaConvert;
            ASSERT_TRUE(RunCommand("djpeg -outfile " + dir.path("d.pnm") + " " + dir.path("a.jpg"), &out)) << out;
            ASSERT_TRUE(FromPnm(ReadFile(dir.path("d.pnm")), viaDjpeg));
            const char *type = channels == 1 ? "pgm:" : "ppm:";
            ASSERT_TRUE(RunCommand("/usr/bin/convert " + dir.path("a.jpg") + " -depth 8 " + type + dir.path("c.pnm"), &out))
                << out;
            ASSERT_TRUE(FromPnm(ReadFile(dir.path("c.pnm")), viaConvert));
            const double floor = (channels == 3 ? floorsRgb : floorsGrey)[q];
            double pd = Psnr(img, viaDjpeg), pc = Psnr(img, viaConvert);
            EXPECT_GT(pd, floor) << "djpeg, channels " << channels << ", quality " << q;
            EXPECT_GT(pc, floor) << "convert, channels " << channels << ", quality " << q;
            std::printf("channels %d quality %d: djpeg %.2f dB, convert %.2f dB\n", channels, q, pd, pc);
        }
    }
}

// Content that drives coefficients to their limits: every quality encodes
// it, and djpeg reads it.
TEST(EncoderPeers, ExtremeContentEncodesAtEveryQuality)
{
    std::vector<Image> pictures;
    for (int cell : {1, 2, 3, 8}) {
        Image img = MakeImage(67, 45, 3);
        for (int y = 0; y < 45; ++y)
            for (int x = 0; x < 67; ++x) {
                bool on = ((x / cell) + (y / cell)) % 2;
                // Black/white checks in luma, saturated red/blue in chroma.
                img.at(x, y, 0) = on ? 255 : 0;
                img.at(x, y, 1) = cell == 3 ? (on ? 255 : 0) : 0;
                img.at(x, y, 2) = on ? 0 : 255;
            }
        pictures.push_back(img);
    }
    Image grey = MakeImage(64, 64, 1);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) grey.at(x, y, 0) = (x + y) % 2 ? 255 : 0;
    pictures.push_back(grey);
    TempDir dir;
    for (const Image &img : pictures)
        for (int q = 0; q <= 6; ++q) {
            Bytes f;
            std::string error;
            ASSERT_TRUE(Encode(img, ParamsFor(img, q), f, error)) << "quality " << q << ": " << error;
            WriteFile(dir.path("x.jpg"), f);
            std::string out;
            EXPECT_TRUE(RunCommand("djpeg -outfile /dev/null " + dir.path("x.jpg"), &out)) << out;
            EXPECT_TRUE(out.empty()) << out;  // no warnings either
            Decoded d = Decode(f);
            ASSERT_TRUE(d.ok) << d.error;
            // Hard content at full resolution still comes back recognisable.
            if (q >= 3 && img.channels == 1) {
                EXPECT_GT(Psnr(img, d.image), 12.0);
            }
        }
}

}  // namespace
