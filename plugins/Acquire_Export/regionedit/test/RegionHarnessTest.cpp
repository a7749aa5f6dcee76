// regionedit's export run by the host's driver on documents plughost cannot
// make from a file: a document cropped after the acquire (the PAM companion
// refuses a changed size) is refused with 109 before a byte is written; a
// file that another program shortens or extends between two bands gets no
// byte from that band on.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../../../host/testsupport/TempDir.h"
#include "RegionEdit.h"
#include "harness/ExportDriver.h"
#include "protocol/Selectors.h"
#include "ridedu/events/EventSource.h"
#include "ridedu/events/Script.h"
#include "ridedu/files/Files.h"
#include "ridedu/resources/Resources.h"
#include "ridedu/windows/Dialogs.h"

extern "C" void RegionExportEntry(int16_t selector, void *record, intptr_t *data, int16_t *result);

namespace {

std::vector<uint8_t> ReadBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A 61 x 40 RGB TIFF (one strip at 4112) and an RGB document tagged as
// acquired from RECT of it, each plane filled with 9 + its index.
struct Export {
    testsupport::TempDir dir{"region"};
    std::string source = dir.file("src.tif");
    lghost::Document doc;

    Export(Rect rect, int16_t width, int16_t height)
    {
        static testsupport::TempDir data("region-data");
        setenv("RIDEDU_DATA_HOME", data.path.c_str(), 1);
        const std::string json = dir.file("src.json");
        std::ofstream(json) << "{\"path\": \"" << source
                            << "\", \"format\": \"tiff\", \"rows\": 40, \"cols\": 61, \"channels\": 3, \"photometric\": 2}";
        EXPECT_EQ(std::system(("/usr/bin/python3 " REGION_FIXTURE_WRITER " write " + json).c_str()), 0);
        regionedit::SourceTag tag;
        FSSpec fileSpec{};
        EXPECT_EQ(ridedu::files::SpecFromPath(source, fileSpec), noErr);
        tag.fileSpec.vRefNum = fileSpec.vRefNum;
        tag.fileSpec.parID = fileSpec.parID;
        std::memcpy(tag.fileSpec.name, fileSpec.name, size_t(fileSpec.name[0]) + 1);
        tag.rect = rect;
        tag.columns = 61;
        tag.rows = 40;
        doc.mode = kModeRGBColor;
        doc.width = width;
        doc.height = height;
        for (int c = 0; c < 3; ++c) doc.planes.push_back(std::vector<uint8_t>(size_t(width) * height, uint8_t(9 + c)));
        doc.resources[regionedit::kTagType] = {regionedit::TagToBytes(tag)};
    }

    // Runs the export with the module's resources and a script answering
    // its dialogs.
    lghost::ExportRunReport run(const char *script, const lghost::ExportRunOptions &options = {})
    {
        std::string error;
        const int16_t moduleFile = ridedu::rsrc::OpenForkFile(REGION_RSRC, &error);
        EXPECT_GT(moduleFile, 0) << error;
        ridedu::rsrc::ModuleResourceScope scope(moduleFile);
        std::vector<ridedu::script::Step> steps;
        EXPECT_TRUE(ridedu::script::ParseScript(script, "", steps, error)) << error;
        ridedu::events::SetEventSource(std::make_shared<ridedu::script::ScriptSource>(std::move(steps), "", 50));
        intptr_t cell = 0;
        lghost::PluginEntryRef entry;
        entry.name = "regionedit";
        entry.symbol = "regionedit_export_main";
        entry.proc = RegionExportEntry;
        entry.dataCell = &cell;
        lghost::ExportRunReport report = lghost::RunExport(entry, doc, options);
        ridedu::events::SetEventSource(nullptr);
        delete reinterpret_cast<regionedit::ExportState *>(cell);  // kept for the module's life otherwise
        return report;
    }
};

}  // namespace

TEST(RegionHarness, ACroppedDocumentIsRefusedWith109)
{
    // Acquired as 30 x 20 at (8, 19), then cropped to 30 x 15.
    Export e(Rect{8, 19, 28, 49}, 30, 15);
    const std::vector<uint8_t> before = ReadBytes(e.source);
    const lghost::ExportRunReport report = e.run("ok");
    EXPECT_EQ(report.result, regionedit::kCodeSizeDiffers);
    EXPECT_TRUE(report.documentChanged);
    // The message names the rectangle's size.
    EXPECT_NE(ridedu::dialogs::ParamTextString(0).find("(30 x 20 pixels)"), std::string::npos)
        << ridedu::dialogs::ParamTextString(0);
    EXPECT_EQ(ReadBytes(e.source), before);
    EXPECT_EQ(ridedu::files::OpenFileCount(), 0);
}

// The whole image exported in bands of 10 rows; between the first band and
// the second, another program cuts the file short or appends to it.
TEST(RegionHarness, AFileShortenedOrGrownBetweenBandsGetsNoMoreBytes)
{
    constexpr int64_t kStrip = 4112, kRowBytes = 61 * 3;
    struct Case {
        const char *name;
        int64_t change;  // bytes added (negative: cut off the end)
    };
    for (const Case &c : {Case{"shortened", -100}, Case{"grown", 4096}}) {
        SCOPED_TRACE(c.name);
        Export e(Rect{0, 0, 40, 61}, 61, 40);
        std::vector<uint8_t> expected = ReadBytes(e.source);
        ASSERT_EQ(int64_t(expected.size()), kStrip + 40 * kRowBytes);
        lghost::ExportRunOptions options;
        options.memoryBudget = int32_t(10 * kRowBytes);
        int32_t firstBandRows = 0;
        options.progress = [&](int32_t done, int32_t) {
            if (done == 0 || firstBandRows) return;
            firstBandRows = done / 3;
            const int64_t length = int64_t(expected.size()) + c.change;
            if (c.change < 0) {
                ASSERT_EQ(truncate(e.source.c_str(), length), 0);
            } else {
                std::ofstream(e.source, std::ios::binary | std::ios::app) << std::string(size_t(c.change), 'x');
            }
        };
        const lghost::ExportRunReport report = e.run("ok", options);
        EXPECT_EQ(firstBandRows, 10);
        EXPECT_TRUE(report.cancelled);  // result 1: the module has told the user
        EXPECT_EQ(report.failedSelector, exportSelectorContinue);
        EXPECT_TRUE(report.documentChanged);
        EXPECT_NE(ridedu::dialogs::ParamTextString(0).find("changed the file's length"), std::string::npos)
            << ridedu::dialogs::ParamTextString(0);
        EXPECT_EQ(ridedu::dialogs::ParamTextString(1), std::to_string(regionedit::kFileLengthChanged));
        // The first band as written, everything after it as the other
        // program left it.
        for (int64_t r = 0; r < firstBandRows; ++r)
            for (int64_t i = 0; i < kRowBytes; ++i) expected[size_t(kStrip + r * kRowBytes + i)] = uint8_t(9 + i % 3);
        if (c.change < 0)
            expected.resize(size_t(int64_t(expected.size()) + c.change));
        else
            expected.insert(expected.end(), size_t(c.change), 'x');
        EXPECT_EQ(ReadBytes(e.source), expected);
        EXPECT_EQ(ridedu::files::OpenFileCount(), 0);
    }
}
