// A filter with nothing to set shows no dialog after parameters: the output
// of its first continue is the first tile, and the host keeps it.
#include <gtest/gtest.h>

#include "harness/FilterDriver.h"
#include "harness/ModuleLoader.h"

using namespace lghost;

namespace {

TEST(FilterDriverFirstOutputTest, FirstTileOfAFilterWithoutADialogIsKept)
{
    std::string error;
    ModuleDescription desc;
    ModuleEntryInfo entry;
    ASSERT_TRUE(FindModuleEntry("Clouds", ModuleKind::filter, {LG_PLUGIN_DIR}, desc, entry, error)) << error;
    LoadedModule *module = LoadedModule::Load(desc, error);
    ASSERT_NE(module, nullptr) << error;
    // Equal colours: every cloud value maps to the same grey.
    Document doc = Document::Make(kModeGrayScale, 100, 80, 0, 3);
    doc.foreground = doc.background = RGBColor{0x8080, 0x8080, 0x8080};
    uint8_t grey[4];
    ColorToPlaneBytes(doc.foreground, doc, grey);
    for (bool dialog : {true, false}) {
        SCOPED_TRACE(dialog);
        Document d = doc;
        FilterRunOptions options;
        options.showDialog = dialog;
        FilterRunReport report = RunFilter(*module, entry.symbol, d, options);
        ASSERT_TRUE(report.ok()) << report.message();
        for (uint8_t v : d.planes[0]) ASSERT_EQ(v, grey[0]);
    }
}

}  // namespace
