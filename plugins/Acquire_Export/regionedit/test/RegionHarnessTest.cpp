// regionedit's export run by the host's driver on documents plughost cannot
// make from a file: a document cropped after the acquire (the PAM companion
// refuses a changed size) is refused with 109 before a byte is written.
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../../../host/testsupport/TempDir.h"
#include "RegionEdit.h"
#include "harness/ExportDriver.h"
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

}  // namespace

TEST(RegionHarness, ACroppedDocumentIsRefusedWith109)
{
    static testsupport::TempDir data("region-data");
    setenv("RIDEDU_DATA_HOME", data.path.c_str(), 1);
    testsupport::TempDir dir("region");
    const std::string source = dir.file("src.tif"), json = dir.file("src.json");
    std::ofstream(json) << "{\"path\": \"" << source
                        << "\", \"format\": \"tiff\", \"rows\": 40, \"cols\": 61, \"channels\": 3, \"photometric\": 2}";
    ASSERT_EQ(std::system(("/usr/bin/python3 " REGION_FIXTURE_WRITER " write " + json).c_str()), 0);
    const std::vector<uint8_t> before = ReadBytes(source);

    std::string error;
    const int16_t moduleFile = ridedu::rsrc::OpenForkFile(REGION_RSRC, &error);
    ASSERT_GT(moduleFile, 0) << error;
    ridedu::rsrc::ModuleResourceScope scope(moduleFile);
    std::vector<ridedu::script::Step> steps;
    ASSERT_TRUE(ridedu::script::ParseScript("ok", "", steps, error)) << error;
    ridedu::events::SetEventSource(std::make_shared<ridedu::script::ScriptSource>(std::move(steps), "", 50));

    // Acquired as 30 x 20 at (8, 19), then cropped to 30 x 15.
    regionedit::SourceTag tag;
    FSSpec fileSpec{};
    ASSERT_EQ(ridedu::files::SpecFromPath(source, fileSpec), noErr);
    tag.fileSpec.vRefNum = fileSpec.vRefNum;
    tag.fileSpec.parID = fileSpec.parID;
    std::memcpy(tag.fileSpec.name, fileSpec.name, size_t(fileSpec.name[0]) + 1);
    tag.rect = Rect{8, 19, 28, 49};
    tag.columns = 61;
    tag.rows = 40;
    lghost::Document doc;
    doc.mode = kModeRGBColor;
    doc.width = 30;
    doc.height = 15;
    for (int c = 0; c < 3; ++c) doc.planes.push_back(std::vector<uint8_t>(30 * 15, uint8_t(9 + c)));
    doc.resources[regionedit::kTagType] = {regionedit::TagToBytes(tag)};

    intptr_t cell = 0;
    lghost::PluginEntryRef entry;
    entry.name = "regionedit";
    entry.symbol = "regionedit_export_main";
    entry.proc = RegionExportEntry;
    entry.dataCell = &cell;
    const lghost::ExportRunReport report = lghost::RunExport(entry, doc, lghost::ExportRunOptions{});
    ridedu::events::SetEventSource(nullptr);
    delete reinterpret_cast<regionedit::ExportState *>(cell);  // kept for the module's life otherwise
    EXPECT_EQ(report.result, regionedit::kCodeSizeDiffers);
    EXPECT_TRUE(report.documentChanged);
    // The message names the rectangle's size.
    EXPECT_NE(ridedu::dialogs::ParamTextString(0).find("(30 x 20 pixels)"), std::string::npos)
        << ridedu::dialogs::ParamTextString(0);
    EXPECT_EQ(ReadBytes(source), before);
    EXPECT_EQ(ridedu::files::OpenFileCount(), 0);
}
