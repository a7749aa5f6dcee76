// What the distortion filters' module tests share: a patterned RGB
// document, a filter module run through the host's filter driver with a
// given settings record, and the same pixels laid out as one pass of the
// filter's own mapping over the whole target, to hold the tile walk's
// result against.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "DistortCommon.h"
#include "harness/FilterDriver.h"
#include "harness/ModuleLoader.h"
#include "ridedu/memory/Memory.h"

namespace distort_test {

// Three planes of a pattern that every mapping moves visibly.
inline lghost::Document PatternDocument(int w, int h)
{
    lghost::Document doc = lghost::Document::Make(kModeRGBColor, w, h);
    for (int p = 0; p < 3; ++p)
        for (int i = 0; i < w * h; ++i) doc.planes[size_t(p)][size_t(i)] = uint8_t((i * (p + 3)) ^ (i / w * 7));
    return doc;
}

// The filter module `name` of the build's module folder, or null (and a
// test failure) when it cannot be loaded.
inline lghost::LoadedModule *LoadFilter(const char *name, lghost::ModuleEntryInfo &entry)
{
    std::string error;
    lghost::ModuleDescription desc;
    if (!lghost::FindModuleEntry(name, ModuleKind::filter, {LG_PLUGIN_DIR}, desc, entry, error)) {
        ADD_FAILURE() << error;
        return nullptr;
    }
    lghost::LoadedModule *module = lghost::LoadedModule::Load(desc, error);
    if (!module) ADD_FAILURE() << error;
    return module;
}

// Runs the filter `name` over the whole document, without its dialog, on
// `settings`, with the host's interpolation `method` (1 nearest, 2
// bilinear, 3 bicubic).
template <class Settings>
lghost::FilterRunReport RunFilterWith(const char *name, lghost::Document &doc, const Settings &settings,
                                      int32_t method)
{
    lghost::ModuleEntryInfo entry;
    lghost::LoadedModule *module = LoadFilter(name, entry);
    if (!module) {
        lghost::FilterRunReport failed;
        failed.hostError = std::string("cannot load ") + name;
        return failed;
    }
    Handle handle = NewHandle(sizeof(Settings));
    *reinterpret_cast<Settings *>(*handle) = settings;
    lghost::FilterRunOptions options;
    options.parameterHandle = &handle;
    options.interpolationMethod = method;
    lghost::FilterRunReport report = lghost::RunFilter(*module, entry.symbol, doc, options);
    DisposeHandle(handle);
    return report;
}

// A document's pixels, interleaved, with a filter record that hands all of
// them to a filter as input and the whole target as one output tile.
struct WholeTarget {
    explicit WholeTarget(const lghost::Document &doc)
        : w(doc.width), h(doc.height), src(size_t(w) * size_t(h) * 3), dst(src.size())
    {
        for (int i = 0; i < w * h; ++i)
            for (int p = 0; p < 3; ++p) src[size_t(i * 3 + p)] = doc.planes[size_t(p)][size_t(i)];
        record.targetRect = record.srcRect = record.dstRect = Rect{0, 0, int16_t(h), int16_t(w)};
        record.srcSampleRate = kFixed1;
        record.srcLastPlane = record.dstLastPlane = 2;
        record.srcPixels = src.data();
        record.dstPixels = dst.data();
        record.srcRowStride = record.dstRowStride = w * 3;
    }

    // Points the filter's state at the record: one tile, the whole
    // target, sampled with the module's interpolation `method`; no
    // progress is reported (the state counts as in the dialog).
    template <class State>
    void Attach(State &state, int16_t method)
    {
        state.common.record = &record;
        state.common.inDialog = 1;
        state.common.method = method;
        distort::ComputeTiles(state.common);
        state.common.tileWidth = w;
        state.common.tileHeight = h;
    }

    // Every pixel of `doc` is the one-pass output.
    ::testing::AssertionResult Matches(const lghost::Document &doc) const
    {
        for (int i = 0; i < w * h; ++i)
            for (int p = 0; p < 3; ++p)
                if (doc.planes[size_t(p)][size_t(i)] != dst[size_t(i * 3 + p)])
                    return ::testing::AssertionFailure()
                           << "pixel " << i << " plane " << p << ": tile walk "
                           << int(doc.planes[size_t(p)][size_t(i)]) << ", one pass " << int(dst[size_t(i * 3 + p)]);
        return ::testing::AssertionSuccess();
    }
    bool Changed() const { return src != dst; }

    int w, h;
    std::vector<uint8_t> src, dst;
    FilterRecord record{};
};

}  // namespace distort_test
