/*
 * Drives one acquire module through a transaction and builds a Document from what it delivers.
 * RunAcquire makes an AcquireSession, and its run fills the AcquireRecord with host callbacks and
 * defaults. It then calls prepare, start, a loop of continue and finally finish, each through
 * call, which turns the module's result into the report. describe checks start's description and
 * makes the empty document, and takeBand checks each band and copies it in by its strides. The
 * static active points at the running session so the plain-function abort and progress callbacks
 * can reach it; the previous value is restored afterwards, so sessions can nest.
 */
#include "harness/AcquireDriver.h"

#include <algorithm>
#include <cstring>

#include "harness/FormatDriver.h"
#include "harness/HostSuites.h"
#include "harness/PlaneShuffle.h"
#include "harness/ResultMessages.h"
#include "protocol/Results.h"
#include "protocol/Selectors.h"
#include "ridedu/events/EventSource.h"
#include "ridedu/files/MacRoman.h"
#include "ridedu/memory/Memory.h"
#include "ridedu/quickdraw/QuickDrawHost.h"
#include "ridedu/windows/Windows.h"

namespace lghost {

namespace {

// Largest width or height describe accepts, checked before any document is made.
constexpr int32_t kMaxSide = 30000;
// Most planes, colour and extra together, that a description may ask for.
constexpr int kMaxPlanes = 56;

// Used only in error messages; a rectangle with top 0, left 0, bottom 10, right 20 gives
// "(0,0,10,20)".
std::string RectText(const Rect &r)
{
    return "(" + std::to_string(r.top) + "," + std::to_string(r.left) + "," + std::to_string(r.bottom) + "," +
           std::to_string(r.right) + ")";
}

// The session keeps references to the entry and the options, so both must outlive it; RunAcquire
// guarantees this by keeping the session local.
class AcquireSession {
public:
    AcquireSession(const PluginEntryRef &entry, const AcquireRunOptions &options) : entry_(entry), options_(options) {}
    AcquireRunReport run(Document &doc);

    // The record holds CbAbort and CbProgress as plain function pointers, which cannot carry a
    // session, so they reach the running one through this.
    static AcquireSession *active;
    // Answers 1 only when the caller gave abortRequested and it returns true; with no callback the
    // module is never asked to stop.
    Boolean abort() { return options_.abortRequested && options_.abortRequested() ? 1 : 0; }
    void progress(int32_t done, int32_t total)
    {
        if (options_.progress) options_.progress(done, total);
    }

private:
    bool call(int16_t selector);
    bool describe(Document &doc);
    bool takeBand(Document &doc);

    const PluginEntryRef &entry_;
    const AcquireRunOptions &options_;
    AcquireRecord rec_{};
    AcquireRunReport report_;
    // Filled by the module through resourceProcs while the scope in run is open; moved into the
    // document only when the whole run succeeds.
    DocumentResourceMap resources_;
};

AcquireSession *AcquireSession::active = nullptr;

// With no session running, the abort callback answers 0 and the progress callback does nothing.
Boolean CbAbort() { return AcquireSession::active ? AcquireSession::active->abort() : 0; }
void CbProgress(int32_t done, int32_t total)
{
    if (AcquireSession::active) AcquireSession::active->progress(done, total);
}

// Every selector goes through here; a false result, whether from a failure, a cancellation or a
// stop, ends the transaction at this selector and records it in report_.
bool AcquireSession::call(int16_t selector)
{
    return TakeEntryResult(CallPluginEntry(entry_, selector, &rec_), ModuleKind::acquire, selector, report_);
}

// The new document, from what start described.
bool AcquireSession::describe(Document &doc)
{
    const int16_t mode = rec_.colorMode;
    const int32_t w = rec_.imageWidth, h = rec_.imageHeight;
    // The range check runs first so the shift is never by a negative or oversized amount; the mode
    // must then also have its bit set in kHostAcceptedModes.
    if (mode < 0 || mode > 15 || !(kHostAcceptedModes & (1 << mode))) {
        report_.hostError = "the module described an image of unknown mode " + std::to_string(mode);
        return false;
    }
    if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide) {
        report_.hostError = "the module described an image of " + std::to_string(w) + " x " + std::to_string(h) +
                            " pixels (the host takes 1 to " + std::to_string(kMaxSide) + " on a side)";
        return false;
    }
    if (rec_.bitDepth != 8) {
        report_.hostError = "the module described " + std::to_string(rec_.bitDepth) +
                            "-bit samples; the host takes 8-bit samples";
        return false;
    }
    // Planes beyond the mode's colour planes become extra channels: for example, RGB needs 3, so a
    // planeCount of 5 gives 2 extra.
    const int colour = ColorPlanesForMode(mode);
    if (rec_.planeCount < colour || rec_.planeCount > kMaxPlanes) {
        report_.hostError = "the module described " + std::to_string(rec_.planeCount) + " channel(s) for " +
                            ModeName(mode) + " mode, which needs " + std::to_string(colour) + " (at most " +
                            std::to_string(kMaxPlanes) + ")";
        return false;
    }
    // A bitmap document starts at 255 and others at 0, so pixels no band delivers keep that value.
    doc = Document::Make(mode, w, h, rec_.planeCount - colour, mode == kModeBitmap ? 255 : 0);
    // Indexed colour always takes the module's full 256-entry tables as the palette.
    if (mode == kModeIndexedColor) {
        std::memcpy(doc.red.data(), rec_.redTable, 256);
        std::memcpy(doc.green.data(), rec_.greenTable, 256);
        std::memcpy(doc.blue.data(), rec_.blueTable, 256);
        doc.paletteSize = 256;
    }
    // A zero or negative resolution falls back to 72 dpi, expressed as 16.16 fixed point.
    doc.horizontalRes = rec_.horizontalRes > 0 ? rec_.horizontalRes : Fixed(72 << 16);
    doc.verticalRes = rec_.verticalRes > 0 ? rec_.verticalRes : Fixed(72 << 16);
    return true;
}

// Copies the band the record describes into the document.
bool AcquireSession::takeBand(Document &doc)
{
    const Rect &r = rec_.pixelRect;
    if (RectIsEmpty(r)) {
        report_.hostError = "the module delivered pixels for the empty rectangle " + RectText(r);
        return false;
    }
    // Together with the plane check below, this keeps every row y and column range written below
    // inside doc.planes.
    if (r.top < 0 || r.left < 0 || r.bottom > doc.height || r.right > doc.width) {
        report_.hostError = "the module's band " + RectText(r) + " leaves the " + std::to_string(doc.width) + " x " +
                            std::to_string(doc.height) + " image";
        return false;
    }
    const int first = rec_.firstPlane, last = rec_.lastPlane;
    // With 3 planes, channels 0 to 2 pass and channels 1 to 3 are refused.
    if (first < 0 || last < first || size_t(last) >= doc.planes.size()) {
        report_.hostError = "the module delivered channels " + std::to_string(first) + " to " + std::to_string(last) +
                            " of a document with " + std::to_string(doc.planes.size()) + " channel(s)";
        return false;
    }
    const int32_t colStride = rec_.columnStride, rowStride = rec_.rowStride, planeStride = rec_.planeStride;
    // Row and channel strides of 0 pass, which reuses the same source bytes for every row or every
    // channel.
    if (colStride < 1 || rowStride < 0 || planeStride < 0) {
        report_.hostError = "the module described a band with strides " + std::to_string(colStride) + ", " +
                            std::to_string(rowStride) + ", " + std::to_string(planeStride) +
                            " (column, row, channel): the host takes a column stride of 1 or more and no negative ones";
        return false;
    }
    const uint8_t *base = static_cast<const uint8_t *>(rec_.pixels);
    const int32_t cols = RectWidth(r);
    // Three interleaved channels (RGB bands): one pass over each row.
    const bool rgbRows = colStride == 3 && planeStride == 1 && last - first == 2;
    // Three planes side by side (a planar RGB band).
    const bool rgbPlanes = colStride == 1 && last - first == 2;
    // The packed path is taken only for an RGB document that is not packed yet, with keepPacked
    // set and channels 0 to 2 arriving as one band covering the whole image.
    if ((rgbRows || rgbPlanes) && options_.keepPacked && doc.mode == kModeRGBColor && first == 0 &&
        doc.planes.size() == 3 && !doc.isPacked() && r.top == 0 && r.left == 0 && r.bottom == doc.height &&
        r.right == doc.width) {
        // The whole picture in one band: kept packed, as it came or
        // interleaved in one pass.
        const size_t rowBytes = size_t(cols) * 3;
        // For example, 100 columns give rowBytes 300 and a buffer of 300 x height bytes.
        Plane packed = Plane::Scratch(rowBytes * size_t(doc.height));
        // In a planar band each row holds three channel runs planeStride apart, and Interleave3
        // merges them row by row into the packed buffer.
        if (rgbPlanes) {
            for (int32_t y = 0; y < doc.height; ++y) {
                const uint8_t *row = base + size_t(y) * size_t(rowStride);
                Interleave3(row, row + size_t(planeStride), row + 2 * size_t(planeStride),
                            packed.data() + size_t(y) * rowBytes, size_t(cols));
            }
        } else if (size_t(rowStride) == rowBytes) {
            // The rows are already contiguous at 3 bytes per pixel, so the whole image is one
            // copy.
            std::memcpy(packed.data(), base, packed.size());
        } else {
            // Rows that are padded are copied rowBytes at a time, skipping the rowStride -
            // rowBytes bytes of padding.
            for (int32_t y = 0; y < doc.height; ++y)
                std::memcpy(packed.data() + size_t(y) * rowBytes, base + size_t(y) * size_t(rowStride), rowBytes);
        }
        // The planes are emptied so that the image lives only in packed.
        for (Plane &p : doc.planes) p = Plane();
        doc.packed = std::move(packed);
        report_.bands++;
        return true;
    }
    // A packed document cannot take a partial band, so it is spread back into planes before this
    // band is copied.
    if (doc.isPacked()) doc.unpack();  // a second band after a whole packed one
    for (int32_t y = r.top; y < r.bottom; ++y) {
        // The source row is counted from the band's top, while the destination uses the absolute
        // row y.
        const uint8_t *row = base + size_t(y - r.top) * size_t(rowStride);
        // For interleaved RGB, one Deinterleave3 per row splits the bytes into the three planes
        // instead of doing three strided loops.
        if (rgbRows) {
            const size_t at = size_t(y) * size_t(doc.width) + size_t(r.left);
            Deinterleave3(row, doc.planes[size_t(first)].data() + at, doc.planes[size_t(first + 1)].data() + at,
                          doc.planes[size_t(first + 2)].data() + at, size_t(cols));
            continue;
        }
        for (int c = first; c <= last; ++c) {
            // Channel c starts (c - first) x planeStride bytes into the row.
            const uint8_t *in = row + size_t(c - first) * size_t(planeStride);
            uint8_t *out = doc.planes[size_t(c)].data() + size_t(y) * size_t(doc.width) + size_t(r.left);
            if (colStride == 1) {
                std::memcpy(out, in, size_t(cols));
            } else {
                // With a column stride of 4, for example, the bytes read are 0, 4, 8 and so on.
                for (int32_t x = 0; x < cols; ++x) out[x] = in[size_t(x) * size_t(colStride)];
            }
        }
    }
    report_.bands++;
    return true;
}

AcquireRunReport AcquireSession::run(Document &doc)
{
    // The record is zeroed so that every field not set below reaches the module as 0.
    std::memset(&rec_, 0, sizeof rec_);
    rec_.abortProc = CbAbort;
    rec_.progressProc = CbProgress;
    // Without a budget from the caller, the budget is MaxBlock's largest free block, clamped at 0.
    rec_.memoryBudget = options_.memoryBudget ? *options_.memoryBudget : int32_t(std::max<Size>(0, MaxBlock()));
    rec_.horizontalRes = rec_.verticalRes = 72 << 16;
    rec_.bitDepth = 8;
    // This starts at 1, so report_.documentChanged is false only if the module clears it.
    rec_.documentChanged = 1;
    rec_.hostSignature = FourCC("8BIM");
    rec_.bufferProcs = HostBufferSuite();
    rec_.resourceProcs = DocumentResourceSuite();
    rec_.eventProc = RideduHostEventProc;
    rec_.pixelDisplayProc = RideduDisplayPixelMap;

    AcquireSession *outer = active;
    active = this;
    Document out;
    {
        // While this scope is open, the resource suite reads and writes resources_; it closes
        // before active is restored.
        DocumentResourceScope scope(resources_);
        bool ok = call(acquireSelectorPrepare);
        report_.memoryBudget = rec_.memoryBudget;
        if (ok) {
            rec_.pixels = nullptr;
            ok = call(acquireSelectorStart);
        }
        if (ok) ok = describe(out);
        // Continue until the module leaves `pixels` null. A module that
        // never does is stopped after far more bands than the image has
        // rows in all its channels.
        const int64_t limit = ok ? int64_t(out.height) * int64_t(out.planes.size()) + 64 : 0;
        while (ok) {
            // For example, 100 rows in 4 channels allow 464 continue calls. The limit is 0 only
            // when an earlier step failed, and then the loop does not run.
            if (report_.continueCalls >= limit) {
                report_.hostError = "the module kept delivering bands past the end of the image";
                ok = false;
                break;
            }
            // The pointer is cleared before each continue, so a module that returns without
            // setting it signals the end.
            rec_.pixels = nullptr;
            report_.continueCalls++;
            ok = call(acquireSelectorContinue);
            if (!ok || !rec_.pixels) break;
            ok = takeBand(out);
        }
        // Finish comes after anything; its failure counts only when all
        // else went well.
        const AcquireRunReport before = report_;
        // Finish is called even after a failure, a cancellation or the band limit.
        call(acquireSelectorFinish);
        // The earlier report wins when an earlier step failed, so finish cannot replace the first
        // error; finish's own failure stays only if everything before it succeeded.
        if (!before.ok()) report_ = before;
    }
    active = outer;

    report_.documentChanged = rec_.documentChanged != 0;
    // documentName is a Pascal string: its first byte is the length of the Mac Roman bytes that
    // follow.
    const uint8_t n = rec_.documentName[0];
    report_.documentName =
        ridedu::text::MacRomanToUtf8(std::string_view(reinterpret_cast<const char *>(rec_.documentName + 1), n));
    // On any failure or cancellation, doc is left untouched and the collected resources are
    // dropped with the session.
    if (report_.ok()) {
        out.resources = std::move(resources_);
        doc = std::move(out);
    }
    return report_;
}

}  // namespace

// A cancellation leaves result at 0 and hostError empty, because TakeEntryResult only sets
// cancelled, so it gives an empty message just like success.
std::string AcquireRunReport::message() const
{
    if (!hostError.empty()) return hostError;
    if (result == 0) return "";
    if (result > 0)
        return "the module stopped with its own code " + std::to_string(result) + " (it has told the user why)";
    return DescribeModuleResult(result, ModuleKind::acquire, failedSelector);
}

AcquireRunReport RunAcquire(const PluginEntryRef &entry, Document &doc, const AcquireRunOptions &options)
{
    AcquireSession session(entry, options);
    return session.run(doc);
}

}  // namespace lghost
