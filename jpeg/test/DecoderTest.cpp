// The decoder: files made by cjpeg against djpeg's integer decoding, the
// component layouts of the codec's own APP14, refusals with clear
// messages, and damaged or hostile streams.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "JpegBuilder.h"
#include "JpegTestSupport.h"
#include "jpeg/JPEGErrors.h"

using namespace jpegtest;

namespace {

// cjpeg writes IN with OPTIONS; we and djpeg -dct int -nosmooth decode it.
struct PeerCase {
    const char *options;
    int channels;
};

TEST(DecoderPeers, CjpegFilesMatchDjpegWithinThree)
{
    if (!HaveTool("cjpeg") || !HaveTool("djpeg")) GTEST_SKIP() << "libjpeg-turbo tools missing";
    const PeerCase cases[] = {
        {"-sample 1x1", 3},
        {"-sample 2x1", 3},
        {"-sample 2x2", 3},
        {"-sample 1x2", 3},
        {"-sample 2x2 -restart 1", 3},
        {"-sample 2x1 -restart 3B", 3},
        {"-sample 2x2 -optimize", 3},
        {"-quality 100 -sample 1x1", 3},
        {"-quality 5 -sample 2x2", 3},
        {"-grayscale", 3},
        {"-restart 2B -optimize", 1},
        {"-quality 97 -optimize", 1},
    };
    TempDir dir;
    for (int size = 0; size < 2; ++size) {
        // One picture of whole MCUs, one with partial MCUs at both edges.
        int w = size ? 203 : 64, h = size ? 157 : 48;
        for (const PeerCase &c : cases) {
            Image img = PhotoLike(w, h, c.channels, 11);
            WriteFile(dir.path("in.pnm"), ToPnm(img));
            std::string out;
            ASSERT_TRUE(RunCommand(std::string("cjpeg ") + c.options + " -outfile " + dir.path("a.jpg") + " " +
                                   dir.path("in.pnm"), &out))
                << out;
            ASSERT_TRUE(RunCommand("djpeg -dct int -nosmooth -outfile " + dir.path("d.pnm") + " " + dir.path("a.jpg"),
                                   &out))
                << out;
            Image want;
            ASSERT_TRUE(FromPnm(ReadFile(dir.path("d.pnm")), want));
            Bytes file = ReadFile(dir.path("a.jpg"));
            Decoded d = Decode(file);
            ASSERT_TRUE(d.ok) << c.options << ": " << d.error;
            ASSERT_EQ(d.image.channels, want.channels) << c.options;
            ASSERT_EQ(d.image.width, w);
            ASSERT_EQ(d.image.height, h);
            EXPECT_LE(MaxDifference(d.image, want), 3) << c.options << " " << w << "x" << h;
            // A source that hands out one byte at a time changes nothing.
            if (size == 1 && c.channels == 3) {
                Decoded bytewise = Decode(file, 1);
                ASSERT_TRUE(bytewise.ok) << bytewise.error;
                EXPECT_EQ(bytewise.image.pixels, d.image.pixels) << c.options;
            }
        }
    }
}

TEST(DecoderPeers, ProgressiveAndArithmeticFilesAreRefused)
{
    if (!HaveTool("cjpeg")) GTEST_SKIP() << "cjpeg missing";
    TempDir dir;
    WriteFile(dir.path("in.ppm"), ToPnm(PhotoLike(32, 32, 3)));
    struct Case {
        const char *options;
        const char *message;
    } cases[] = {
        {"-progressive", "Failed to understand file format: Non-baseline or invalid marker code = 194"},
        {"-arithmetic", "Failed to understand file format: Non-baseline or invalid marker code = 201"},
    };
    for (const Case &c : cases) {
        std::string out;
        ASSERT_TRUE(RunCommand(std::string("cjpeg ") + c.options + " -outfile " + dir.path("a.jpg") + " " +
                               dir.path("in.ppm"), &out))
            << out;
        JPEGClearError();
        Decoded d = Decode(ReadFile(dir.path("a.jpg")));
        EXPECT_FALSE(d.ok);
        EXPECT_EQ(d.error, c.message);
        EXPECT_TRUE(JPEGErrorFlag());
    }
}

// The codec's APP14 tells the decoder how the components were coded;
// independent decoders do not know it, so only our own decoder judges.
TEST(DecoderLayouts, TransformFromTheCodecsOwnApp14)
{
    Image rgb = PhotoLike(50, 30, 3);
    JPEGEncParams p = ParamsFor(rgb, 4);
    p.colourMode = 2;  // components coded as they are
    Bytes f;
    std::string error;
    ASSERT_TRUE(Encode(rgb, p, f, error)) << error;
    Decoded d = Decode(f);
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_EQ(d.transform, 0);
    EXPECT_EQ(d.kind, kJPEGKindThree);
    EXPECT_GT(Psnr(rgb, d.image), 30.0);

    Image cmyk = PhotoLike(50, 30, 4);
    f = EncodeOrDie(cmyk, 1);
    d = Decode(f);
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_EQ(d.transform, 2);
    EXPECT_EQ(d.kind, kJPEGKindFour);
    EXPECT_GT(Psnr(cmyk, d.image), 28.0);

    // The same four components without the codec's APP14 are delivered as
    // coded, the half-width chroma replicated over the full width.
    Bytes plain = f;
    auto at = std::search(plain.begin(), plain.end(), std::begin("Zelto"), std::end("Zelto") - 1);
    ASSERT_NE(at, plain.end());
    *at = 'X';
    d = Decode(plain);
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_EQ(d.transform, 0);
    double err = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 50; ++x) err = std::max(err, std::fabs(double(d.image.at(x, y, 3)) - cmyk.at(x, y, 3)));
    EXPECT_LT(err, 40);  // the fourth component is coded unchanged

    // A JFIF file without APP14: three components are YCbCr.
    Decoded grey = Decode(EncodeOrDie(PhotoLike(9, 9, 1), 3));
    EXPECT_EQ(grey.transform, 0);
    EXPECT_EQ(grey.kind, kJPEGKindOne);
}

TEST(DecoderLayouts, UserMarkersReachTheHook)
{
    Image img = PhotoLike(8, 8, 1);
    JPEGEncParams p = ParamsFor(img, 3);
    const uint8_t segments[] = {0xFF, 0xED, 0x00, 0x05, 'x', 'y', 'z', 0xFF, 0xFE, 0x00, 0x03, '!'};
    p.markerData = segments;
    p.markerLength = sizeof segments;
    Bytes f;
    std::string error;
    ASSERT_TRUE(Encode(img, p, f, error)) << error;
    struct Seen {
        std::vector<std::pair<uint16_t, std::string>> markers;
    } seen;
    MemorySource src(f);
    int32_t w, h;
    int16_t kind;
    Stm *s = JPEGDOpen(
        src.stm(), &w, &h, &kind,
        [](void *ref, const uint8_t *data, uint16_t marker, uint16_t length) {
            static_cast<Seen *>(ref)->markers.push_back({marker, std::string(data, data + length)});
        },
        &seen);
    ASSERT_NE(s, nullptr);
    JPEGDClose(s);
    ASSERT_EQ(seen.markers.size(), 3u);  // JFIF, APP13, COM; not the codec's APP14
    EXPECT_EQ(seen.markers[0].first, 0xFFE0);
    EXPECT_EQ(seen.markers[0].second.substr(0, 5), std::string("JFIF\0", 5));
    EXPECT_EQ(seen.markers[1], std::make_pair(uint16_t(0xFFED), std::string("xyz")));
    EXPECT_EQ(seen.markers[2], std::make_pair(uint16_t(0xFFFE), std::string("!")));
}

// A grey 16 x 8 picture of two blocks built by hand: DC 1 then +1.
JpegBuilder TwoBlocks(int dqtValue = 8)
{
    JpegBuilder b;
    b.soi().dqt(0, dqtValue).sof(0xC0, 16, 8, {{1, 1, 1, 0}}).smallDC(0).smallAC(0).sos({{1, 0x00}});
    b.bits(0b01, 2).bits(1, 1).bits(0b00, 2);  // DC category 1, +1; EOB
    b.bits(0b01, 2).bits(1, 1).bits(0b00, 2);
    return b;
}

Decoded DecodeBytes(const Bytes &b) { return Decode(b); }

TEST(DecoderDamage, HandBuiltStreams)
{
    // The reference: decodes, two flat blocks.
    JpegBuilder good = TwoBlocks();
    good.eoi();
    Decoded d = DecodeBytes(good.bytes);
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_EQ(d.image.at(0, 0, 0), 129);   // 128 + 8/8
    EXPECT_EQ(d.image.at(15, 7, 0), 130);  // predictor 2

    struct Case {
        const char *name;
        Bytes bytes;
        const char *message;  // the decoder's text after the open or the read
    };
    std::vector<Case> cases;
    auto add = [&](const char *name, JpegBuilder b, const char *message) { cases.push_back({name, b.bytes, message}); };
    {
        JpegBuilder b = TwoBlocks();
        b.marker(0xD9);  // cut inside the second block's bits... ends early
        Bytes cut(good.bytes.begin(), good.bytes.end() - 3);
        cases.push_back({"source ends in the entropy data", cut, "Source EOF in 8x8 block no. 2"});
    }
    {
        JpegBuilder b;
        b.soi().dqt(0, 8).sof(0xC0, 16, 8, {{1, 1, 1, 0}}).smallDC(0).smallAC(0).sos({{1, 0x04}});
        add("AC table number 4", b, "Failed to understand file format: AC HuffTable 4 was never defined");
    }
    {
        JpegBuilder b;
        b.soi().dqt(0, 8).sof(0xC0, 16, 8, {{1, 1, 1, 0}}).smallDC(0).smallAC(0).sos({{1, 0x20}});
        add("DC table never defined", b, "Failed to understand file format: DC HuffTable 2 was never defined");
    }
    {
        JpegBuilder b;
        b.soi().dqt(1, 8).sof(0xC0, 16, 8, {{1, 1, 1, 0}}).smallDC(0).smallAC(0).sos({{1, 0x00}});
        add("quantisation table never defined", b, "Failed to understand file format: QTable 0 was never defined");
    }
    {
        JpegBuilder b;
        b.soi().dqt(0, 8).sof(0xC0, 48, 8, {{1, 3, 1, 0}, {2, 2, 1, 0}, {3, 1, 1, 0}}).smallDC(0).smallAC(0);
        b.sos({{1, 0}, {2, 0}, {3, 0}});
        add("sampling 3:2", b, "Failed to understand file format: Sampling factors 2x1 do not divide the largest factors evenly");
    }
    {
        JpegBuilder b;
        b.soi().dqt(0, 8).sof(0xC0, 16, 8, {{1, 1, 1, 0}, {2, 1, 1, 0}});
        add("two components", b, "Failed to understand file format: Frame no. colors==2 not supported (1, 3 or 4)");
    }
    {
        JpegBuilder b;
        b.soi().dqt(0, 8).sof(0xC0, 40000, 8, {{1, 1, 1, 0}});
        add("too wide", b, "Failed to understand file format: Image 40000x8 is larger than 32767 pixels a side");
    }
    {
        JpegBuilder b;
        b.soi().dqt(0, 8).sof(0xC0, 16, 8, {{1, 1, 1, 0}, {2, 1, 1, 0}, {3, 1, 1, 0}}).smallDC(0).smallAC(0);
        b.sos({{1, 0}});
        add("scan of one component of three", b,
            "Failed to understand file format: Scan holds 1 of 3 components (multi-scan files are not supported)");
    }
    {
        JpegBuilder b;
        b.soi();
        b.segment(0xDB, {0x00, 1, 2, 3});  // declares fewer bytes than a table needs
        add("DQT too short", b, "Failed to understand file format: 65499 marker segment length is too short");
    }
    {
        JpegBuilder b;
        b.soi().dqt(0, 0);
        add("quantiser 0", b, "Failed to understand file format: DQT seg. ill. quantizer 0");
    }
    {
        JpegBuilder b;
        b.dqt(0, 8);
        add("segment before SOI", b, "Failed to understand file format: SOS, DHT, DQT, or EOI marker before SOI marker");
    }
    {
        JpegBuilder b = TwoBlocks();
        b.bits(0b11, 2);  // neither code nor ... a code that is in no table
        b.bits(0b1111111, 7).pad().eoi();
        Bytes bad = b.bytes;
        // Replace the second block's DC code by 11 (no such code).
        JpegBuilder c;
        c.soi().dqt(0, 8).sof(0xC0, 16, 8, {{1, 1, 1, 0}}).smallDC(0).smallAC(0).sos({{1, 0x00}});
        c.bits(0b01, 2).bits(1, 1).bits(0b00, 2).bits(0b111, 3).bits(0, 5).eoi();
        cases.push_back({"code in no table", c.bytes, "Bad Huffcodes in 8x8 block no. 2"});
    }
    {
        JpegBuilder c;
        c.soi().dqt(0, 8).sof(0xC0, 8, 8, {{1, 1, 1, 0}}).smallDC(0).smallAC(0).sos({{1, 0x00}});
        c.bits(0b00, 2);                            // DC 0
        for (int i = 0; i < 4; ++i) c.bits(0b110, 3);  // four ZRLs: past position 63
        c.eoi();
        cases.push_back({"zero run past the block", c.bytes, "Zero-runs beyond block end on block 1"});
    }
    {
        JpegBuilder c;
        c.soi().dqt(0, 8).sof(0xC0, 16, 8, {{1, 1, 1, 0}}).smallDC(0).smallAC(0).sos({{1, 0x00}});
        // One block of exactly eight bits, then the marker where the second
        // block should be.
        c.bits(0b01, 2).bits(1, 1).bits(0b01, 2).bits(1, 1).bits(0b00, 2).marker(0xD3);
        cases.push_back({"restart marker inside an MCU", c.bytes, "Unexpected JPEG RST3 marker in MCU"});
    }
    for (const Case &c : cases) {
        Decoded r = DecodeBytes(c.bytes);
        EXPECT_FALSE(r.ok) << c.name;
        EXPECT_EQ(r.error, c.message) << c.name;
    }
}

TEST(DecoderDamage, LenientWhereTheFormatAllows)
{
    // Surplus bytes in a segment, stray bytes between segments, a DRI with
    // restart markers numbered wrongly: all read normally.
    JpegBuilder b;
    b.soi();
    Bytes dqt{0x00};
    for (int k = 0; k < 64; ++k) dqt.push_back(8);
    dqt.push_back(0xAA);  // surplus
    b.segment(0xDB, dqt);
    b.bytes.push_back(0x12);  // stray byte before the next marker
    b.sof(0xC0, 16, 8, {{1, 1, 1, 0}}).smallDC(0).smallAC(0).dri(1).sos({{1, 0x00}});
    b.bits(0b01, 2).bits(1, 1).bits(0b00, 2).pad().marker(0xD5);  // should be RST0
    b.bits(0b01, 2).bits(1, 1).bits(0b00, 2).eoi();
    Decoded d = Decode(b.bytes);
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_EQ(d.image.at(0, 0, 0), 129);
    EXPECT_EQ(d.image.at(8, 0, 0), 129);  // the predictor restarted
    EXPECT_EQ(d.image.at(15, 7, 0), 129);
}

TEST(DecoderDamage, HostileCoefficientsStayInRange)
{
    // 16-bit steps of 65535 and DC differences of +2047 in every block: the
    // predictor and the dequantised values are held in range, the pixels
    // saturate, and nothing overflows (the sanitizers watch).
    JpegBuilder b;
    b.soi().dqt(0, 65535, true).sof(0xC1, 64, 64, {{1, 1, 1, 0}}).smallDC(0).smallAC(0).sos({{1, 0x00}});
    for (int blk = 0; blk < 64; ++blk) {
        b.bits(0b10, 2).bits(2047, 11);  // DC category 11, +2047
        for (int k = 0; k < 63; ++k) b.bits(0b10, 2).bits(blk % 2 ? 0 : 1023, 10);  // size-10 AC values
    }
    b.eoi();
    Decoded d = Decode(b.bytes);
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_EQ(d.image.pixels.size(), 64u * 64u);
}

TEST(DecoderDamage, TruncatedAndFlippedFilesFailCleanly)
{
    Image img = PhotoLike(45, 37, 3, 4);
    Bytes good = EncodeOrDie(img, 1);
    ASSERT_TRUE(Decode(good).ok);
    // Every prefix short of the last scan byte fails (the EOI marker itself
    // is not needed).
    for (size_t n = 0; n + 2 < good.size(); n += (n < 700 ? 1 : 7)) {
        Bytes cut(good.begin(), good.begin() + long(n));
        Decoded d = Decode(cut, 3);
        EXPECT_FALSE(d.ok) << "prefix " << n;
        EXPECT_FALSE(d.error.empty());
    }
    std::mt19937 rng(77);
    int decoded = 0;
    for (int i = 0; i < 2000; ++i) {
        Bytes bad = good;
        for (int e = 0; e < 1 + int(rng() % 3); ++e) bad[rng() % bad.size()] ^= uint8_t(1u << (rng() % 8));
        Decoded d = Decode(bad);
        decoded += d.ok;
        if (!d.ok) {
            EXPECT_FALSE(d.error.empty());
        }
    }
    std::printf("%d of 2000 damaged files still decoded\n", decoded);
}

}  // namespace
