// The stream layer: TJPEGWriteStream and TJPEGReadStream on the host's
// streams, the resource block and resolution in marker segments, memory
// decoding, and how host and codec failures come out.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "JpegTestSupport.h"
#include "jpeg/BNStreams.h"
#include "jpeg/JPEGStreams.h"
#include "ridedu/memory/LargeHandles.h"
#include "ridedu/memory/Memory.h"
#include "ridedu/streams/Failure.h"

using namespace jpegtest;

namespace {

// Quality defaults to 4. colourMode is 1 only for four channels and 0 otherwise, and density is
// left at its default.
JPEGWriteOptions OptionsFor(const Image &img, int quality = 4)
{
    JPEGWriteOptions o;
    o.quality = quality;
    o.columns = int16_t(img.width);
    o.rows = int16_t(img.height);
    o.colours = int16_t(img.channels);
    o.colourMode = img.channels == 4 ? 1 : 0;
    return o;
}

// memcpy is skipped for an empty vector, whose data() may be null.
Handle HandleOf(const Bytes &b)
{
    Handle h = NewHandle(Size(b.size()));
    if (!b.empty()) std::memcpy(*h, b.data(), b.size());
    return h;
}

// A null handle gives an empty vector; otherwise the result is a copy of GetHandleSize bytes.
Bytes BytesOf(Handle h)
{
    if (!h) return {};
    auto *p = reinterpret_cast<uint8_t *>(*h);
    return Bytes(p, p + GetHandleSize(h));
}

// Writes every row of `img` (or the first `rows`) through the layer into `target`.
void WriteImage(TStream &target, const Image &img, const JPEGWriteOptions &o, const Bytes &block = {},
                bool ascii85 = false, int rows = -1)
{
    // The resource block is handed over as a handle before StartJPEG and disposed right after it,
    // so the writer must have taken what it needs by the time StartJPEG returns. A negative rows
    // writes every row; a smaller count lets tests provoke the failure at StopJPEG.
    TJPEGWriteStream w(&target, false);
    Handle h = block.empty() ? nullptr : HandleOf(block);
    w.SetResources(h);
    try {
        w.StartJPEG(o, ascii85);
    } catch (...) {
        DisposeHandle(h);
        throw;
    }
    if (h) DisposeHandle(h);
    // Drops the writer's reference to the handle just disposed.
    w.SetResources(nullptr);
    const size_t rowBytes = size_t(img.width) * size_t(img.channels);
    for (int y = 0; y < (rows < 0 ? img.height : rows); ++y)
        w.PutJPEGRaster(reinterpret_cast<const char *>(img.pixels.data() + size_t(y) * rowBytes), long(rowBytes));
    w.StopJPEG();
}

Bytes Written(const Image &img, const JPEGWriteOptions &o, const Bytes &block = {}, bool ascii85 = false)
{
    TMemoryStream target;
    WriteImage(target, img, o, block, ascii85);
    return target.Bytes();
}

struct ReadBack {
    Image image;
    Fixed resolution = 0;
    Bytes block;
};

// The pixel buffer is sized from what StartJPEG reports, not from the source image, and one
// GetJPEGRaster fills each row. Resolution and Resources are read after StopJPEG, so tests also
// check that they survive the stop.
ReadBack ReadStream(TJPEGReadStream &r, bool ascii85 = false)
{
    ReadBack out;
    JPEGReadInfo info;
    r.StartJPEG(info, ascii85);
    out.image.width = info.columns;
    out.image.height = info.rows;
    out.image.channels = info.planes;
    out.image.pixels.resize(size_t(info.columns) * info.rows * info.planes);
    const size_t rowBytes = size_t(info.columns) * info.planes;
    for (int y = 0; y < info.rows; ++y) r.GetJPEGRaster(reinterpret_cast<char *>(out.image.pixels.data() + y * rowBytes));
    r.StopJPEG();
    out.resolution = r.Resolution();
    out.block = BytesOf(r.Resources());
    return out;
}

ReadBack Read(const Bytes &file, bool ascii85 = false)
{
    // source is declared before r, so it outlives r, since locals are destroyed in reverse order.
    TMemoryStream source(file.data(), file.size());
    TJPEGReadStream r(&source, false);
    return ReadStream(r, ascii85);
}

// The code a call raises, noErr when it raises none.
OSErr Raised(const std::function<void()> &f)
{
    // TryBlock stores the code of any raise in e; e stays noErr when f returns normally.
    OSErr e = noErr;
    TryBlock(e, f());
    return e;
}

struct Segment {
    int marker;
    Bytes data;
};

// The marker segments of a file from SOI up to SOS.
std::vector<Segment> SegmentsOf(const Bytes &f)
{
    std::vector<Segment> out;
    size_t at = 2;
    while (at + 4 <= f.size() && f[at] == 0xFF) {
        int marker = 0xFF00 | f[at + 1];
        size_t len = size_t(f[at + 2]) << 8 | f[at + 3];
        out.push_back({marker, Bytes(f.begin() + long(at + 4), f.begin() + long(at + 2 + len))});
        if (marker == 0xFFDA) break;
        at += 2 + len;
    }
    return out;
}

Bytes MakeSegment(int marker, const Bytes &data)
{
    // The length field counts itself, so 14 data bytes give 00 10.
    Bytes s{0xFF, uint8_t(marker & 0xFF), uint8_t((data.size() + 2) >> 8), uint8_t(data.size() + 2)};
    s.insert(s.end(), data.begin(), data.end());
    return s;
}

Bytes Text(const std::string &s, bool withZero = true)
{
    Bytes b(s.begin(), s.end());
    if (withZero) b.push_back(0);
    return b;
}

// `file` with the segments put right after SOI.
Bytes Inserted(const Bytes &file, const std::vector<Bytes> &segments)
{
    // Keeps the two SOI bytes, then the new segments, then the rest of the file unchanged.
    Bytes out(file.begin(), file.begin() + 2);
    for (const auto &s : segments) out.insert(out.end(), s.begin(), s.end());
    out.insert(out.end(), file.begin() + 2, file.end());
    return out;
}

Bytes Fixture(const std::string &name) { return ReadFile(std::string(LG_JPEG_TEST_DATA) + "/" + name); }

// A cjpeg file (JFIF with units 0) whose JFIF segment says units and density.
Bytes WithJfif(Bytes file, int units, int density)
{
    // Offset 6 follows SOI, the marker and the length, and the five-byte comparison includes the
    // literal's terminating zero. Units sit at +7, and the big-endian x and y densities at +8 and
    // +10 both get the same value.
    EXPECT_TRUE(file[2] == 0xFF && file[3] == 0xE0 && std::memcmp(&file[6], "JFIF", 5) == 0);
    file[6 + 7] = uint8_t(units);
    file[6 + 8] = uint8_t(density >> 8);
    file[6 + 9] = uint8_t(density);
    file[6 + 10] = uint8_t(density >> 8);
    file[6 + 11] = uint8_t(density);
    return file;
}

// A 14-byte payload wrapped as an APP13 (0xFFED) segment, with the value big-endian in bytes 10
// and 11.
Bytes Storm(int value)
{
    Bytes d = Text("Storm");  // 6 bytes, then 4 unused, then the value
    d.resize(10, 0);
    d.push_back(uint8_t(value >> 8));
    d.push_back(uint8_t(value));
    d.resize(14, 0);
    return MakeSegment(0xFFED, d);
}

Bytes BlockSegment(const Bytes &chunk)
{
    // The signature is 13 characters plus its zero, 14 bytes in all, followed directly by the
    // chunk.
    Bytes d = Text("Lumograph 3.0");
    d.insert(d.end(), chunk.begin(), chunk.end());
    return MakeSegment(0xFFED, d);
}

Bytes Pattern(size_t n, int seed)
{
    Bytes b(n);
    // Deterministic bytes from index and seed. The i >> 7 term changes every 128 bytes, so the
    // sequence does not repeat every 256 bytes as i*131 alone would.
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t((i * 131 + size_t(seed) * 17) ^ (i >> 7));
    return b;
}

// A host stream that fails with `code` once `failAt` bytes have passed.
class FailingStream : public TMemoryStream {
public:
    // The reading form wraps existing bytes; the form below starts empty for writing.
    FailingStream(const jpegtest::Bytes &data, size_t failAt, OSErr code)
        : TMemoryStream(data.data(), data.size()), failAt_(failAt), code_(code)
    {
    }
    FailingStream(size_t failAt, OSErr code) : failAt_(failAt), code_(code) {}
    void GetBytes(int32_t count, void *buffer) override
    {
        // Raises before any transfer when the request would carry the position past failAt: at
        // position 90 with failAt 100, 20 bytes raise while 10 bytes still pass.
        if (size_t(GetPosition()) + size_t(count) > failAt_) Failure(code_, 0);
        TMemoryStream::GetBytes(count, buffer);
    }
    void PutBytes(int32_t count, const void *buffer) override
    {
        if (size_t(GetPosition()) + size_t(count) > failAt_) Failure(code_, 0);
        TMemoryStream::PutBytes(count, buffer);
    }

private:
    size_t failAt_;
    OSErr code_;
};

}  // namespace

// ------------------------------------------------------------ segments

TEST(StreamLayerSegments, BlockOf64001BytesIsThreeSegmentsAndReadsBackEqual)
{
    // 64001 bytes split at 32000 give chunks of 32000, 32000 and 1, hence three APP13 segments.
    Image img = PhotoLike(48, 32, 3);
    const Bytes block = Pattern(64001, 1);
    const Bytes file = Written(img, OptionsFor(img), block);
    std::vector<Bytes> app13;
    for (const auto &s : SegmentsOf(file))
        if (s.marker == 0xFFED) app13.push_back(s.data);
    ASSERT_EQ(app13.size(), 3u);
    const size_t sizes[3] = {32000, 32000, 1};
    Bytes joined;
    for (int i = 0; i < 3; ++i) {
        // The segment's length field is the chunk + 16: 14 signature bytes and its own 2.
        ASSERT_EQ(app13[size_t(i)].size(), sizes[i] + 14);
        // The 14-byte comparison includes the signature's terminating zero.
        EXPECT_EQ(std::memcmp(app13[size_t(i)].data(), "Lumograph 3.0\0", 14), 0);
        joined.insert(joined.end(), app13[size_t(i)].begin() + 14, app13[size_t(i)].end());
    }
    EXPECT_EQ(joined, block);
    ReadBack back = Read(file);
    EXPECT_EQ(back.block, block);
    // OptionsFor sets no density, and the file reads back as 72 in 16.16 fixed point.
    EXPECT_EQ(back.resolution, 72 << 16);
}

TEST(StreamLayerSegments, SeveralSegmentsJoinInFileOrder)
{
    // A comment segment (0xFFFE) sits between the blocks and must be skipped; chunks of any size
    // join in file order.
    const Bytes a = Pattern(10, 1), b = Pattern(300, 2), c = Pattern(1, 3);
    ReadBack back = Read(Inserted(Fixture("small.jpg"), {BlockSegment(a), MakeSegment(0xFFFE, Text("note")), BlockSegment(b),
                                                         BlockSegment(c)}));
    Bytes joined = a;
    joined.insert(joined.end(), b.begin(), b.end());
    joined.insert(joined.end(), c.begin(), c.end());
    EXPECT_EQ(back.block, joined);
}

TEST(StreamLayerSegments, OlderSegmentGivesItsFixedResolutionAndBlock)
{
    // The older kind has a 19-byte prefix with no zero, then a big-endian 16.16 resolution at
    // bytes 19..22, four unread bytes, and the payload from byte 27.
    Bytes d = Text("Zelto_Lumograph2.5:", false);
    const Fixed res = (300 << 16) | 0x8000;  // 300.5 dpi
    for (int k = 3; k >= 0; --k) d.push_back(uint8_t(res >> (8 * k)));
    d.insert(d.end(), {0, 0, 0, 0});  // bytes 23..26 are not read
    const Bytes payload = Pattern(40, 4);
    d.insert(d.end(), payload.begin(), payload.end());
    ReadBack back = Read(Inserted(Fixture("small.jpg"), {MakeSegment(0xFFED, d)}));
    EXPECT_EQ(back.resolution, res);
    EXPECT_EQ(back.block, payload);
    // Once a block is there, a later segment of the older kind adds nothing,
    // but the newer kind still appends.
    ReadBack twice = Read(Inserted(Fixture("small.jpg"), {MakeSegment(0xFFED, d), MakeSegment(0xFFED, d), BlockSegment({7})}));
    // Only the later segment of the newer kind adds to the block.
    Bytes expect = payload;
    expect.push_back(7);
    EXPECT_EQ(twice.block, expect);
}

// ----------------------------------------------------------- resolution

TEST(StreamLayerResolution, FromJfifAndStormSegmentsOfACjpegFile)
{
    // The cases show the rules. Units 2 convert a per-centimetre density, so 118 gives 300 and
    // 12900 × 2.54 gives exactly 32766. Anything above 32767 dpi, such as 40000 or 12901 per cm,
    // gives 0 and lets a later Storm value apply. A valid JFIF value of 200 beats a following
    // Storm value of 500, and Storm values from 10000 up give 0.
    const Bytes cjpeg = Fixture("small.jpg");  // JFIF units 0, density 1
    // The JFIF segment is the cjpeg file's first (20 bytes with SOI): a
    // Storm segment goes after it.
    auto afterJfif = [](const Bytes &f, const Bytes &seg) {
        // The first 20 bytes cover SOI and the 18-byte JFIF segment, marker and length included.
        Bytes out(f.begin(), f.begin() + 20);
        out.insert(out.end(), seg.begin(), seg.end());
        out.insert(out.end(), f.begin() + 20, f.end());
        return out;
    };
    struct Case {
        const char *name;
        Bytes file;
        Fixed expect;
    } cases[] = {
        {"JFIF 300 dpi", WithJfif(cjpeg, 1, 300), 300 << 16},
        {"JFIF units 2, 118 per cm", WithJfif(cjpeg, 2, 118), 300 << 16},
        {"JFIF units 0", cjpeg, 0},
        {"Storm 0", Inserted(cjpeg, {Storm(0)}), 0},
        {"Storm 1", Inserted(cjpeg, {Storm(1)}), 1 << 16},
        {"Storm 9999", Inserted(cjpeg, {Storm(9999)}), 9999 << 16},
        {"Storm 10000", Inserted(cjpeg, {Storm(10000)}), 0},
        {"JFIF before Storm", afterJfif(WithJfif(cjpeg, 1, 200), Storm(500)), 200 << 16},
        {"JFIF 40000 dpi", WithJfif(cjpeg, 1, 40000), 0},
        {"JFIF 32767 dpi", WithJfif(cjpeg, 1, 32767), 32767 << 16},
        {"JFIF units 2, 12901 per cm", WithJfif(cjpeg, 2, 12901), 0},
        {"JFIF units 2, 12900 per cm", WithJfif(cjpeg, 2, 12900), 32766 << 16},
        {"overflowing JFIF, then Storm", afterJfif(WithJfif(cjpeg, 1, 40000), Storm(500)), 500 << 16},
    };
    for (const auto &c : cases) EXPECT_EQ(Read(c.file).resolution, c.expect) << c.name;
}

// -------------------------------------------------------------- quality

TEST(StreamLayerQuality, SamplingAndBlendFollowTheQuality)
{
    Image img = PhotoLike(40, 24, 3);
    // In SOF0 data, precision, height, width and component count take 6 bytes, then each component
    // takes 3 (id, sampling, table), so the sampling bytes sit at 7, 10 and 13.
    auto sofOf = [](const Bytes &f) {
        for (const auto &s : SegmentsOf(f))
            if (s.marker == 0xFFC0) return s.data;
        return Bytes();
    };
    // The flags word is bytes 7 and 8, big-endian, of an APP14 segment whose first five bytes
    // match the prefix. The lambda returns -1 when there is no such segment.
    auto app14Flags0 = [](const Bytes &f) {
        for (const auto &s : SegmentsOf(f))
            if (s.marker == 0xFFEE && s.data.size() >= 12 && std::memcmp(s.data.data(), "Zelto", 5) == 0)
                return int(s.data[7]) << 8 | s.data[8];
        return -1;
    };
    // Quality 3 gives 1×1 sampling (0x11) for all three components and flags 0. Quality 2 gives
    // 2×2 (0x22) for the first component, 1×1 for the others, and flags 0x8000.
    const Bytes q3 = Written(img, OptionsFor(img, 3)), q2 = Written(img, OptionsFor(img, 2));
    Bytes sof = sofOf(q3);
    ASSERT_EQ(sof.size(), 6u + 3 * 3);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(sof[6 + 3 * size_t(c) + 1], 0x11) << "component " << c;
    EXPECT_EQ(app14Flags0(q3), 0);
    sof = sofOf(q2);
    ASSERT_EQ(sof.size(), 6u + 3 * 3);
    EXPECT_EQ(sof[7], 0x22);
    EXPECT_EQ(sof[10], 0x11);
    EXPECT_EQ(sof[13], 0x11);
    EXPECT_EQ(app14Flags0(q2), 0x8000);
    // Qualities outside 0..6 take the nearest.
    EXPECT_EQ(Written(img, OptionsFor(img, 9)), Written(img, OptionsFor(img, 6)));
    EXPECT_EQ(Written(img, OptionsFor(img, -4)), Written(img, OptionsFor(img, 0)));
}

TEST(StreamLayerQuality, WritesWhatTheCodecWritesAndReadsWhatItReads)
{
    for (int channels : {1, 3, 4}) {
        Image img = PhotoLike(37, 29, channels);
        JPEGWriteOptions o = OptionsFor(img, 5);
        JPEGEncParams p = ParamsFor(img, 5);
        // The layer's bytes are expected to equal the bare codec's only with units 1 and the same
        // colour mode, both set by hand here.
        p.units = 1;
        p.colourMode = int16_t(o.colourMode);
        Bytes bare;
        std::string error;
        ASSERT_TRUE(Encode(img, p, bare, error)) << error;
        EXPECT_EQ(Written(img, o), bare) << channels;
        Decoded plain = Decode(bare);
        ASSERT_TRUE(plain.ok);
        // Reading through the layer must yield the same pixels as the bare decoder.
        EXPECT_EQ(Read(bare).image.pixels, plain.image.pixels) << channels;
    }
}

// -------------------------------------------------------------- ASCII85

TEST(StreamLayerAscii85, PythonTextOfACjpegFileDecodesLikeTheFile)
{
    const Bytes text = Fixture("small.a85");
    // The ASCII85 fixture and its binary file must decode to the same image, 40 pixels wide.
    ReadBack viaText = Read(text, true), plain = Read(Fixture("small.jpg"));
    EXPECT_EQ(viaText.image.pixels, plain.image.pixels);
    EXPECT_EQ(viaText.image.width, 40);
}

TEST(StreamLayerAscii85, WrittenTextReadsBackAsTheBinaryStream)
{
    Image img = PhotoLike(50, 20, 3);
    const Bytes block = Pattern(5000, 9);
    const Bytes text = Written(img, OptionsFor(img, 2), block, true);
    const Bytes binary = Written(img, OptionsFor(img, 2), block, false);
    ASSERT_GE(text.size(), 2u);
    // The text must end with the ASCII85 terminator ~>. Otherwise it may use only newlines, '!' to
    // 'u', and 'z', the shorthand for four zero bytes.
    EXPECT_EQ(text[text.size() - 2], '~');
    EXPECT_EQ(text.back(), '>');
    for (uint8_t c : text) ASSERT_TRUE(c == '\n' || (c >= '!' && c <= 'u') || c == 'z' || c == '~' || c == '>');
    ReadBack a = Read(text, true), b = Read(binary);
    EXPECT_EQ(a.image.pixels, b.image.pixels);
    // The resource block must survive the text encoding as well.
    EXPECT_EQ(a.block, block);
}

// ------------------------------------------------------ memory decoding

TEST(StreamLayerMemory, RowsEqualTheStreamsAndMarkersReachNoStream)
{
    Image img = PhotoLike(45, 33, 3);
    const Bytes file = Written(img, OptionsFor(img), Pattern(100, 1));
    ReadBack viaStream = Read(file);

    // No stream is current before memory decoding, so the file's markers have no stream to reach.
    ASSERT_EQ(gJPEGReadStream, nullptr);
    short w = 0, h = 0, planes = 0;
    JPEGThumb *t = StartJPEGDecompress(file.data(), long(file.size()), &w, &h, &planes);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(w, 45);
    EXPECT_EQ(h, 33);
    EXPECT_EQ(planes, 3);
    const long rowBytes = 45 * 3 + 7;  // rows land every rowBytes bytes
    Bytes buffer(size_t(rowBytes) * 33, 0xEE);
    // The 7 bytes past each row must keep their 0xEE fill. GetJPEGData returns 1 on success and 0
    // for a null decoder.
    EXPECT_EQ(GetJPEGData(t, buffer.data(), 33, rowBytes), 1);
    CloseJPEG(t);
    for (int y = 0; y < 33; ++y)
        ASSERT_EQ(std::memcmp(buffer.data() + y * rowBytes, viaStream.image.pixels.data() + y * 45 * 3, 45 * 3), 0) << y;
    EXPECT_EQ(GetJPEGData(nullptr, buffer.data(), 1, rowBytes), 0);
}

TEST(StreamLayerMemory, DecodingWhileAFileStreamIsCurrentLeavesItAlone)
{
    Image img = PhotoLike(30, 20, 3);
    JPEGWriteOptions mine = OptionsFor(img), theirs = OptionsFor(img);
    // The two files differ in density and block, so any leak from the memory decode into r would
    // show in r's resolution or resources.
    mine.xDensity = mine.yDensity = 150;
    theirs.xDensity = theirs.yDensity = 600;
    const Bytes myFile = Written(img, mine, Pattern(70, 1)), otherFile = Written(img, theirs, Pattern(90, 2));

    TMemoryStream source(myFile.data(), myFile.size());
    TJPEGReadStream r(&source, false);
    JPEGReadInfo info;
    r.StartJPEG(info, false);
    ASSERT_EQ(gJPEGReadStream, &r);
    short w, h, planes;
    JPEGThumb *t = StartJPEGDecompress(otherFile.data(), long(otherFile.size()), &w, &h, &planes);
    ASSERT_NE(t, nullptr);
    Bytes rows(size_t(w) * planes * h);
    EXPECT_EQ(GetJPEGData(t, rows.data(), h, long(w) * planes), 1);
    CloseJPEG(t);
    // The memory decode must leave r current with its values untouched; StopJPEG then clears the
    // current stream.
    EXPECT_EQ(gJPEGReadStream, &r);
    EXPECT_EQ(r.Resolution(), 150 << 16);
    EXPECT_EQ(BytesOf(r.Resources()), Pattern(70, 1));
    Bytes row(size_t(info.columns) * info.planes);
    for (int y = 0; y < info.rows; ++y) r.GetJPEGRaster(reinterpret_cast<char *>(row.data()));
    r.StopJPEG();
    EXPECT_EQ(gJPEGReadStream, nullptr);
}

TEST(StreamLayerMemory, CutDataGivesZeroAndGarbageGivesNone)
{
    Image img = PhotoLike(64, 64, 3);
    const Bytes file = Written(img, OptionsFor(img, 6));
    short w, h, planes;
    // Headers whole, entropy data cut.
    JPEGThumb *t = StartJPEGDecompress(file.data(), long(file.size() / 2), &w, &h, &planes);
    ASSERT_NE(t, nullptr);
    Bytes rows(size_t(w) * planes * h, 0);
    // The cut decoder still starts, but GetJPEGData reports 0. Garbage or a null pointer gives no
    // decoder at all.
    EXPECT_EQ(GetJPEGData(t, rows.data(), h, long(w) * planes), 0);
    CloseJPEG(t);
    const Bytes garbage = Pattern(500, 5);
    EXPECT_EQ(StartJPEGDecompress(garbage.data(), long(garbage.size()), &w, &h, &planes), nullptr);
    EXPECT_EQ(StartJPEGDecompress(nullptr, 10, &w, &h, &planes), nullptr);
}

TEST(StreamLayerMemory, FillsOfAWholeBufferStayInside)
{
    // Data lengths that are whole multiples of the 8192-byte fill: the 0xFF
    // after the last byte fetched lands in the buffer's spare byte (ASan
    // watches).
    Image img = PhotoLike(200, 150, 3);
    Bytes file = Written(img, OptionsFor(img, 6));
    // Padding with zeros to exactly 3 × 8192 bytes needs a file shorter than that.
    ASSERT_LT(file.size(), 3u * 8192);
    file.resize(3 * 8192, 0);  // bytes after EOI
    ReadBack viaStream = Read(file);
    short w, h, planes;
    JPEGThumb *t = StartJPEGDecompress(file.data(), long(file.size()), &w, &h, &planes);
    ASSERT_NE(t, nullptr);
    Bytes rows(size_t(w) * planes * h);
    EXPECT_EQ(GetJPEGData(t, rows.data(), h, long(w) * planes), 1);
    CloseJPEG(t);
    // Memory decoding of the padded file must match stream decoding.
    EXPECT_EQ(rows, viaStream.image.pixels);
}

// ------------------------------------------------------------- failures

TEST(StreamLayerFailures, HostReadFailureIsRaisedWithItsCodeAtTheNextCall)
{
    Image img = PhotoLike(120, 90, 3);
    const Bytes file = Written(img, OptionsFor(img, 6), Pattern(20000, 3));
    // The file must be long enough for all three failure points: 100 in the headers, 12000 inside
    // the block's segments, and 500 before the end in the entropy data.
    ASSERT_GT(file.size(), 25000u);
    // In the headers, in the resource block's segments, in the entropy data.
    for (size_t failAt : {size_t(100), size_t(12000), file.size() - 500}) {
        FailingStream source(file, failAt, ioErr - 100 /* a code of the host's own */);
        TJPEGReadStream r(&source, false);
        OSErr e = Raised([&] {
            JPEGReadInfo info;
            r.StartJPEG(info, false);
            Bytes row(size_t(info.columns) * info.planes);
            for (int y = 0; y < info.rows; ++y) r.GetJPEGRaster(reinterpret_cast<char *>(row.data()));
            r.StopJPEG();
        });
        // The host's own code must come out rather than a codec code, and no stream may stay
        // current.
        EXPECT_EQ(e, ioErr - 100) << failAt;
        EXPECT_EQ(gJPEGReadStream, nullptr) << failAt;
    }
}

TEST(StreamLayerFailures, HostWriteFailureIsRaisedWithItsCode)
{
    Image img = PhotoLike(120, 90, 3);
    // The length of an unbroken write places the last failure point 100 bytes before the end.
    const size_t whole = Written(img, OptionsFor(img, 6), Pattern(30000, 1)).size();
    for (size_t failAt : {size_t(10), size_t(20000), whole - 100}) {
        FailingStream target(failAt, dskFulErr);
        OSErr e = Raised([&] { WriteImage(target, img, OptionsFor(img, 6), Pattern(30000, 1)); });
        EXPECT_EQ(e, dskFulErr) << failAt;
    }
}

TEST(StreamLayerFailures, EndOfDataMattersOnlyWhileRowsAreMissing)
{
    // Only missing rows count as a failure. Bytes after EOI, or no EOI at all, pass once the data
    // is complete, while cuts and empty input raise resultCodecFailure. No stream may stay current
    // in any case.
    Image img = PhotoLike(64, 48, 3);
    const Bytes file = Written(img, OptionsFor(img, 4));
    ASSERT_EQ(file[file.size() - 2], 0xFF);
    ASSERT_EQ(file.back(), 0xD9);
    const Image expect = Read(file).image;
    Bytes trailing = file;
    trailing.insert(trailing.end(), {1, 2, 3, 0xFF, 0xD8});
    Bytes noEoi(file.begin(), file.end() - 2);
    struct Case {
        const char *name;
        Bytes data;
        OSErr expect;
    } cases[] = {
        {"ends at EOI", file, noErr},
        {"bytes after EOI", trailing, noErr},
        {"no EOI after complete data", noEoi, noErr},
        {"cut in the entropy data", Bytes(file.begin(), file.begin() + long(file.size() * 2 / 3)), resultCodecFailure},
        {"cut in the headers", Bytes(file.begin(), file.begin() + 100), resultCodecFailure},
        {"empty", Bytes(), resultCodecFailure},
    };
    for (const auto &c : cases) {
        ReadBack back;
        EXPECT_EQ(Raised([&] { back = Read(c.data); }), c.expect) << c.name;
        if (c.expect == noErr) {
            EXPECT_EQ(back.image.pixels, expect.pixels) << c.name;
        }
        EXPECT_EQ(gJPEGReadStream, nullptr) << c.name;
    }
}

TEST(StreamLayerFailures, TooFewRowsRaiseAtStop)
{
    Image img = PhotoLike(40, 40, 3);
    TMemoryStream target;
    // With 39 of 40 rows written, StopJPEG must raise ioErr and the last message must mention a
    // premature close.
    EXPECT_EQ(Raised([&] { WriteImage(target, img, OptionsFor(img), {}, false, 39); }), ioErr);
    EXPECT_NE(std::string(JPEGLastErrorMessage()).find("Premature close"), std::string::npos);
    // A row too many is refused as it comes.
    TMemoryStream target2;
    TJPEGWriteStream w(&target2, false);
    JPEGWriteOptions o = OptionsFor(img);
    o.rows = 1;
    w.StartJPEG(o, false);
    w.PutJPEGRaster(reinterpret_cast<const char *>(img.pixels.data()), 40 * 3);
    // With rows set to 1, the second row must raise ioErr at PutJPEGRaster.
    EXPECT_EQ(Raised([&] { w.PutJPEGRaster(reinterpret_cast<const char *>(img.pixels.data()), 40 * 3); }), ioErr);
}

TEST(StreamLayerFailures, NoRowRaisesEvenWithoutAFlag)
{
    Image img = PhotoLike(16, 16, 1);
    const Bytes file = Written(img, OptionsFor(img));
    TMemoryStream source(file.data(), file.size());
    TJPEGReadStream r(&source, false);
    JPEGReadInfo info;
    r.StartJPEG(info, false);
    Bytes row(16);
    for (int y = 0; y < 16; ++y) r.GetJPEGRaster(reinterpret_cast<char *>(row.data()));
    // Asking for a 17th row of a 16-row image must raise.
    EXPECT_NE(Raised([&] { r.GetJPEGRaster(reinterpret_cast<char *>(row.data())); }), noErr);
    r.StopJPEG();
}

TEST(StreamLayerFailures, AFailedStreamIsNeverLeftCurrent)
{
    // A stream whose start fails, then is deleted: the next decoder's
    // markers must not reach it.
    {
        const Bytes junk = Pattern(300, 1);
        TMemoryStream source(junk.data(), junk.size());
        auto *r = new TJPEGReadStream(&source, false);
        JPEGReadInfo info;
        // A start that fails on junk must raise resultCodecFailure and leave nothing current
        // before r is deleted.
        EXPECT_EQ(Raised([&] { r->StartJPEG(info, false); }), resultCodecFailure);
        EXPECT_EQ(gJPEGReadStream, nullptr);
        delete r;
    }
    // A stream deleted between start and stop.
    Image img = PhotoLike(16, 16, 3);
    const Bytes file = Written(img, OptionsFor(img), Pattern(50, 2));
    {
        TMemoryStream source(file.data(), file.size());
        auto *r = new TJPEGReadStream(&source, false);
        JPEGReadInfo info;
        r->StartJPEG(info, false);
        EXPECT_EQ(gJPEGReadStream, r);
        // Deleting a started stream must clear the current pointer.
        delete r;
        EXPECT_EQ(gJPEGReadStream, nullptr);
    }
    // Markers with no stream current are dropped.
    DCTDusermarker("Lumograph 3.0\0x", 0xFFED, 15);  // no current stream: nothing happens
}

// Rows taken in place are the rows copied out, whether taken from the
// start or after some were copied (mid-strip), and a damaged stream raises
// as it does for copies.
TEST(StreamLayer, RowsTakenInPlaceAreTheRowsCopied)
{
    for (int channels : {1, 3}) {
        Image img = PhotoLike(37, 45, channels, 4);
        const Bytes file = Written(img, OptionsFor(img));
        const ReadBack copied = Read(file);
        // With 0, every row is taken in place; with 44, a single row of the 45 is left to take.
        for (int copiedFirst : {0, 1, 5, 16, 44}) {
            TMemoryStream source(file.data(), file.size());
            TJPEGReadStream r(&source, false);
            JPEGReadInfo info;
            r.StartJPEG(info, false);
            const size_t rowBytes = size_t(info.columns) * info.planes;
            Bytes got(rowBytes * info.rows);
            for (int y = 0; y < copiedFirst; ++y) r.GetJPEGRaster(reinterpret_cast<char *>(got.data() + y * rowBytes));
            for (int y = copiedFirst; y < info.rows;) {
                long n = 0;
                const char *rows = r.TakeJPEGRows(n);
                // Each take must yield at least one row and never run past the last one.
                ASSERT_GE(n, 1);
                ASSERT_LE(y + n, info.rows);
                std::memcpy(got.data() + y * rowBytes, rows, size_t(n) * rowBytes);
                y += int(n);
            }
            EXPECT_EQ(got, copied.image.pixels) << channels << " " << copiedFirst;
            long n = 0;
            // Taking after the last row must raise.
            EXPECT_NE(Raised([&] { r.TakeJPEGRows(n); }), noErr);
            r.StopJPEG();
        }
        // Cut inside the entropy-coded data: the rows before the cut come,
        // then a failure.
        const Bytes cut(file.begin(), file.begin() + long(file.size() * 2 / 3));
        TMemoryStream source(cut.data(), cut.size());
        TJPEGReadStream r(&source, false);
        JPEGReadInfo info;
        r.StartJPEG(info, false);
        long total = 0;
        OSErr e = Raised([&] {
            for (;;) {
                long n = 0;
                r.TakeJPEGRows(n);
                total += n;
            }
        });
        EXPECT_NE(e, noErr);
        // Fewer rows than the image holds must arrive before the failure.
        EXPECT_LT(total, info.rows);
        // StopJPEG after a failure may raise too; its code is ignored.
        Raised([&] { r.StopJPEG(); });
    }
}
