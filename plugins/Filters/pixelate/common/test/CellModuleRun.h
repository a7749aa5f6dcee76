// Runs a cell filter module through the host's filter driver, and the same
// lattice in one pass through the cell layer, for module tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "CellSettings.h"
#include "CellTestHost.h"
#include "harness/FilterDriver.h"
#include "harness/ModuleLoader.h"
#include "ridedu/memory/Memory.h"
#include "ridedu/os/OSUtils.h"

namespace celltest {

// A deterministic test image: byte i of plane p is (i * (p + 3)) XOR (row * 7), cut to 8 bits;
// pixel 5 of row 0 in plane 0 is 15.
inline lghost::Document Pattern(int16_t mode, int w, int h, int extra = 0)
{
    lghost::Document d = lghost::Document::Make(mode, w, h, extra);
    for (size_t p = 0; p < d.planes.size(); ++p)
        for (int i = 0; i < w * h; ++i) d.planes[p][size_t(i)] = uint8_t((i * (p + 3)) ^ (i / w * 7));
    return d;
}

// Loads the named filter module and keeps a settings handle holding the cell size, which run
// passes to the module as its parameter handle.
struct ModuleRun {
    lghost::LoadedModule *module = nullptr;
    lghost::ModuleEntryInfo entry;
    Handle settings = nullptr;

    explicit ModuleRun(const std::string &name, int16_t cellSize)
    {
        std::string error;
        lghost::ModuleDescription desc;
        // EXPECT rather than ASSERT, since gtest's fatal assertions cannot be used in a
        // constructor.
        EXPECT_TRUE(lghost::FindModuleEntry(name, ModuleKind::filter, {LG_PLUGIN_DIR}, desc, entry, error)) << error;
        module = lghost::LoadedModule::Load(desc, error);
        EXPECT_NE(module, nullptr) << error;
        // The handle holds exactly the 2-byte record; assigning through be_int16 stores the size
        // big-endian, as the record requires.
        settings = NewHandle(sizeof(pixelate::CellSettings));
        reinterpret_cast<pixelate::CellSettings *>(*settings)->cellSize = cellSize;
    }
    ~ModuleRun()
    {
        // Disposes the handle only if it was allocated.
        if (settings) DisposeHandle(settings);
    }
    lghost::FilterRunReport run(lghost::Document &doc, lghost::FilterRunOptions options = {})
    {
        // The host gets the handle's address, so the module reads this handle's record.
        options.parameterHandle = &settings;
        return lghost::RunFilter(*module, entry.symbol, doc, options);
    }
};

// The document's target planes rendered in one pass over the whole image
// with the same random sequence.
inline std::vector<uint8_t> OnePass(const lghost::Document &doc, int planes, pixelate::CellKind kind,
                                    int16_t cellSize, int32_t seed)
{
    // The Host's own pattern is overwritten at once by the document's planes, copied from planar
    // into interleaved order.
    Host host(doc.width, doc.height, planes, 1);
    for (int i = 0; i < doc.width * doc.height; ++i)
        for (int p = 0; p < planes; ++p) host.image[size_t(i * planes + p)] = doc.planes[size_t(p)][size_t(i)];
    host.rec.colorMode = doc.mode;
    // The document's background colour, turned into one byte per plane.
    lghost::ColorToPlaneBytes(doc.background, doc, host.rec.backgroundPlanes);
    // Source and destination both cover the whole image, and preview mode makes doFilterRect
    // render it in one call.
    host.rec.srcRect = host.rec.dstRect = host.rec.targetRect;
    // Seeding before MakeState and doFillArrays fixes the random sequence the lattice is filled
    // from.
    SetRandSeed(seed);
    pixelate::CellState s = MakeState(host, kind, cellSize, host.rec.targetRect, true);
    EXPECT_TRUE(pixelate::doSetup(s));
    pixelate::doFillArrays(s);
    EXPECT_EQ(s.resultCode, noErr);
    pixelate::doFilterRect(s);
    pixelate::doCleanup(s);
    // host.out is interleaved and image-sized, the form ExpectSamePixels takes.
    return host.out;
}

// ASSERT stops at the first differing byte and names its pixel and plane; document planes beyond
// planes are not compared.
inline void ExpectSamePixels(const lghost::Document &doc, int planes, const std::vector<uint8_t> &interleaved)
{
    for (int i = 0; i < doc.width * doc.height; ++i)
        for (int p = 0; p < planes; ++p)
            ASSERT_EQ(doc.planes[size_t(p)][size_t(i)], interleaved[size_t(i * planes + p)])
                << "pixel " << i << " plane " << p;
}

}  // namespace celltest
