/*
 * Checks ReadModuleDescription on text descriptions: the extensions, file types and write modes a
 * format module declares, and the line-numbered messages for malformed lines. Read writes the text
 * to Fmt.plugin in a temporary folder and parses it; the folder is removed when Read returns.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "harness/ModuleLoader.h"
#include "protocol/FilterRecord.h"
#include "testsupport/TempDir.h"

using namespace lghost;

namespace {

bool Read(const std::string &text, ModuleDescription &desc, std::string &error)
{
    testsupport::TempDir dir;
    const std::string path = dir.file("Fmt.plugin");
    std::ofstream(path) << text;
    return ReadModuleDescription(path, desc, error);
}

TEST(ModuleDescriptionTest, FormatModulesDeclareTheirFiles)
{
    ModuleDescription d;
    std::string error;
    // Extensions are stored lowercase, file types keep their four characters including the
    // trailing space of "PXR ", and write modes map to mode constants.
    ASSERT_TRUE(Read("# Fmt\nentry format main_entry Fmt Files\nextensions fmt,FM2\nfile-types FMTf,PXR \n"
                     "write-modes grey,rgb\n",
                     d, error))
        << error;
    EXPECT_EQ(d.extensions, (std::vector<std::string>{"fmt", "fm2"}));
    EXPECT_EQ(d.fileTypes, (std::vector<uint32_t>{FourCC("FMTf"), FourCC("PXR ")}));
    EXPECT_EQ(d.writeModes, (std::vector<int16_t>{kModeGrayScale, kModeRGBColor}));
    EXPECT_TRUE(d.writes());
    // Matching ignores case and a leading dot; "pxr" is a file type, not an extension, so it does
    // not match.
    for (const char *name : {"fmt", ".FMT", "Fm2"}) EXPECT_TRUE(d.hasExtension(name)) << name;
    for (const char *name : {"", ".", "fm", "pxr"}) EXPECT_FALSE(d.hasExtension(name)) << name;

    // d is reused, and each successful read replaces what an earlier read stored, so a reader-only
    // entry writes nothing and a filter entry has no extensions.
    ASSERT_TRUE(Read("entry format main_entry Reader\nextensions rd\n", d, error));
    EXPECT_FALSE(d.writes());
    ASSERT_TRUE(Read("entry filter main Twirl\n", d, error));
    EXPECT_TRUE(d.extensions.empty());
}

TEST(ModuleDescriptionTest, MalformedLinesAreNamed)
{
    const struct {
        const char *text;
        const char *message;
    } cases[] = {
        {"entry format main_entry F\nextensions .gif\n", ":2: '.gif' is not a file name extension"},
        {"entry format main_entry F\nextensions gif,,pcx\n", ":2: '' is not a file name extension"},
        {"entry format main_entry F\nfile-types GIF\n", ":2: a file type has four characters, not 'GIF'"},
        {"entry format main_entry F\nwrite-modes rgb,indigo\n", ":2: 'indigo' names no mode"},
        {"entry format\n", ":1: expected 'entry KIND SYMBOL MENU NAME'"},
        {"extensions gif\n", "the description names no entry"},
    };
    // Messages start with ":line:" after the file path, so only a substring of the error is
    // matched.
    for (const auto &c : cases) {
        ModuleDescription d;
        std::string error;
        EXPECT_FALSE(Read(c.text, d, error)) << c.text;
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

}  // namespace
