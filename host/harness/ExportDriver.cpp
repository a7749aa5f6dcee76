/*
 * Runs an export module over a document. ExportSession fills an ExportRecord, calls prepare and
 * then start, and hands over the band each time the module names one in pixelRect. It then calls
 * continue until pixelRect comes back empty, and always calls finish. The module's callbacks are
 * free functions that forward to the static `active` session; the previous value is saved and
 * restored around a run. The module works on a copy of the document's resources, which is written
 * back only when the run succeeds.
 */
#include "harness/ExportDriver.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "harness/HostSuites.h"
#include "harness/PlaneShuffle.h"
#include "harness/ResultMessages.h"
#include "protocol/Results.h"
#include "protocol/Selectors.h"
#include "ridedu/windows/ColorPicker.h"
#include "ridedu/events/EventSource.h"
#include "ridedu/memory/Memory.h"
#include "ridedu/windows/Windows.h"

namespace lghost {

// These fix the byte offsets of ColorPickerRequest fields that the record layout depends on.
static_assert(offsetof(ColorPickerRequest, red) == 20);
static_assert(offsetof(ColorPickerRequest, reserved_28) == 28);
static_assert(offsetof(ColorPickerRequest, prompt) == 32);

namespace {

constexpr OSType k8BIM = FourCC("8BIM");
// Bands above 2 GiB are refused.
constexpr int64_t kMaxBandBytes = int64_t(1) << 31;

std::string RectText(const Rect &r)
{
    return "(" + std::to_string(r.top) + "," + std::to_string(r.left) + "," + std::to_string(r.bottom) + "," +
           std::to_string(r.right) + ")";
}

class ExportSession {
public:
    ExportSession(const PluginEntryRef &entry, Document &doc, const ExportRunOptions &options)
        : entry_(entry), doc_(doc), options_(options)
    {
    }
    ExportRunReport run();

    static ExportSession *active;
    // Abort is reported only when the caller gave an abortRequested function and it answers true.
    Boolean abort() { return options_.abortRequested && options_.abortRequested() ? 1 : 0; }
    void progress(int32_t done, int32_t total)
    {
        if (options_.progress) options_.progress(done, total);
    }
    OSErr advance();
    OSErr property(OSType sig, OSType key, int32_t index, int32_t *simple, Handle *complex);
    OSErr pickColor(ColorPickerRequest *request);

private:
    void setUpRecord();
    bool call(int16_t selector);
    bool deliver();

    const PluginEntryRef &entry_;
    Document &doc_;
    const ExportRunOptions &options_;
    ExportRecord rec_{};
    ExportRunReport report_;
    DocumentResourceMap resources_;   // the document's, changed only on success
    Plane band_;  // its bytes are all written before it is handed over
    PropertyProcs propertyProcs_{};
};

ExportSession *ExportSession::active = nullptr;

// With no active session, each callback answers 0 or paramErr.
Boolean CbAbort() { return ExportSession::active ? ExportSession::active->abort() : 0; }
void CbProgress(int32_t done, int32_t total)
{
    if (ExportSession::active) ExportSession::active->progress(done, total);
}
OSErr CbAdvance() { return ExportSession::active ? ExportSession::active->advance() : OSErr(paramErr); }
OSErr CbProperty(OSType sig, OSType key, int32_t index, int32_t *simple, Handle *complex)
{
    return ExportSession::active ? ExportSession::active->property(sig, key, index, simple, complex)
                                 : OSErr(paramErr);
}
OSErr CbSetProperty(OSType, OSType, int32_t, int32_t, Handle)
{
    // Document properties are read-only for export modules.
    return paramErr;
}
OSErr CbColorPicker(void *request)
{
    if (!ExportSession::active || !request) return paramErr;
    return ExportSession::active->pickColor(static_cast<ColorPickerRequest *>(request));
}
// Installed when the caller offers no colour picker.
OSErr CbNoColorPicker(void *) { return resultHostLacking; }

void ExportSession::setUpRecord()
{
    std::memset(&rec_, 0, sizeof rec_);
    rec_.abortProc = CbAbort;
    rec_.progressProc = CbProgress;
    // Without a budget in the options, the largest free block is used, raised to at least 0 and
    // narrowed to 32 bits.
    rec_.memoryBudget = options_.memoryBudget ? *options_.memoryBudget : int32_t(std::max<Size>(0, MaxBlock()));
    rec_.colorMode = doc_.mode;
    // Dimensions are narrowed to 16 bits for the record.
    rec_.imageHeight = int16_t(doc_.height);
    rec_.imageWidth = int16_t(doc_.width);
    rec_.bitDepth = doc_.mode == kModeBitmap ? 1 : 8;
    rec_.planeCount = int16_t(doc_.planes.size());
    rec_.horizontalRes = doc_.horizontalRes;
    rec_.verticalRes = doc_.verticalRes;
    if (doc_.mode == kModeIndexedColor) {
        std::memcpy(rec_.redTable, doc_.red.data(), 256);
        std::memcpy(rec_.greenTable, doc_.green.data(), 256);
        std::memcpy(rec_.blueTable, doc_.blue.data(), 256);
    } else {
        // Non-indexed documents get an identity ramp in every table.
        for (int i = 0; i < 256; ++i) rec_.redTable[i] = rec_.greenTable[i] = rec_.blueTable[i] = uint8_t(i);
    }
    PascalFromUtf8(options_.documentName, rec_.documentName);
    rec_.documentChanged = 1;
    rec_.bufferProcs = HostBufferSuite();
    rec_.resourceProcs = DocumentResourceSuite();
    rec_.eventProc = RideduHostEventProc;
    // Handle procedures are offered only when the options ask for them.
    rec_.handleProcs = options_.handleProcs ? HostHandleSuite() : nullptr;
    rec_.colorPickerProc = options_.colorPicker ? CbColorPicker : CbNoColorPicker;
    rec_.advanceProc = CbAdvance;
    rec_.hasTransparency = doc_.hasTransparency ? 1 : 0;
    if (options_.propertyServices) {
        rec_.propertyProc = CbProperty;
        // The set-property entry always refuses, so properties are read-only.
        propertyProcs_ = PropertyProcs{kCurrentPropertyProcsVersion, 2, CbSetProperty, CbProperty};
        rec_.propertyProcs = &propertyProcs_;
    }
}

bool ExportSession::call(int16_t selector)
{
    // A request the host could not meet (hostError set during the call)
    // stops the run whatever the module answered.
    return TakeEntryResult(CallPluginEntry(entry_, selector, &rec_), ModuleKind::export_, selector, report_);
}

// Fills `pixels` and `rowStride` for the band the record asks for.
bool ExportSession::deliver()
{
    const Rect r = rec_.pixelRect;
    // The pointer is cleared first, so a refused or empty request never leaves the previous band's
    // pointer in the record.
    rec_.pixels = nullptr;
    rec_.rowStride = 0;
    if (RectIsEmpty(r)) return true;
    // The rectangle must lie inside the image.
    if (r.top < 0 || r.left < 0 || r.bottom > doc_.height || r.right > doc_.width) {
        report_.hostError = "the module asked for the band " + RectText(r) + ", which leaves the " +
                            std::to_string(doc_.width) + " x " + std::to_string(doc_.height) + " image";
        return false;
    }
    const int first = rec_.firstPlane, last = rec_.lastPlane;
    // The plane range is inclusive and must name existing planes.
    if (first < 0 || last < first || size_t(last) >= doc_.planes.size()) {
        report_.hostError = "the module asked for channels " + std::to_string(first) + " to " + std::to_string(last) +
                            " of a document with " + std::to_string(doc_.planes.size()) + " channel(s)";
        return false;
    }
    const int n = last - first + 1;
    const int64_t w = RectWidth(r), h = RectHeight(r);
    const bool bits = doc_.mode == kModeBitmap;
    if (bits && (first != 0 || n != 1)) {
        report_.hostError = "a bitmap document hands over channel 0 alone, as packed rows";
        return false;
    }
    // Bitmap rows are packed one bit per pixel; other modes interleave n bytes per pixel. For
    // example, a width of 10 gives 2 bytes for bitmap and 30 bytes for three planes.
    const int64_t rowBytes = bits ? (w + 7) / 8 : w * n;
    if (rowBytes * h > kMaxBandBytes) {
        report_.hostError = "the band " + RectText(r) + " is too large to hand over";
        return false;
    }
    // Lending points the module straight at the document's memory. Because w equals the width and
    // the band lies inside the image, left is 0 and rowBytes is a whole packed row. For example,
    // width 100, 3 planes and top 5 give an offset of 1500.
    if (doc_.isPacked() && options_.lendPixels && n == doc_.colorPlanes() && w == doc_.width) {
        // Whole rows of every colour plane are the packed samples themselves.
        rec_.pixels = doc_.packed.data() + size_t(r.top) * size_t(rowBytes);
        rec_.rowStride = int32_t(rowBytes);
        report_.bands++;
        return true;
    }
    // Packed bitmap rows are built by setting bits; every other byte is
    // written below, so the buffer is cleared only for those.
    if (bits) {
        band_.assign(size_t(rowBytes * h), 0);
    } else if (band_.size() != size_t(rowBytes * h)) {
        // Bitmap bands are rebuilt on every call. For other modes the buffer is reallocated only
        // when its size changes, since every byte is overwritten anyway.
        band_ = Plane::Scratch(size_t(rowBytes * h));
    }
    if (doc_.isPacked()) {
        // Samples side by side as the file held them: whole rows of every
        // colour plane are one copy, a band as wide as the image one in all.
        const size_t planes = size_t(doc_.colorPlanes());
        const uint8_t *packed = doc_.packed.data();
        // Offset of the first wanted sample. For example, width 100, 3 planes, top 2, left 4 and
        // first 1 give (200+4)*3+1 = 613.
        const size_t at = (size_t(r.top) * size_t(doc_.width) + size_t(r.left)) * planes + size_t(first);
        if (size_t(n) == planes && w == doc_.width) {
            std::memcpy(band_.data(), packed + at, size_t(rowBytes * h));
        } else {
            for (int64_t y = 0; y < h; ++y) {
                const uint8_t *in = packed + at + size_t(y) * size_t(doc_.width) * planes;
                uint8_t *out = band_.data() + size_t(y * rowBytes);
                // Every plane but a narrower band: one copy per row.
                if (size_t(n) == planes) {
                    std::memcpy(out, in, size_t(rowBytes));
                    continue;
                }
                // A subset of planes: samples are picked one by one from each pixel.
                for (int64_t x = 0; x < w; ++x)
                    for (int p = 0; p < n; ++p) out[size_t(x * n + p)] = in[size_t(x) * planes + size_t(p)];
            }
        }
        rec_.pixels = band_.data();
        rec_.rowStride = int32_t(rowBytes);
        report_.bands++;
        return true;
    }
    for (int64_t y = 0; y < h; ++y) {
        const size_t at = size_t(r.top + y) * size_t(doc_.width) + size_t(r.left);
        uint8_t *out = band_.data() + size_t(y * rowBytes);
        if (bits) {
            const uint8_t *in = doc_.planes[0].data() + at;
            for (int64_t x = 0; x < w; ++x)
                if (in[x] < 128) out[x >> 3] = uint8_t(out[x >> 3] | (0x80 >> (x & 7)));
        } else if (n == 1) {
            std::memcpy(out, doc_.planes[size_t(first)].data() + at, size_t(w));
        } else if (n == 3) {
            Interleave3(doc_.planes[size_t(first)].data() + at, doc_.planes[size_t(first + 1)].data() + at,
                        doc_.planes[size_t(first + 2)].data() + at, out, size_t(w));
        } else {
            for (int p = 0; p < n; ++p) {
                const uint8_t *in = doc_.planes[size_t(first + p)].data() + at;
                for (int64_t x = 0; x < w; ++x) out[size_t(x * n + p)] = in[x];
            }
        }
    }
    rec_.pixels = band_.data();
    rec_.rowStride = int32_t(rowBytes);
    report_.bands++;
    return true;
}

OSErr ExportSession::advance()
{
    report_.advanceCalls++;
    // Once the host has refused a request, every later advance is refused too.
    if (!report_.hostError.empty()) return paramErr;
    return deliver() ? noErr : OSErr(paramErr);
}

OSErr ExportSession::property(OSType sig, OSType key, int32_t index, int32_t *simple, Handle *complex)
{
    // Only the 8BIM signature is answered.
    if (sig != k8BIM) return paramErr;
    auto textHandle = [&](const std::string &text) -> OSErr {
        if (!complex) return paramErr;
        // Empty text gives a zero-size handle that the module receives.
        Handle h = NewHandle(Size(text.size()));
        if (!h) return resultNoMemory;
        if (!text.empty()) std::memcpy(*h, text.data(), text.size());
        *complex = h;
        return noErr;
    };
    auto simpleValue = [&](int32_t v) -> OSErr {
        if (!simple) return paramErr;
        *simple = v;
        return noErr;
    };
    // Paths live among the resources, which the module may have changed.
    Document view;
    // The view holds only the session's resource copy, so paths reflect the module's own changes.
    view.resources = resources_;
    if (key == FourCC("nuch")) return simpleValue(int32_t(doc_.planes.size()));
    if (key == FourCC("nmch")) {
        if (index < 0 || size_t(index) >= doc_.planes.size()) return paramErr;
        // Channel names are handed over in Mac Roman.
        return textHandle(MacRomanFromUtf8(doc_.channelName(int(index))));
    }
    if (key == FourCC("nupa")) return simpleValue(int32_t(DocumentPaths(view).size()));
    if (key == FourCC("path") || key == FourCC("nmpa")) {
        std::vector<DocumentPath> paths = DocumentPaths(view);
        if (index < 0 || size_t(index) >= paths.size()) return paramErr;
        const DocumentPath &p = paths[size_t(index)];
        if (key == FourCC("nmpa")) return textHandle(p.name);
        return textHandle(std::string(p.records.begin(), p.records.end()));
    }
    if (key == FourCC("wkpa")) return simpleValue(DocumentPathRole(view, 0));
    if (key == FourCC("clpa")) return simpleValue(DocumentPathRole(view, 1));
    if (key == FourCC("tgpa")) return simpleValue(DocumentPathRole(view, 2));
    return paramErr;
}

OSErr ExportSession::pickColor(ColorPickerRequest *request)
{
    // Components are 8-bit in the request and 16-bit for GetColor. Multiplying by 257 maps 0xFF to
    // 0xFFFF, and shifting right by 8 maps the result back.
    const RGBColor in{uint16_t((request->red & 0xFF) * 257), uint16_t((request->green & 0xFF) * 257),
                      uint16_t((request->blue & 0xFF) * 257)};
    RGBColor out = in;
    static const uint8_t kNoPrompt[1] = {0};
    // On cancel the request is left unchanged.
    if (!GetColor(Point{0, 0}, request->prompt ? request->prompt : kNoPrompt, &in, &out)) return resultCancelled;
    request->red = int16_t(out.red >> 8);
    request->green = int16_t(out.green >> 8);
    request->blue = int16_t(out.blue >> 8);
    return noErr;
}

ExportRunReport ExportSession::run()
{
    // A document that fails validation never reaches the module.
    if (std::string why = doc_.validate(); !why.empty()) {
        report_.hostError = why;
        return report_;
    }
    resources_ = doc_.resources;
    setUpRecord();
    // Saving the outer session lets a run nested inside another restore it afterwards.
    ExportSession *outer = active;
    active = this;
    {
        // The scope keeps the resource suite pointed at resources_ until the block ends.
        DocumentResourceScope scope(resources_);
        bool ok = call(exportSelectorPrepare);
        report_.memoryBudget = rec_.memoryBudget;
        if (ok) {
            // An empty rectangle before start means a module that asks for nothing skips the loop.
            rec_.pixelRect = Rect{0, 0, 0, 0};
            ok = call(exportSelectorStart);
        }
        // While the module asks for a band, hand it over and call continue.
        // A module that never stops asking is stopped after far more bands
        // than the image has rows in all its channels.
        const int64_t limit = int64_t(doc_.height) * int64_t(doc_.planes.size()) + 64;
        // The limit is rows times planes plus 64. For example, 100 rows and 3 planes allow 364
        // continue calls.
        while (ok && !RectIsEmpty(rec_.pixelRect)) {
            if (report_.continueCalls >= limit) {
                report_.hostError = "the module kept asking for bands past the end of the image";
                ok = false;
                break;
            }
            if (!deliver()) {
                ok = false;
                break;
            }
            report_.continueCalls++;
            ok = call(exportSelectorContinue);
        }
        // Finish runs even after a failure, but its outcome never replaces an earlier failure.
        const ExportRunReport before = report_;
        call(exportSelectorFinish);
        if (!before.ok()) report_ = before;
    }
    active = outer;
    // Clearing frees the band buffer once the module is done with it.
    band_.clear();
    report_.documentChanged = rec_.documentChanged != 0;
    // A failed run leaves the document's resources as they were.
    if (report_.ok()) doc_.resources = std::move(resources_);
    return report_;
}

}  // namespace

std::string ExportRunReport::message() const
{
    if (!hostError.empty()) return hostError;
    if (result == 0) return "";
    // Positive codes belong to the module, which has already told the user why it stopped.
    if (result > 0)
        return "the module stopped with its own code " + std::to_string(result) + " (it has told the user why)";
    return DescribeModuleResult(result, ModuleKind::export_, failedSelector);
}

ExportRunReport RunExport(const PluginEntryRef &entry, Document &doc, const ExportRunOptions &options)
{
    ExportSession session(entry, doc, options);
    return session.run();
}

}  // namespace lghost
