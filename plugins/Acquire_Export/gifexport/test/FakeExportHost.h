// A small export host for gifexport's tests and benchmark: one document
// (planes of bytes, a palette, transparency) handed to the module through
// an ExportRecord, bands delivered by advanceProc into one buffer that
// every request reuses (so a module that keeps a band past the next
// request sees it overwritten), and the transaction run as the host runs
// it: prepare, start, continue while a band is asked for, finish.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "harness/HostSuites.h"
#include "protocol/AcquireExport.h"
#include "protocol/Entry.h"
#include "protocol/Results.h"
#include "protocol/FilterRecord.h"
#include "protocol/Selectors.h"

extern "C" void GifExportEntry(int16_t selector, void *record, intptr_t *data, int16_t *result);

namespace gifxtest {

struct FakeDocument {
    int16_t mode = kModeRGBColor;
    int32_t width = 0, height = 0;
    std::vector<std::vector<uint8_t>> planes;  // colour planes, then transparency or extra channels
    uint8_t red[256] = {}, green[256] = {}, blue[256] = {};
    bool hasTransparency = false;
    std::string name = "Untitled";

    static FakeDocument RGB(int32_t w, int32_t h)
    {
        FakeDocument d;
        d.width = w;
        d.height = h;
        d.planes.assign(3, std::vector<uint8_t>(size_t(w) * h));
        return d;
    }
    static FakeDocument Indexed(int32_t w, int32_t h)
    {
        FakeDocument d = RGB(w, h);
        d.mode = kModeIndexedColor;
        d.planes.resize(1);
        return d;
    }
    void Set(int32_t x, int32_t y, uint8_t r, uint8_t g, uint8_t b)
    {
        const size_t i = size_t(y) * width + x;
        planes[0][i] = r;
        planes[1][i] = g;
        planes[2][i] = b;
    }
};

class FakeExportHost {
public:
    explicit FakeExportHost(FakeDocument doc, int32_t memoryBudget = 64 << 20) : doc_(std::move(doc))
    {
        std::memset(&record, 0, sizeof record);
        record.memoryBudget = memoryBudget;
        record.colorMode = doc_.mode;
        record.imageHeight = int16_t(doc_.height);
        record.imageWidth = int16_t(doc_.width);
        record.bitDepth = 8;
        record.planeCount = int16_t(doc_.planes.size());
        record.horizontalRes = record.verticalRes = 72 << 16;
        std::memcpy(record.redTable, doc_.red, 256);
        std::memcpy(record.greenTable, doc_.green, 256);
        std::memcpy(record.blueTable, doc_.blue, 256);
        const size_t n = doc_.name.size() < 255 ? doc_.name.size() : 255;
        record.documentName[0] = uint8_t(n);
        std::memcpy(record.documentName + 1, doc_.name.data(), n);
        record.handleProcs = lghost::HostHandleSuite();
        record.advanceProc = &FakeExportHost::Advance;
        record.hasTransparency = doc_.hasTransparency ? 1 : 0;
    }

    // Runs one export transaction through `entry` (the static library's
    // entry by default); the first nonzero result, or 0.
    int16_t Run(PluginEntryProc entry = GifExportEntry)
    {
        current_ = this;
        int16_t result = 0;
        entry(exportSelectorPrepare, &record, &cell, &result);
        if (result > 0) return Done(result);  // the module ended the export
        if (result == 0) {
            entry(exportSelectorStart, &record, &cell, &result);
            if (result != 0) return Done(result);  // the module has finished itself
            while (result == 0 && !Empty(record.pixelRect)) {
                if (OSErr err = Advance()) return Done(err);
                entry(exportSelectorContinue, &record, &cell, &result);
            }
        }
        int16_t finish = 0;
        if (cell) entry(exportSelectorFinish, &record, &cell, &finish);
        return Done(result != 0 ? result : finish);
    }

    ExportRecord record;
    intptr_t cell = 0;
    int advanceCalls = 0;
    int failAdvanceAt = -1;  // the advance call (from 1) that fails with ioErr
    std::vector<Rect> requests;
    std::vector<std::pair<int16_t, int16_t>> planeRequests;

private:
    int16_t Done(int16_t result)
    {
        current_ = nullptr;
        return result;
    }
    static bool Empty(const Rect &r) { return r.bottom <= r.top || r.right <= r.left; }

    static OSErr Advance()
    {
        FakeExportHost &h = *current_;
        ExportRecord &r = h.record;
        const Rect a = r.pixelRect;
        if (++h.advanceCalls == h.failAdvanceAt) return ioErr;
        h.requests.push_back(a);
        h.planeRequests.push_back({r.firstPlane, r.lastPlane});
        const int planes = r.lastPlane - r.firstPlane + 1;
        if (Empty(a) || a.top < 0 || a.left < 0 || a.bottom > h.doc_.height || a.right > h.doc_.width || planes < 1 ||
            r.firstPlane < 0 || r.lastPlane >= int(h.doc_.planes.size()))
            return paramErr;
        const int32_t rows = a.bottom - a.top, columns = a.right - a.left;
        h.band.assign(size_t(rows) * columns * planes, 0xEE);
        for (int32_t y = 0; y < rows; ++y)
            for (int32_t x = 0; x < columns; ++x)
                for (int p = 0; p < planes; ++p)
                    h.band[(size_t(y) * columns + x) * planes + p] =
                        h.doc_.planes[size_t(r.firstPlane + p)][size_t(a.top + y) * h.doc_.width + a.left + x];
        r.pixels = h.band.data();
        r.rowStride = columns * planes;
        return noErr;
    }

    FakeDocument doc_;
    std::vector<uint8_t> band;
    static inline FakeExportHost *current_ = nullptr;
};

}  // namespace gifxtest
