/*
 * Checks saving and loading documents on disk, in the formats chosen by extension. Saving a PAM
 * also writes an AppleDouble companion beside it, and with that companion a PAM reads back with
 * its mode, channel names, flags, resolution, colours, resources and palette intact. A companion
 * that belongs to another image, or cannot be read, makes the load fail with a message saying
 * which. Saving in another format removes a companion left beside the target. The last case loads
 * large RGB files packed and checks that every format writes the same bytes from them as from
 * planes.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "harness/DocumentFile.h"
#include "ridedu/resources/AppleDouble.h"
#include "testsupport/TempDir.h"

using namespace lghost;
namespace fs = std::filesystem;

namespace {

using testsupport::TempDir;


// A 7 x 5 CMYK document with 3 extra channels, 7 planes in all, carrying every property the
// companion has to hold.
Document Sample()
{
    Document d = Document::Make(kModeCMYKColor, 7, 5, 3);
    d.hasTransparency = true;
    d.hasLayerMask = true;
    for (size_t p = 0; p < d.planes.size(); ++p)
        for (size_t i = 0; i < d.planeBytes(); ++i) d.planes[p][i] = uint8_t(i * 13 + p * 29);
    d.channelNames = {"C", "M", "Y", "K", "Transparency", "Mask", "Spot é"};
    d.horizontalRes = 300 << 16;
    d.verticalRes = 150 << 16;
    d.foreground = RGBColor{1, 2, 3};
    d.background = RGBColor{0xFFFF, 0x8000, 7};
    d.resources[FourCC("part")] = {{1, 2, 3}, {4, 5}};
    d.resources[FourCC("8BIM")] = {{9}};
    return d;
}

TEST(DocumentFileTest, PamKeepsEverythingThroughItsCompanion)
{
    TempDir dir;
    std::string path = (dir.path / "doc.pam").string();
    Document d = Sample();
    std::string error;
    ASSERT_TRUE(SaveDocument(d, path, error)) << error;
    EXPECT_TRUE(fs::exists(ridedu::appledouble::CompanionPath(path)));
    Document back;
    ASSERT_TRUE(LoadDocument(path, back, error)) << error;
    EXPECT_EQ(back.mode, d.mode);
    EXPECT_EQ(back.planes, d.planes);
    EXPECT_TRUE(back.hasTransparency);
    EXPECT_TRUE(back.hasLayerMask);
    EXPECT_EQ(back.channelNames, d.channelNames);
    EXPECT_EQ(back.horizontalRes, d.horizontalRes);
    EXPECT_EQ(back.verticalRes, d.verticalRes);
    EXPECT_EQ(back.background.green, 0x8000);
    EXPECT_EQ(back.resources, d.resources);
    // Only the target and its companion are left in the folder.
    int files = 0;
    // Counting regular files shows that saving leaves no temporary files behind.
    for (auto &e : fs::directory_iterator(dir.path)) files += e.is_regular_file();
    EXPECT_EQ(files, 2);
}

TEST(DocumentFileTest, IndexedPaletteTravelsWithThePam)
{
    TempDir dir;
    std::string path = (dir.path / "idx.pam").string();
    Document d = Document::Make(kModeIndexedColor, 4, 4);
    // Only the first 3 palette entries are in use; entry 2 is checked after the round trip.
    d.paletteSize = 3;
    d.red[2] = 200;
    d.green[2] = 10;
    d.blue[2] = 99;
    std::string error;
    ASSERT_TRUE(SaveDocument(d, path, error)) << error;
    Document back;
    ASSERT_TRUE(LoadDocument(path, back, error)) << error;
    EXPECT_EQ(back.mode, kModeIndexedColor);
    EXPECT_EQ(back.paletteSize, 3);
    EXPECT_EQ(back.red[2], 200);
    EXPECT_EQ(back.blue[2], 99);
}

TEST(DocumentFileTest, CompanionThatDoesNotFitIsAnError)
{
    TempDir dir;
    std::string a = (dir.path / "a.pam").string(), b = (dir.path / "b.pam").string();
    std::string error;
    ASSERT_TRUE(SaveDocument(Sample(), a, error)) << error;
    ASSERT_TRUE(SaveDocument(Document::Make(kModeGrayScale, 3, 3), b, error)) << error;
    // b's companion now describes the 7 x 5 CMYK sample, not b's 3 x 3 grey pixels.
    fs::copy_file(ridedu::appledouble::CompanionPath(a), ridedu::appledouble::CompanionPath(b),
                  fs::copy_options::overwrite_existing);
    Document back;
    EXPECT_FALSE(LoadDocument(b, back, error));
    EXPECT_NE(error.find("describes another image"), std::string::npos) << error;
    // A companion that cannot be parsed is reported as damaged.
    std::ofstream(ridedu::appledouble::CompanionPath(b), std::ios::trunc) << "garbage";
    EXPECT_FALSE(LoadDocument(b, back, error));
    EXPECT_NE(error.find("damaged"), std::string::npos) << error;
}

TEST(DocumentFileTest, OtherFormatsLeaveNoStaleCompanion)
{
    TempDir dir;
    std::string path = (dir.path / "x.pam").string();
    std::string error;
    ASSERT_TRUE(SaveDocument(Sample(), path, error)) << error;
    std::string png = (dir.path / "x.png").string();
    // A companion from the PAM sits beside x.png before it is saved.
    fs::copy_file(ridedu::appledouble::CompanionPath(path), ridedu::appledouble::CompanionPath(png));
    Document rgb = Document::Make(kModeRGBColor, 2, 2);
    ASSERT_TRUE(SaveDocument(rgb, png, error)) << error;
    EXPECT_FALSE(fs::exists(ridedu::appledouble::CompanionPath(png)));
    // An unknown extension names no format, so saving fails.
    EXPECT_FALSE(SaveDocument(rgb, (dir.path / "x.unknown").string(), error));
}

// Asked to, a large RGB PAM loads packed, also when its companion keeps the
// mode (naming the channels, say), but not when the companion changes it;
// saved again in any format, it gives the bytes its planes give.
TEST(DocumentFileTest, PackedDocumentsLoadAndSaveAsTheirPlanes)
{
    TempDir dir;
    Document d = Document::Make(kModeRGBColor, 700, 600);
    for (size_t p = 0; p < 3; ++p)
        for (size_t i = 0; i < d.planeBytes(); ++i) d.planes[p][i] = uint8_t(i * 7 + i / 700 * 3 + p * 50);
    std::string error;
    const std::string plain = (dir.path / "plain.ppm").string(), named = (dir.path / "named.pam").string();
    ASSERT_TRUE(SaveDocument(d, plain, error)) << error;
    Document withNames = d;
    withNames.channelNames = {"R", "G", "B"};
    ASSERT_TRUE(SaveDocument(withNames, named, error)) << error;

    Document lab = d;
    // Same bytes with mode Lab; loaded, it keeps its planes as they were.
    lab.mode = kModeLabColor;
    const std::string labPath = (dir.path / "lab.pam").string();
    ASSERT_TRUE(SaveDocument(lab, labPath, error)) << error;

    Document packed, fromCompanion, fromLab;
    // The last argument asks for a packed load.
    ASSERT_TRUE(LoadDocument(plain, packed, error, true)) << error;
    ASSERT_TRUE(LoadDocument(named, fromCompanion, error, true)) << error;
    ASSERT_TRUE(LoadDocument(labPath, fromLab, error, true)) << error;
    EXPECT_TRUE(packed.isPacked());
    EXPECT_TRUE(fromCompanion.isPacked());
    Document scratch;
    EXPECT_EQ(Unpacked(fromCompanion, scratch).planes, d.planes);
    EXPECT_EQ(fromCompanion.channelNames, withNames.channelNames);
    EXPECT_FALSE(fromLab.isPacked());
    EXPECT_EQ(fromLab.mode, kModeLabColor);
    EXPECT_EQ(fromLab.planes, d.planes);

    fs::create_directory(dir.path / "planes");
    fs::create_directory(dir.path / "packed");
    // Each format is written once from the planar document and once from the packed one; the two
    // files must be equal byte for byte and not empty.
    for (const char *name : {"out.ppm", "out.pam", "out.png", "out.jpg", "out.eps"}) {
        const std::string fromPlanes = (dir.path / "planes" / name).string();
        const std::string fromPacked = (dir.path / "packed" / name).string();
        ASSERT_TRUE(SaveDocument(d, fromPlanes, error)) << name << ": " << error;
        ASSERT_TRUE(SaveDocument(packed, fromPacked, error)) << name << ": " << error;
        std::ifstream a(fromPlanes, std::ios::binary), b(fromPacked, std::ios::binary);
        const std::string want((std::istreambuf_iterator<char>(a)), {}), got((std::istreambuf_iterator<char>(b)), {});
        EXPECT_FALSE(want.empty()) << name;
        EXPECT_TRUE(got == want) << name;
    }
}

}  // namespace
