// pathexport in the process: numbers against exact decimal arithmetic, the
// default name, the path menu, the entry's selectors, and exports that
// stop part-way over an existing file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "../../../../host/testsupport/ModuleAlerts.h"
#include "../../../../host/testsupport/TempDir.h"
#include "PathExport.h"
#include "PathText.h"
#include "harness/ExportDriver.h"
#include "protocol/Selectors.h"
#include "ridedu/events/EventSource.h"
#include "ridedu/events/Script.h"
#include "ridedu/files/Files.h"
#include "ridedu/resources/Resources.h"
#include "ridedu/windows/Menus.h"

// This is the module's entry; the tests call it directly and also hand it to the harness.
extern "C" void PathExportEntry(int16_t selector, void *record, intptr_t *data, int16_t *result);

namespace {

using pathx::ConvertFixed;

// 32 bytes leave room over ConvertFixed's 24.
std::string Convert(Fixed v, int d)
{
    char text[32];
    return std::string(text, size_t(ConvertFixed(v, d, text)));
}

// The exact value of v / 65536, truncated to d places, as Python's decimal
// module writes it: one line per value.
std::vector<std::string> DecimalOracle(const std::vector<std::pair<Fixed, int>> &cases)
{
    // Runs python3 over a file of "v d" lines and reads back one line per case. The script
    // truncates |v| / 65536 with ROUND_DOWN at 60 digits of precision, drops trailing zeros and
    // the point, and puts '-' before every negative v, matching ConvertFixed's "-0".
    testsupport::TempDir dir("pathx-oracle");
    const std::string input = dir.file("in.txt");
    {
        std::ofstream out(input);
        for (auto &[v, d] : cases) out << v << ' ' << d << '\n';
    }
    const std::string command = "/usr/bin/python3 -c '"
                                "import sys, decimal\n"
                                "decimal.getcontext().prec = 60\n"
                                "for line in open(sys.argv[1]):\n"
                                "    v, d = map(int, line.split())\n"
                                "    x = abs(decimal.Decimal(v) / 65536)\n"
                                "    t = x.quantize(decimal.Decimal(1).scaleb(-d), rounding=decimal.ROUND_DOWN)\n"
                                "    s = format(t, \"f\")\n"
                                "    if \".\" in s: s = s.rstrip(\"0\").rstrip(\".\")\n"
                                "    print((\"-\" if v < 0 else \"\") + s)\n"
                                "' " + input;
    std::vector<std::string> lines;
    FILE *p = popen(command.c_str(), "r");
    // An empty result makes the size check in the test fail with its message.
    if (!p) return lines;
    char buf[128];
    while (std::fgets(buf, sizeof buf, p)) {
        std::string s(buf);
        while (!s.empty() && s.back() == '\n') s.pop_back();
        lines.push_back(s);
    }
    pclose(p);
    return lines;
}

TEST(ConvertFixed, AgreesWithExactDecimalTruncation)
{
    // The edges are both ends of the Fixed range, one step either side of 0, and pairs around a
    // place. For example, at one place 0x1999 (0.09999) gives "0" and 0x199A (0.10000) gives
    // "0.1".
    std::vector<std::pair<Fixed, int>> cases = {
        {0, 4}, {1, 4}, {-1, 4}, {1, 16}, {-1, 16}, {0x7FFFFFFF, 4}, {int32_t(0x80000000), 4},
        {int32_t(0x80000000), 0}, {0x7FFFFFFF, 16}, {72 << 16, 0}, {(72 << 16) + 0x8000, 0},
        {(72 << 16) + 0x8000, 4}, {-((72 << 16) + 0x8000), 1}, {-1, 0}, {-0x8000, 0}, {0x10000, 4},
        {6, 4}, {7, 4}, {-7, 4}, {0xFFFF, 4}, {0xFFFF, 5}, {0x1999, 1}, {0x199A, 1},
    };
    // A fixed seed keeps the cases the same on each run: 3000 values over the whole range with 0
    // to 16 places, then 500 from -2 up to just under 2 with 0 to 5 places.
    std::mt19937 rng(51);
    for (int i = 0; i < 3000; ++i) cases.push_back({Fixed(rng()), int(rng() % 17)});
    for (int i = 0; i < 500; ++i) cases.push_back({Fixed(int32_t(rng() % 0x40000) - 0x20000), int(rng() % 6)});
    const std::vector<std::string> expected = DecimalOracle(cases);
    ASSERT_EQ(expected.size(), cases.size()) << "python3 oracle failed";
    for (size_t i = 0; i < cases.size(); ++i)
        ASSERT_EQ(Convert(cases[i].first, cases[i].second), expected[i])
            << "v = " << cases[i].first << ", d = " << cases[i].second;
}

TEST(ConvertFixed, SmallNegativesAreMinusZero)
{
    // -0.00001 is below one Fixed step: the nearest Fixed is -1 (-0.0000153).
    EXPECT_EQ(Convert(-1, 4), "-0");
    // Here | equals + because 72 << 16 has no bits below 16. At 0 places the point is dropped, and
    // at 4 places the trailing zeros are dropped.
    EXPECT_EQ(Convert(72 << 16 | 0x8000, 0), "72");
    EXPECT_EQ(Convert(72 << 16 | 0x8000, 4), "72.5");
}

// Turns a length-prefixed string into a std::string.
std::string P(const Str255 s) { return std::string(reinterpret_cast<const char *>(s + 1), s[0]); }

// With the 3-character suffix, the name may keep 60 characters: lengths up to 60 stay whole, and
// 61 and 255 are cut to 60.
TEST(DefaultName, CutsTheDocumentNameSoTheWholeFitsAFileName)
{
    Str255 doc, suffix, out;
    suffix[0] = 3;
    std::memcpy(suffix + 1, ".vf", 3);
    for (int length : {0, 5, 60, 61, 255}) {
        doc[0] = uint8_t(length);
        std::memset(doc + 1, 'd', size_t(length));
        pathx::DefaultName(doc, suffix, out);
        const int keep = length < 60 ? length : 60;
        EXPECT_EQ(P(out), std::string(size_t(keep), 'd') + ".vf") << length;
    }
}

class PathExportRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The static directory is made once and shared by every test in the process;
        // RIDEDU_DATA_HOME points at it.
        static testsupport::TempDir data("pathx-data");
        setenv("RIDEDU_DATA_HOME", data.path.c_str(), 1);
    }
    void TearDown() override
    {
        // Every export must have closed its files, including one stopped part-way.
        ridedu::events::SetEventSource(nullptr);
        EXPECT_EQ(ridedu::files::OpenFileCount(), 0);
    }
    // Exports a 100 x 50 grey document of value 128 carrying the given paths, named p0, p1 and so
    // on, with a script driving the dialogs.
    lghost::ExportRunReport Export(const std::vector<std::vector<uint8_t>> &paths, const std::string &script,
                                   lghost::ExportRunOptions options = {})
    {
        lghost::Document doc;
        doc.mode = kModeGrayScale;
        doc.width = 100;
        doc.height = 50;
        doc.planes.emplace_back(size_t(100 * 50), uint8_t(128));
        for (size_t i = 0; i < paths.size(); ++i) {
            std::string error;
            EXPECT_TRUE(lghost::AddDocumentPath(doc, "p" + std::to_string(i), paths[i], error)) << error;
        }
        testsupport::UseScript(script);
        lghost::PluginEntryRef entry;
        entry.name = "pathexport";
        entry.symbol = "main_entry";
        entry.proc = PathExportEntry;
        entry.dataCell = &cell_;
        // This overwrites whatever the caller passed.
        options.documentName = "paths";
        return lghost::RunExport(entry, doc, options);
    }
    std::string Out() const { return dir_.file("out.vf"); }
    // The names are sorted so the listing compares the same whatever order the directory gives.
    std::vector<std::string> Folder() const
    {
        std::vector<std::string> names;
        for (auto &e : std::filesystem::directory_iterator(dir_.path)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    testsupport::TempDir dir_;
    // Module resources from PATHX_RSRC, held for the fixture's lifetime.
    testsupport::ModuleResources resources_{PATHX_RSRC};
    // Passed to the entry as its data cell on every call.
    intptr_t cell_ = 0;
};

// Builds one 26-byte record: the selector, then six big-endian 32-bit values. In a length record
// the high half of a is the knot count, so 2 << 16 means two knots. In a knot record, a to f are
// the before, anchor and after points, each v then h.
void Record(std::vector<uint8_t> &out, int16_t selector, int32_t a = 0, int32_t b = 0, int32_t c = 0, int32_t d = 0,
            int32_t e = 0, int32_t f = 0)
{
    auto put16 = [&](int16_t v) { out.push_back(uint8_t(uint16_t(v) >> 8)), out.push_back(uint8_t(v)); };
    auto put32 = [&](int32_t v) {
        for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(uint32_t(v) >> s));
    };
    put16(selector);
    for (int32_t v : {a, b, c, d, e, f}) put32(v);
}

// An open subpath from v = h = 0 to v = h = 1 with its control points on the anchors, so WritePath
// writes "m", one "L" and "N".
std::vector<uint8_t> Line()
{
    std::vector<uint8_t> r;
    Record(r, pathx::kOpenLength, 2 << 16);
    Record(r, pathx::kOpenUnlinked, 0, 0, 0, 0, 0, 0);
    Record(r, pathx::kOpenUnlinked, 1 << 24, 1 << 24, 1 << 24, 1 << 24, 1 << 24, 1 << 24);
    return r;
}

// With a zeroed record, prepare asks for no memory and start fails with resultHostLacking, setting
// pixelRect's bottom to 0. Continue and finish succeed, and selector 9 is refused.
TEST_F(PathExportRun, EntryAnswersItsSelectorsAndNeedsPropertyProc)
{
    auto record = std::make_unique<ExportRecord>();
    std::memset(record.get(), 0, sizeof(ExportRecord));
    record->memoryBudget = 1000000;
    int16_t result = 0;
    PathExportEntry(exportSelectorPrepare, record.get(), &cell_, &result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(record->memoryBudget, 0);
    record->pixelRect = Rect{1, 2, 3, 4};
    PathExportEntry(exportSelectorStart, record.get(), &cell_, &result);
    EXPECT_EQ(result, resultHostLacking);
    EXPECT_EQ(record->pixelRect.bottom, 0);
    for (int16_t s : {exportSelectorContinue, exportSelectorFinish}) {
        PathExportEntry(s, record.get(), &cell_, &result);
        EXPECT_EQ(result, 0);
    }
    PathExportEntry(9, record.get(), &cell_, &result);
    EXPECT_EQ(result, resultBadExportSelector);
}

TEST_F(PathExportRun, MenuKeepsNamesAsTheyAreWithRolesAsStyles)
{
    MenuHandle menu = GetMenu(pathx::kPathMenuID);
    ASSERT_NE(menu, nullptr);
    std::vector<pathx::PathName> names(3);
    // Each name holds menu metacharacters that must come through unchanged.
    const char *texts[3] = {"cut;here", "(dim", "x^0<B/Q!"};
    for (int i = 0; i < 3; ++i) {
        names[size_t(i)].text[0] = uint8_t(std::strlen(texts[i]));
        std::memcpy(names[size_t(i)].text + 1, texts[i], std::strlen(texts[i]));
    }
    pathx::PathRoles roles;
    roles.count = 3;
    roles.work = 0;
    roles.clipping = 2;
    roles.target = 1;
    // The paths follow the four fixed items as items 5 to 7. The choice is item 6, the target path
    // at index 1.
    EXPECT_EQ(pathx::BuildPathMenu(menu, roles, names.data()), 6);
    ASSERT_EQ(CountMenuItems(menu), 7);
    for (int i = 0; i < 3; ++i) {
        Str255 text;
        GetMenuItemText(menu, int16_t(5 + i), text);
        EXPECT_EQ(P(text), texts[i]);
        EXPECT_TRUE(IsMenuItemEnabled(menu, int16_t(5 + i)));
    }
    Style style;
    GetItemStyle(menu, 5, &style);
    EXPECT_EQ(style, italic);
    GetItemStyle(menu, 6, &style);
    EXPECT_EQ(style, normal);
    GetItemStyle(menu, 7, &style);
    EXPECT_EQ(style, outline);
    DisposeMenu(menu);

    // One path: the first two items and the path, "all paths" chosen; none:
    // the first item alone.
    menu = GetMenu(pathx::kPathMenuID);
    // Resetting roles puts work, clipping and target back to -1.
    roles = {};
    roles.count = 1;
    EXPECT_EQ(pathx::BuildPathMenu(menu, roles, names.data()), pathx::kChoiceAllPaths);
    EXPECT_EQ(CountMenuItems(menu), 3);
    DisposeMenu(menu);
    menu = GetMenu(pathx::kPathMenuID);
    roles.count = 0;
    EXPECT_EQ(pathx::BuildPathMenu(menu, roles, names.data()), pathx::kChoiceNoPaths);
    EXPECT_EQ(CountMenuItems(menu), 1);
    DisposeMenu(menu);
}

TEST_F(PathExportRun, AStopPartWayKeepsTheOldFileAndLeavesNoTemporary)
{
    std::ofstream(Out()) << "old contents";
    int polls = 0;
    lghost::ExportRunOptions options;
    // The first path is written, then the user asks to stop.
    options.abortRequested = [&polls] { return ++polls > 1; };
    // Item 13 is the path pop-up, and its item 3 means all paths.
    const auto report = Export({Line(), Line()}, "choose 13 3; file " + Out() + "; ok", options);
    EXPECT_TRUE(report.cancelled);
    EXPECT_GE(polls, 2);
    std::ifstream in(Out());
    // The stopped export leaves the earlier file unchanged byte for byte, with no other file
    // beside it.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old contents");
    EXPECT_EQ(Folder(), std::vector<std::string>{"out.vf"});
}

TEST_F(PathExportRun, ProgressCountsThePaths)
{
    std::vector<std::pair<int32_t, int32_t>> calls;
    lghost::ExportRunOptions options;
    options.progress = [&calls](int32_t done, int32_t total) { calls.emplace_back(done, total); };
    const auto report = Export({Line(), Line(), Line()}, "file " + Out(), options);
    ASSERT_TRUE(report.ok()) << report.message();
    // Expects (0, 3) before the paths, then one call per path.
    const std::vector<std::pair<int32_t, int32_t>> expected{{0, 3}, {1, 3}, {2, 3}, {3, 3}};
    EXPECT_EQ(calls, expected);
    // A finished export leaves a second file, "._out.vf", beside the output.
    EXPECT_EQ(Folder(), (std::vector<std::string>{"._out.vf", "out.vf"}));
}

// A sink that fails as a full disk does, after some bytes.
TEST(TextOut, TheFirstSinkErrorSticks)
{
    // The sink takes 10000 bytes in all and fails any hand-over that would pass that.
    struct Sink {
        int32_t room = 10000;
        std::string got;
    } sink;
    pathx::TextOut out(
        [](const char *data, int32_t length, void *refCon) -> OSErr {
            auto *s = static_cast<Sink *>(refCon);
            if (length > s->room) return dskFulErr;
            s->room -= length;
            s->got.append(data, size_t(length));
            return noErr;
        },
        &sink);
    std::vector<uint8_t> records;
    Record(records, pathx::kOpenLength, 2000 << 16);
    // 2000 linked open knots whose three points coincide, so each knot after the first gives a
    // lowercase "l" line.
    for (int i = 0; i < 2000; ++i) Record(records, pathx::kOpenLinked, i << 12, i << 12, i << 12, i << 12, i << 12, i << 12);
    // The first 8192-byte buffer fits, but the second is refused with dskFulErr and later text is
    // dropped. WritePath still reports ok because it judges only the records; the error shows at
    // Flush.
    EXPECT_EQ(pathx::WritePath(records.data(), records.size(), 72 << 16, 72 << 16, out), pathx::PathResult::ok);
    EXPECT_EQ(out.Flush(), dskFulErr);
    // So only the first full buffer of 8192 bytes arrived.
    EXPECT_GT(sink.got.size(), 8000u);
    EXPECT_LE(sink.got.size(), 10000u);
}

}  // namespace

namespace {

TEST(WritePath, RecordsThatAreNotWholeAreRefused)
{
    pathx::TextOut out([](const char *, int32_t, void *) -> OSErr { return noErr; }, nullptr);
    std::vector<uint8_t> records;
    Record(records, pathx::kOpenLength, 1 << 16);
    Record(records, pathx::kOpenLinked);
    // 27 bytes is not a whole number of records, so nothing is read. Without the extra byte, the
    // 52 bytes make one single-knot subpath.
    records.push_back(0);  // 27 bytes past the first record
    EXPECT_EQ(pathx::WritePath(records.data(), records.size(), 72 << 16, 72 << 16, out), pathx::PathResult::malformed);
    records.pop_back();
    EXPECT_EQ(pathx::WritePath(records.data(), records.size(), 72 << 16, 72 << 16, out), pathx::PathResult::ok);
    // A size of 27 is refused even though the buffer holds more.
    EXPECT_EQ(pathx::WritePath(records.data(), 27, 72 << 16, 72 << 16, out), pathx::PathResult::malformed);
}

}  // namespace

namespace {

TEST(ConvertToPoints, RefusesResolutionsThatAreNotPositiveAndSidesPast32767Points)
{
    struct Case {
        int16_t width, height;
        Fixed hRes, vRes;
        bool ok;
        Fixed w, h;
    };
    // The expected sides are pixels times 72 over the resolution. For example, 101 at 300 gives
    // 24.24, which is 1588592.64 in 16.16, rounded to 1588593. A resolution of one 16.16 step
    // makes 10 pixels 47185920 points.
    const Case cases[] = {
        {720, 360, 72 << 16, 72 << 16, true, 720 << 16, 360 << 16},
        {101, 50, 300 << 16, 300 << 16, true, 1588593, 12 << 16},  // 24.24 rounded to the nearest Fixed
        {32767, 10, 72 << 16, 72 << 16, true, 32767 << 16, 10 << 16},
        {32767, 10, (72 << 16) - 1, 72 << 16, false, 0, 0},        // 32767.0005 points
        {10, 10, 0, 72 << 16, false, 0, 0},
        {10, 10, 72 << 16, -(72 << 16), false, 0, 0},
        {10, 10, 1, 72 << 16, false, 0, 0},                        // 47 million points
        {0, 0, 72 << 16, 72 << 16, true, 0, 0},
    };
    for (const Case &c : cases) {
        // A zeroed record for each case, so only the four fields set differ.
        auto record = std::make_unique<ExportRecord>();
        std::memset(record.get(), 0, sizeof(ExportRecord));
        record->imageWidth = c.width;
        record->imageHeight = c.height;
        record->horizontalRes = c.hRes;
        record->verticalRes = c.vRes;
        Fixed w = 0, h = 0;
        EXPECT_EQ(pathx::ConvertToPoints(*record, w, h), c.ok) << c.width << " at " << c.hRes;
        if (c.ok) {
            EXPECT_EQ(w, c.w);
            EXPECT_EQ(h, c.h);
        }
    }
}

}  // namespace
