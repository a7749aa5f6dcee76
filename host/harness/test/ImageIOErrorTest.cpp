// Corrupt, truncated and hostile input: every case fails cleanly with a
// message a user understands, and nothing crashes (run under ASan/UBSan).
#include <sys/stat.h>
#include <zlib.h>

#include <cstring>
#include <functional>

#include "ImageIOTestSupport.h"

namespace lghost {
namespace {

using namespace iotest;

// Returns the reader's message, or the marker "(read succeeded)", so both outcomes can be compared
// as strings; the document is discarded.
std::string ReadError(const Bytes &bytes)
{
    Document d;
    std::string error;
    if (ReadImageFromMemory(bytes.data(), bytes.size(), d, error)) return "(read succeeded)";
    return error;
}

// A small valid PNG of ours: RGB with alpha, 5 x 4.
Bytes SmallPng() { return MustWrite(PatternDocument(kModeRGBColor, 5, 4, true), ImageFormat::Png); }

// Reads a big-endian 32-bit value, the byte order PNG uses for chunk lengths and CRCs; Put32 below
// writes one the same way.
uint32_t Get32(const Bytes &b, size_t at) { return uint32_t(b[at]) << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3]; }
void Put32(Bytes &b, size_t at, uint32_t v)
{
    // Writes the most significant byte first: i = 0 takes bits 24 to 31.
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
}

// Offset of the first chunk of that type (its length field), or 0.
size_t FindChunk(const Bytes &png, const char *type)
{
    // Starts past the 8-byte signature and steps over each chunk as 4 length bytes, 4 type bytes,
    // the data and a 4-byte CRC, hence 12 + length. A result of 0 can mean "not found" because the
    // signature fills offset 0.
    for (size_t at = 8; at + 12 <= png.size(); at += 12 + Get32(png, at))
        if (std::memcmp(&png[at + 4], type, 4) == 0) return at;
    return 0;
}

// Recomputes the CRC of the chunk at `at`, so that a change inside it is
// seen by the decoder as content rather than damage.
void FixCrc(Bytes &png, size_t at)
{
    uint32_t length = Get32(png, at);
    // The CRC covers the type and the data, length + 4 bytes from at + 4. It is stored right after
    // the data, at at + 8 + length.
    uint32_t crc = uint32_t(crc32(0, &png[at + 4], uInt(length + 4)));
    Put32(png, at + 8 + length, crc);
}

// Applies one change to a fresh copy of the small PNG, so each case starts from the same valid
// file.
Bytes PngWith(const std::function<void(Bytes &)> &change)
{
    Bytes png = SmallPng();
    change(png);
    return png;
}

TEST(ImageIOErrors, CorruptAndTruncatedInputs)
{
    // IHDR is the first chunk, right after the signature. Its data at ihdr + 8 holds the width,
    // then the height at + 4, the bit depth at + 8 and the colour type at + 9.
    const size_t ihdr = 8;
    const struct {
        const char *name;
        Bytes input;
        const char *message;
    } cases[] = {
        {"empty", {}, "not a PNG or PNM file (the file is empty)"},
        {"text", ToBytes("hello, world"), "not a PNG or PNM file"},
        {"P8", ToBytes("P8\n1 1\n255\n"), "not a PNG or PNM file"},
        {"PNG signature only", PngWith([](Bytes &p) { p.resize(8); }), "file is truncated"},
        {"PNG cut in its image data", PngWith([](Bytes &p) { p.resize(FindChunk(p, "IDAT") + 20); }),
         "file is truncated"},
        {"PNG without IEND", PngWith([](Bytes &p) { p.resize(p.size() - 12); }), "file is truncated"},
        {"PNG header checksum", PngWith([&](Bytes &p) { p[ihdr + 8] ^= 1; }), "invalid PNG: IHDR: CRC error"},
        {"PNG width 0", PngWith([&](Bytes &p) { Put32(p, ihdr + 8, 0), FixCrc(p, ihdr); }), "invalid PNG"},
        {"PNG colour type 5",
         PngWith([&](Bytes &p) { p[ihdr + 8 + 9] = 5, FixCrc(p, ihdr); }), "invalid PNG"},
        {"PNG bit depth 3",
         PngWith([&](Bytes &p) { p[ihdr + 8 + 8] = 3, FixCrc(p, ihdr); }), "invalid PNG"},
        {"PNG too wide", PngWith([&](Bytes &p) { Put32(p, ihdr + 8, 40000), FixCrc(p, ihdr); }),
         "unsupported PNG: the image is 40000 x 4 pixels; the largest side allowed is 30000"},
        {"PNG taller than its data",
         PngWith([&](Bytes &p) { Put32(p, ihdr + 12, 9), FixCrc(p, ihdr); }), "invalid PNG"},
        {"PNG image data checksum",
         PngWith([](Bytes &p) {
             size_t idat = FindChunk(p, "IDAT");
             // Flips a bit of the stored CRC, which sits after the data, so the data is intact but
             // the checksum no longer matches.
             p[idat + 8 + Get32(p, idat)] ^= 0x40;
         }),
         "invalid PNG: IDAT: CRC error"},
        {"PNG damaged compressed data",
         PngWith([](Bytes &p) {
             size_t idat = FindChunk(p, "IDAT");
             // Scrambles every data byte; the CRC is recomputed next, so the damage passes the
             // checksum and reaches the decompressor.
             for (size_t i = 8; i < 8 + Get32(p, idat); ++i) p[idat + i] ^= 0x5A;
             FixCrc(p, idat);
         }),
         "invalid PNG"},

        {"PNM magic only", ToBytes("P5"), "file is truncated"},
        {"PNM no height", ToBytes("P5\n3"), "file is truncated"},
        {"PNM no delimiter", ToBytes("P5\n3 2\n255"), "file is truncated"},
        {"PNM short raster", Concat("P5\n3 2\n255\n", {1, 2, 3, 4, 5}), "file is truncated"},
        {"PNM short 16-bit raster", Concat("P6\n1 1\n65535\n", {1, 2, 3, 4, 5}), "file is truncated"},
        {"PBM short raster", Concat("P4\n9 2\n", {1, 2, 3}), "file is truncated"},
        {"huge PPM, tiny file", Concat("P6\n30000 30000\n255\n", {1, 2, 3}), "file is truncated"},
        {"huge plain PPM, tiny file", ToBytes("P3\n30000 30000\n255\n1 2 3"), "file is truncated"},
        {"plain short raster", ToBytes("P2\n2 1\n255\n1"), "file is truncated"},
        {"plain PPM short", ToBytes("P3\n1 1\n255\n1 2"), "file is truncated"},
        {"width 0", ToBytes("P5\n0 2\n255\n"), "invalid PNM header: the image is 0 x 2 pixels"},
        {"too wide", ToBytes("P5\n30001 1\n255\n"), "unsupported PNM image size: 30001 x 1 pixels"},
        {"number overflow", ToBytes("P5\n99999999999999999999 1\n255\n"), "unsupported PNM image size: more than 4294967294 x 1"},
        {"maxval 0", ToBytes("P5\n3 2\n0\n"), "invalid PNM header: maxval is 0"},
        {"maxval too big", ToBytes("P5\n3 2\n65536\n"), "maxval 65536 is above 65535"},
        {"negative width", ToBytes("P5\n-3 2\n255\n"), "the width is not a number"},
        {"height not a number", ToBytes("P5\n3 x\n255\n"), "the height is not a number"},
        {"junk after maxval", ToBytes("P5\n1 1\n255x"), "no whitespace before the image data"},
        {"sample above maxval", Concat("P5\n2 1\n100\n", {50, 101}), "a sample value (101) is above maxval 100"},
        {"16-bit sample above maxval", Concat("P5\n1 1\n1000\n", {0x03, 0xE9}), "(1001) is above maxval 1000"},
        {"plain sample above maxval", ToBytes("P2\n2 1\n255\n1 256"), "(256) is above maxval 255"},
        {"plain junk", ToBytes("P2\n2 1\n255\n1 x"), "expected a sample value"},
        {"plain PBM junk", ToBytes("P1\n3 1\n1 2 1"), "a plain PBM holds only 0 and 1"},

        {"PAM magic only", ToBytes("P7"), "file is truncated"},
        {"PAM cut header", ToBytes("P7\nWIDTH 2\nHEIGHT 1\n"), "file is truncated"},
        {"PAM short raster",
         Concat("P7\nWIDTH 2\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nTUPLTYPE GRAYSCALE\nENDHDR\n", {1}),
         "file is truncated"},
        {"PAM no DEPTH", ToBytes("P7\nWIDTH 2\nHEIGHT 1\nMAXVAL 255\nENDHDR\n\1\2"), "DEPTH is missing"},
        {"PAM WIDTH twice", ToBytes("P7\nWIDTH 2\nWIDTH 2\n"), "WIDTH given twice"},
        {"PAM WIDTH word", ToBytes("P7\nWIDTH two\n"), "WIDTH is not a number"},
        {"PAM WIDTH negative", ToBytes("P7\nWIDTH -2\n"), "WIDTH is not a number"},
        {"PAM unknown keyword", ToBytes("P7\nCOLOUR 3\n"), "unknown keyword 'COLOUR'"},
        {"XV thumbnail", ToBytes("P7 332\n#XVVERSION\n"), "unexpected '332' after P7"},
        {"PAM unknown tuple type",
         ToBytes("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nTUPLTYPE FOO\nENDHDR\n\1"),
         "unsupported PAM tuple type 'FOO'"},
        {"PAM depth below tuple type",
         ToBytes("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n\1\2\3"),
         "DEPTH 3 is too small for tuple type RGB_ALPHA"},
        {"PAM depth 0", ToBytes("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 0\nMAXVAL 255\nENDHDR\n"), "invalid PAM header: DEPTH is 0"},
        {"PAM huge depth", ToBytes("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 100000\nMAXVAL 255\nENDHDR\n"), "DEPTH 100000"},
        {"PAM no tuple type, depth 5", ToBytes("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 5\nMAXVAL 255\nENDHDR\n12345"),
         "no TUPLTYPE for DEPTH 5"},
        {"PAM indexed 16-bit",
         ToBytes("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 300\nTUPLTYPE INDEXED\nENDHDR\n\1\1"),
         "INDEXED with MAXVAL above 255"},
        {"PAM maxval 0", ToBytes("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 0\nENDHDR\n\1"), "maxval is 0"},
    };
    for (const auto &c : cases) {
        std::string error = ReadError(c.input);
        // A substring match, so a message may carry more text, such as a prefix naming the file,
        // and still pass.
        EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": got \"" << error << "\"";
    }
}

// Every strict prefix of a complete raw file is truncated, and says so.
TEST(ImageIOErrors, EveryPrefixIsTruncated)
{
    // An RGB document with alpha, an indexed one and an 11-pixel-wide bitmap whose rows do not end
    // on a byte boundary.
    const Document docs[] = {
        PatternDocument(kModeRGBColor, 5, 4, true),
        PatternDocument(kModeIndexedColor, 5, 4),
        PatternDocument(kModeBitmap, 11, 3),
    };
    const ImageFormat formats[] = {ImageFormat::Png, ImageFormat::Pam, ImageFormat::Pnm};
    for (const Document &doc : docs)
        for (ImageFormat format : formats) {
            Bytes file = MustWrite(doc, format);
            // Each full file must read, so the failures below come from the cut alone.
            ASSERT_EQ(ReadError(file), "(read succeeded)");
            // Prefixes start at the length of the signature: 8 bytes for PNG and the 2-byte magic
            // for PAM and PNM. Each prefix therefore still names its format and can only fail as
            // truncated.
            size_t magic = format == ImageFormat::Png ? 8 : 2;
            // n stops below the full size, so every strict prefix from the signature on is tried.
            for (size_t n = magic; n < file.size(); ++n)
                ASSERT_EQ(ReadError(Bytes(file.begin(), file.begin() + ptrdiff_t(n))), "file is truncated")
                    << "format " << int(format) << ", mode " << doc.mode << ", " << n << " of " << file.size();
        }
    // Plain files may end early in a way that still reads; none may crash.
    Bytes plain = ToBytes("P3 # c\n3 1\n65535\n1 65535 300 0 7 9\n70 80 90\n");
    // The result is not checked; each prefix only has to be read without crashing.
    for (size_t n = 0; n < plain.size(); ++n) ReadError(Bytes(plain.begin(), plain.begin() + ptrdiff_t(n)));
}

// Each byte of a valid file damaged in turn: the reader answers cleanly.
TEST(ImageIOErrors, DamagedBytesNeverCrash)
{
    // Two PNGs (one palette-based), a CMYK PAM with alpha and a plain PGM, so both the binary and
    // the text parsers meet the damage.
    const Bytes files[] = {
        SmallPng(),
        MustWrite(PatternDocument(kModeIndexedColor, 6, 3), ImageFormat::Png),
        MustWrite(PatternDocument(kModeCMYKColor, 3, 2, true), ImageFormat::Pam),
        ToBytes("P2\n3 2\n15\n0 1 2\n3 4 15\n"),
    };
    for (const Bytes &file : files)
        for (size_t i = 0; i < file.size(); ++i)
            for (uint8_t flip : {uint8_t(0x01), uint8_t(0x80), uint8_t(0xFF)}) {
                Bytes damaged = file;
                damaged[i] ^= flip;
                std::string error = ReadError(damaged);
                // Any outcome passes if it yields text, either a message or the success marker, so
                // this checks only that the reader returns.
                EXPECT_FALSE(error.empty());
            }
}

TEST(ImageIOErrors, FileErrorsNameTheFile)
{
    ScratchDir dir;
    Document doc;
    std::string error;
    EXPECT_FALSE(ReadImage(dir / "missing.png", doc, error));
    // A failure to open gives the path in quotes followed by the system's error text.
    EXPECT_EQ(error, "cannot open '" + (dir / "missing.png") + "': No such file or directory");

    // An empty name joined to the folder names the folder itself, so the open or read meets a
    // directory.
    EXPECT_FALSE(ReadImage(dir / "", doc, error));
    EXPECT_NE(error.find("Is a directory"), std::string::npos) << error;

    WriteFileBytes(dir / "short.pgm", ToBytes("P5\n4 4\n255\n\1\2"));
    EXPECT_FALSE(ReadImage(dir / "short.pgm", doc, error));
    // Errors in the content quote the path before the message, without "cannot open".
    EXPECT_EQ(error, "'" + (dir / "short.pgm") + "': file is truncated");

    WriteFileBytes(dir / "notes.png", ToBytes("just text"));
    EXPECT_FALSE(ReadImage(dir / "notes.png", doc, error));
    EXPECT_EQ(error, "'" + (dir / "notes.png") + "': not a PNG or PNM file");

    // Reading from a pipe works as from a file.
    Bytes pgm = ToBytes("P5\n2 1\n255\nAB");
    WriteFileBytes(dir / "a.pgm", pgm);
    std::string fifo = dir / "fifo";
    // A named pipe: opening it for reading waits until a writer opens the other end.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The writer gives up by itself should the read side never open.
    ASSERT_EQ(std::system(("timeout 20 sh -c \"cat '" + (dir / "a.pgm") + "' > '" + fifo +
                           "'\" </dev/null >/dev/null 2>&1 &")
                              .c_str()),
              0);
    // The writer runs in the background, so system returns 0 at once. This open for reading is
    // what meets the writer, and the read then sees the bytes of a.pgm.
    ASSERT_TRUE(ReadImage(fifo, doc, error)) << error;
    // A 2 x 1 P5 file with maxval 255 keeps its raw samples, so 'A' and 'B' land unchanged in the
    // grey plane.
    EXPECT_EQ(doc.planes[0], (std::vector<uint8_t>{'A', 'B'}));
}

}  // namespace
}  // namespace lghost
