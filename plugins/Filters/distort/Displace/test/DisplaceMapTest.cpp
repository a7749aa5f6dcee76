// Displace's map reader: fixtures written from the file layouts by a
// script (the run-length rows encoded by libtiff), and every refusal in
// one table, each with its alert and result, the files closed after.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "DisplaceTestSupport.h"
#include "protocol/Results.h"
#include "ridedu/files/Files.h"
#include "ridedu/os/FixMath.h"
#include "ridedu/resources/AppleDouble.h"
#include "ridedu/resources/ResourceFork.h"

using namespace displace_test;
namespace ad = ridedu::appledouble;

namespace {

// These are the alert texts as the alert log records them. The refusal tables compare each case's
// logged alerts against one of these two, so a changed alert string has to change here too.
const std::string kDepthAlert = "The displacement map must have 8 bits per channel.";
const std::string kFormatAlert = "This file is not a displacement map that can be read.";

// The result code and the logged alerts are filled in after every read. The planes, sizes and
// scales are filled in only when the result is 0.
struct MapRead {
    int16_t result = 0;
    std::vector<std::string> alerts;
    std::vector<uint8_t> planes;  // the channels kept, one after the other
    int16_t planesUsed = 0;
    int32_t rows = 0, columns = 0;
    Fixed scaleH = 0, scaleV = 0;
};

// Reads a map file as start does once it is chosen, for a target of
// width x height; an alert is answered with OK.
MapRead ReadMap(const std::string &path, OSType type, int32_t width = 10, int32_t height = 10)
{
    ModuleResources resources;
    AlertLog log;
    UseScript("ok");
    MapRead out;
    FSSpec fileSpec{};
    // A path that can't become an FSSpec is reported, but the read still runs.
    EXPECT_EQ(ridedu::files::SpecFromPath(path, fileSpec), noErr) << path;
    FilterRecord record{};
    DisplaceState s{};
    s.common.record = &record;
    s.common.width = width;
    s.common.height = height;
    // ReadMapFile is called directly, without the file dialog GetMap would run, so the file type
    // comes from the test and not from the file's info.
    ReadMapFile(s, fileSpec, type);
    out.result = s.common.resultCode;
    out.alerts = AlertLog::Log();
    if (!out.result) {
        const size_t plane = size_t(s.mapRows) * size_t(s.mapColumns);
        // planesUsed planes are copied one after the other, so a one-channel map gives rows x
        // columns bytes.
        out.planes.assign(s.mapPlane0, s.mapPlane0 + plane * size_t(s.planesUsed));
        // With two channels the second plane pointer sits one plane after the first; with one
        // channel it equals the first.
        EXPECT_EQ(s.mapPlane1, s.mapPlane0 + (s.planesUsed == 2 ? plane : 0));
        out.planesUsed = s.planesUsed;
        out.rows = s.mapRows;
        out.columns = s.mapColumns;
        out.scaleH = s.mapScaleH;
        out.scaleV = s.mapScaleV;
    } else {
        // A refused or failed read must leave nothing allocated.
        EXPECT_EQ(s.mapPlane0, nullptr);
    }
    FreeMap(s);
    // This is checked after every read, success or refusal, so any path through the reader that
    // skips FSClose or CloseResFile fails here.
    EXPECT_EQ(ridedu::files::OpenFileCount(), 0) << "a file was left open";
    return out;
}

std::vector<uint8_t> FileBytes(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

TEST(DisplaceMapTest, FixturesFromTheLayoutsRead)
{
    testsupport::TempDir dir("displace-fixtures");
    // The script writes each fixture, and a matching .expected file holding its kept planes, into
    // the temporary directory. A nonzero exit stops the test.
    const std::string command = std::string("/usr/bin/python3 ") + DISPLACE_FIXTURES + "/make_map_fixtures.py " +
                                dir.path.string();
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    struct Case {
        const char *name;
        OSType type;
        int16_t planes;
        int32_t rows, columns;
    } cases[] = {
        {"bim-map", kDisplaceMapType, 2, 5, 7},
        {"raw.8blg", kDisplaceDocumentType, 2, 6, 9},
        {"rle.8blg", kDisplaceDocumentType, 2, 20, 300},
    };
    for (const Case &c : cases) {
        // The target is 100 x 40. For rle.8blg's 300 columns and 20 rows this gives mapScaleH =
        // FixDiv(300, 100) = 3.0 and mapScaleV = FixDiv(20, 40) = 0.5.
        MapRead got = ReadMap(dir.file(c.name), c.type, 100, 40);
        ASSERT_EQ(got.result, 0) << c.name;
        EXPECT_TRUE(got.alerts.empty()) << c.name;
        EXPECT_EQ(got.planesUsed, c.planes) << c.name;
        EXPECT_EQ(got.rows, c.rows) << c.name;
        EXPECT_EQ(got.columns, c.columns) << c.name;
        // The planes must match the expected bytes exactly. For rle.8blg that covers decoding all
        // 40 rows, 20 for each of the two kept channels.
        EXPECT_EQ(got.planes, FileBytes(dir.file(std::string(c.name) + ".expected"))) << c.name;
        EXPECT_EQ(got.scaleH, FixDiv(c.columns, 100)) << c.name;
        EXPECT_EQ(got.scaleV, FixDiv(c.rows, 40)) << c.name;
    }
}

TEST(DisplaceMapTest, OneChannelServesBothDirectionsAndOnlyTheLowHalfOfSizesCounts)
{
    testsupport::TempDir dir("displace-one");
    const std::vector<uint8_t> plane = {1, 2, 3, 4, 5, 6};
    // The 32-bit size fields have their high halves set, and the reader takes only the low words:
    // 0x00010002 gives 2 rows and 0xFFFF0003 gives 3 columns.
    Bytes b = NativeHeader(1, 0x00010002, 0xFFFF0003);  // 2 rows, 3 columns
    b.append(NoSections(0));
    b.v.insert(b.v.end(), plane.begin(), plane.end());
    WriteBytes(dir.file("one.8blg"), b.v);
    MapRead got = ReadMap(dir.file("one.8blg"), kDisplaceDocumentType);
    ASSERT_EQ(got.result, 0);
    EXPECT_EQ(got.planesUsed, 1);
    EXPECT_EQ(got.rows, 2);
    EXPECT_EQ(got.columns, 3);
    EXPECT_EQ(got.planes, plane);
}

// An '8BIM' map: the planes in the data fork, `header` as resource 1000
// (or as `id`), type '8BIM' in the companion.
void WriteResourceMap(const std::string &path, const std::vector<uint8_t> &header, const std::vector<uint8_t> &data,
                      int16_t id = kDisplaceMapResource)
{
    // The planes go to the data fork. The header resource and the '8BIM' file type go into the
    // file's AppleDouble companion.
    WriteBytes(path, data);
    ridedu::rsrc::ResourceFile fork;
    ridedu::rsrc::Resource res;
    res.type = kDisplaceMapType;
    res.id = id;
    res.data = header;
    fork.resources.push_back(res);
    ad::AppleDoubleFile companion;
    companion.finderInfo = ad::FinderInfo{};
    companion.finderInfo->type = kDisplaceMapType;
    companion.resourceFork = ridedu::rsrc::SerializeResourceFork(fork);
    std::string error;
    ASSERT_TRUE(ad::WriteCompanion(path, companion, &error)) << error;
}

// Four big-endian 16-bit words, in the order the reader takes them: channels, rows, columns,
// depth.
std::vector<uint8_t> Header(int channels, int rows, int columns, int depth)
{
    return Bytes().u16(uint32_t(channels)).u16(uint32_t(rows)).u16(uint32_t(columns)).u16(uint32_t(depth)).v;
}

TEST(DisplaceMapTest, RefusalsGiveTheirAlertAndResult)
{
    testsupport::TempDir dir("displace-refusals");
    auto raw = [](Bytes header, size_t pixels) {
        header.append(NoSections(0)).zeros(pixels);
        return header.v;
    };
    // Run-length documents of one channel of `columns`, with these counts
    // and row bytes.
    auto rle = [](uint32_t rows, uint32_t columns, std::vector<uint16_t> counts, std::vector<uint8_t> data) {
        Bytes b = NativeHeader(1, rows, columns);
        b.append(NoSections(1));
        for (uint16_t c : counts) b.u16(c);
        b.v.insert(b.v.end(), data.begin(), data.end());
        return b.v;
    };
    // The good document is 44 bytes: 26 of header, three 4-byte zero lengths, the 2-byte
    // compression word and 4 pixels. The cut-short cases slice it at 20, at 28 (inside the first
    // length), at 39 (inside the compression word) and at 43.
    const std::vector<uint8_t> good = raw(NativeHeader(1, 2, 2), 4);
    // This is one row with a count of 65535. It passes the size checks, since 30000 columns need
    // at least 2 x 235 = 470 bytes and the file holds all 65535. No read group below 65535 bytes
    // can hold it, so the read fails.
    std::vector<uint8_t> longCount = rle(1, 30000, {65535}, std::vector<uint8_t>(65535, 0));
    // Among the run-length cases, the cut-short counts fail on the remaining bytes (2 < 4) and the
    // cut-short rows fail on the total (6 > 5), both before allocation. The others pass those
    // checks and fail while decoding, each row limited to its own count. None of them shows an
    // alert.
    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
        int16_t result;
        const std::string *alert;
    } cases[] = {
        {"the good one", good, 0, nullptr},
        {"wrong signature", raw(NativeHeader(1, 2, 2, 8, 1, "8BPS"), 4), resultCancelled, &kFormatAlert},
        {"version 2", raw(NativeHeader(1, 2, 2, 8, 1, "8BLG", 2), 4), resultCancelled, &kFormatAlert},
        {"depth 16", raw(NativeHeader(1, 2, 2, 16), 8), resultCancelled, &kDepthAlert},
        {"mode 10", raw(NativeHeader(1, 2, 2, 8, 10), 4), resultCancelled, &kFormatAlert},
        {"30001 rows", raw(NativeHeader(1, 30001, 1), 30001), resultCancelled, &kFormatAlert},
        {"30001 columns", raw(NativeHeader(1, 1, 30001), 30001), resultCancelled, &kFormatAlert},
        {"0 rows", raw(NativeHeader(1, 0, 2), 0), resultCancelled, &kFormatAlert},
        {"0 columns", raw(NativeHeader(1, 2, 0), 0), resultCancelled, &kFormatAlert},
        {"0 channels", raw(NativeHeader(0, 2, 2), 0), resultCancelled, &kFormatAlert},
        {"-1 channels", raw(NativeHeader(0xFFFF, 2, 2), 4), resultCancelled, &kFormatAlert},
        {"header cut short", std::vector<uint8_t>(good.begin(), good.begin() + 20), eofErr, nullptr},
        {"first section length cut short", std::vector<uint8_t>(good.begin(), good.begin() + 28), eofErr, nullptr},
        {"a section longer than the file", NativeHeader(1, 2, 2).u32(100).zeros(10).v, eofErr, nullptr},
        {"compression cut short", std::vector<uint8_t>(good.begin(), good.begin() + 39), eofErr, nullptr},
        {"raw planes cut short", std::vector<uint8_t>(good.begin(), good.end() - 1), eofErr, nullptr},
        {"run-length counts cut short", rle(2, 2, {2}, {}), resultCancelled, nullptr},
        {"run-length rows cut short", rle(2, 2, {3, 3}, {1, 7, 8, 1, 7}), resultCancelled, nullptr},
        {"a -128 header", rle(1, 2, {3}, {0x80, 1, 2}), resultCancelled, nullptr},
        {"a literal past the row", rle(1, 2, {4}, {2, 1, 2, 3}), resultCancelled, nullptr},
        {"a repeat past the row", rle(1, 2, {2}, {uint8_t(-2), 1}), resultCancelled, nullptr},
        {"a row that ends early", rle(1, 4, {2}, {0, 1}), resultCancelled, nullptr},
        {"a literal past its row's count", rle(2, 2, {2, 3}, {1, 9, 1, 5, 6}), resultCancelled, nullptr},
        {"a count of 65535", longCount, resultCancelled, nullptr},
    };
    for (const Case &c : cases) {
        const std::string path = dir.file("case.8blg");
        WriteBytes(path, c.bytes);
        MapRead got = ReadMap(path, kDisplaceDocumentType);
        EXPECT_EQ(got.result, c.result) << c.what;
        // An alert case must log exactly that one alert; every other case must log none.
        if (c.alert)
            EXPECT_EQ(got.alerts, std::vector<std::string>{*c.alert}) << c.what;
        else
            EXPECT_TRUE(got.alerts.empty()) << c.what << ": " << (got.alerts.empty() ? "" : got.alerts[0]);
    }

    // The good resource map has 3 channels of 2 x 3, but only two are kept, so its 12 data bytes
    // are exactly enough. "planes cut short" gives 11 of 12 and fails with eofErr before anything
    // is allocated.
    struct ResourceCase {
        const char *what;
        std::vector<uint8_t> header;
        size_t dataBytes;
        int16_t id;
        int16_t result;
        const std::string *alert;
    } resourceCases[] = {
        {"the good one", Header(3, 2, 3, 8), 12, kDisplaceMapResource, 0, nullptr},
        {"no resource 1000", Header(1, 2, 3, 8), 6, 1001, resultCancelled, &kFormatAlert},
        {"a header of 7 bytes", std::vector<uint8_t>(7, 1), 6, kDisplaceMapResource, resultCancelled, &kFormatAlert},
        {"depth 16", Header(1, 2, 3, 16), 12, kDisplaceMapResource, resultCancelled, &kDepthAlert},
        {"0 channels", Header(0, 2, 3, 8), 6, kDisplaceMapResource, resultCancelled, &kFormatAlert},
        {"0 rows", Header(1, 0, 3, 8), 6, kDisplaceMapResource, resultCancelled, &kFormatAlert},
        {"-3 columns", Header(1, 2, -3, 8), 6, kDisplaceMapResource, resultCancelled, &kFormatAlert},
        {"planes cut short", Header(2, 2, 3, 8), 11, kDisplaceMapResource, eofErr, nullptr},
    };
    for (const ResourceCase &c : resourceCases) {
        const std::string path = dir.file("case-map");
        // Every data byte is 128, the map value whose move is (128 - 128) x scale = 0.
        WriteResourceMap(path, c.header, std::vector<uint8_t>(c.dataBytes, 128), c.id);
        MapRead got = ReadMap(path, kDisplaceMapType);
        EXPECT_EQ(got.result, c.result) << c.what;
        if (c.alert)
            EXPECT_EQ(got.alerts, std::vector<std::string>{*c.alert}) << c.what;
        else
            EXPECT_TRUE(got.alerts.empty()) << c.what;
    }

    // File Manager codes: an '8BIM' map without a companion has no fork; an
    // alias to a folder is a bad parameter.
    WriteBytes(dir.file("bare-map"), std::vector<uint8_t>(6, 128));
    // With no companion there is no resource fork to open, so the test requires only some negative
    // File Manager code.
    EXPECT_LT(ReadMap(dir.file("bare-map"), kDisplaceMapType).result, 0);
    std::filesystem::create_directory(dir.file("folder"));
    std::filesystem::create_directory_symlink(dir.file("folder"), dir.file("alias.8blg"));
    EXPECT_EQ(ReadMap(dir.file("alias.8blg"), kDisplaceDocumentType).result, paramErr);
    WriteBytes(dir.file("target.8blg"), good);
    // A link to a good document resolves and reads like the document itself.
    std::filesystem::create_symlink(dir.file("target.8blg"), dir.file("alias2.8blg"));
    EXPECT_EQ(ReadMap(dir.file("alias2.8blg"), kDisplaceDocumentType).result, 0);
}

}  // namespace
