#include "harness/ResultMessages.h"
#include "harness/FilterDriver.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "harness/HostSuites.h"
#include "utils/Parallel.h"
#include "harness/PlaneShuffle.h"
#include "protocol/Results.h"
#include "protocol/Selectors.h"
#include "ridedu/events/EventSource.h"
#include "ridedu/memory/Memory.h"
#include "ridedu/quickdraw/QuickDrawHost.h"
#include "ridedu/windows/Windows.h"

namespace lghost {

namespace parallel = ridedu::parallel;

namespace {

constexpr OSType k8BIM = FourCC("8BIM");
constexpr int64_t kMaxDeliveryBytes = int64_t(1) << 31;
// An output tile is taken back in bands of at least this many bytes.
constexpr size_t kTakeBackBandBytes = size_t(64) << 10;

VRect V(const Rect &r) { return ToVRect(r); }

std::string RectText(const VRect &r)
{
    return "(" + std::to_string(r.top) + "," + std::to_string(r.left) + "," + std::to_string(r.bottom) + "," +
           std::to_string(r.right) + ")";
}

VRect Intersect(const VRect &a, const VRect &b)
{
    VRect r{std::max(a.top, b.top), std::max(a.left, b.left), std::min(a.bottom, b.bottom),
            std::min(a.right, b.right)};
    if (RectIsEmpty(r)) r = VRect{0, 0, 0, 0};
    return r;
}

// Where a delivered buffer came from, so that output can be taken back.
struct Delivery {
    bool valid = false;
    int16_t padding = 0;
    Fixed rate = 0;
    bool absolute = false;
    VRect rect{};
    int first = 0, last = -1;
    bool sampled = false;
    int32_t rowStride = 0;
    int32_t colStride = 0;
    bool inPlace = false;  // output: a pointer into the working copy
};

// Byte buffers for deliveries: growing one leaves the new bytes unset
// (every delivered byte is written, or the buffer is filled first when the
// rectangle reaches outside the image), so no pass is spent zeroing them.
template <typename T>
struct UninitializedAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = UninitializedAllocator<U>;
    };
    UninitializedAllocator() = default;
    template <typename U>
    UninitializedAllocator(const UninitializedAllocator<U> &) noexcept
    {
    }
    template <typename U>
    void construct(U *p) noexcept
    {
        ::new (static_cast<void *>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U *p, Args &&...args)
    {
        ::new (static_cast<void *>(p)) U(std::forward<Args>(args)...);
    }
};
using DeliveryBuffer = std::vector<uint8_t, UninitializedAllocator<uint8_t>>;

// A plane as deliveries read it: one of the document's own (a byte per
// pixel) or one plane of the interleaved snapshot of the target's
// original pixels.
struct PlaneView {
    const uint8_t *base = nullptr;
    ptrdiff_t col = 1, row = 0;
    const uint8_t *at(int64_t y, int64_t x) const { return base + y * row + x * col; }
};

class FilterSession {
public:
    FilterSession(LoadedModule &m, std::string symbol, Document &doc, const FilterRunOptions &opt)
        : module_(m), symbol_(std::move(symbol)), doc_(doc), opt_(opt)
    {
    }

    FilterRunReport run();

    // Record callbacks reach the session through this pointer.
    static FilterSession *active;

    Boolean abortProc() { return opt_.abortRequested && opt_.abortRequested() ? 1 : 0; }
    void progressProc(int32_t done, int32_t total)
    {
        if (opt_.progress) opt_.progress(done, total);
    }
    OSErr advanceProc();
    OSErr hostQuery(int16_t selector, int32_t *value);
    OSErr property(OSType sig, OSType key, int16_t index, int32_t *simple, Handle *complex);

private:
    bool setUpRecord(std::string &error);
    bool call(int16_t selector);
    bool rectanglesEmpty() const;
    bool deliver();
    void commitOutput();
    bool deliverPlanes(const VRect &rect, int first, int last, Fixed rate, int16_t padding,
                       const std::vector<PlaneView> &source, const char *limitWhat, DeliveryBuffer &buf,
                       const char *what, Delivery &d);
    std::vector<PlaneView> documentViews(int limit) const;
    std::vector<PlaneView> inputViews(int limit) const;
    bool deliverMask();
    void takeSnapshot();
    void restoreTarget();
    void finishDocument();
    bool outputInPlace(const VRect &dst) const;
    void openWork();
    void takeBackWork();
    // fn(y) for every row of the target, rows spread over the host's
    // threads when there are many (`rowBytes`: what one row moves).
    template <typename Fn>
    void ForEachTargetRow(size_t rowBytes, Fn fn) const
    {
        const size_t rows = size_t(std::max(0, RectHeight(target_)));
        parallel::ForRanges(rows, std::max<size_t>(1, parallel::kPieceBytes / std::max<size_t>(1, rowBytes)),
                       [&](size_t begin, size_t end) {
                           for (size_t i = begin; i < end; ++i) fn(target_.top + int32_t(i));
                       });
    }

    LoadedModule &module_;
    std::string symbol_;
    Document &doc_;
    const FilterRunOptions &opt_;
    PluginEntryProc entry_ = nullptr;
    FilterRecord rec_{};
    FilterRunReport report_;

    int targetPlanes_ = 0;
    VRect target_{};
    // The module writes its output, unblended, straight into the target's
    // planes. Before the first delivery the target planes' original pixels
    // are copied, interleaved, into original_: input comes from there
    // (a request for all the target's planes is a pointer into it, no copy),
    // and so do a cancel's or failure's restore and the final mask blend.
    Plane original_;  // storage like a large plane's
    // A packed document's samples are its own snapshot: they do not change
    // until the run has succeeded, and the working copy is live from the
    // first delivery, holding the current pixels, for the whole run.
    bool packed_ = false;
    const uint8_t *originData() const { return packed_ ? doc_.packed.data() : original_.data(); }
    void servePlanes();
    bool snapshotTaken_ = false;
    bool documentChanged_ = false;
    // Per image row, the columns output has been taken into so far (their
    // hull): an output rectangle clear of them still holds the snapshot's
    // pixels, and is copied from there in one piece.
    std::vector<int32_t> writtenLeft_, writtenRight_;
    bool untouched(const VRect &rect) const;
    // The working copy of the target's pixels, interleaved, a row of the
    // target's width per row: an output rectangle that lies in the target,
    // covers all its planes at full resolution and meets earlier output is
    // handed out as a pointer into it (as input points into the snapshot),
    // so a module whose output rectangle grows or repeats costs no copies. While it is
    // live it holds the target's current pixels and the document's may be
    // behind; they are taken back once, at the end of the run, or before
    // any output goes another way. Its rows are filled as they are first
    // needed: per target row, the columns [workLeft_, workRight_) hold the
    // current pixels, the rest nothing yet. A module that writes each pixel
    // once (a tile walk) so has each tile copied in while it is in cache,
    // instead of the whole target copied before the first tile.
    Plane work_;
    bool workLive_ = false;
    int32_t workStride_ = 0;
    std::vector<int32_t> workLeft_, workRight_;
    void ensureWork(const VRect &rect);
    void fillWork(int32_t y, int32_t left, int32_t right);
    const uint8_t *srcPixels_ = nullptr;
    DeliveryBuffer srcBuf_, dstBuf_, maskBuf_;
    Delivery srcDelivery_, dstDelivery_;
    bool inDialogCall_ = false;
};

FilterSession *FilterSession::active = nullptr;

// Windows closed so far in this process. The call that ran a module's
// dialog closed one; a filter without a dialog writes its first output in
// that same call, and it is kept.
int &WindowsClosed()
{
    static int closed = 0;
    return closed;
}
void CountClosedWindow(WindowPtr) { ++WindowsClosed(); }

Boolean CbAbort() { return FilterSession::active ? FilterSession::active->abortProc() : 0; }
void CbProgress(int32_t done, int32_t total)
{
    if (FilterSession::active) FilterSession::active->progressProc(done, total);
}
OSErr CbAdvance() { return FilterSession::active ? FilterSession::active->advanceProc() : OSErr(paramErr); }
OSErr CbHostQuery(int16_t selector, int32_t *value)
{
    return FilterSession::active ? FilterSession::active->hostQuery(selector, value) : OSErr(paramErr);
}
OSErr CbProperty(OSType sig, OSType key, int16_t index, int32_t *simple, Handle *complex)
{
    return FilterSession::active ? FilterSession::active->property(sig, key, index, simple, complex) : OSErr(paramErr);
}

bool FilterSession::setUpRecord(std::string &error)
{
    if (std::string why = doc_.validate(); !why.empty()) {
        error = why;
        return false;
    }
    VRect image{0, 0, doc_.height, doc_.width};
    if (opt_.rect) {
        target_ = *opt_.rect;
        if (RectIsEmpty(target_)) {
            error = "the rectangle " + RectText(target_) + " is empty";
            return false;
        }
        if (target_.top < 0 || target_.left < 0 || target_.bottom > doc_.height || target_.right > doc_.width) {
            error = "the rectangle " + RectText(target_) + " lies outside the " + std::to_string(doc_.width) + " x " +
                    std::to_string(doc_.height) + " image";
            return false;
        }
    } else if (!doc_.selection.empty()) {
        VRect b{doc_.height, doc_.width, 0, 0};
        for (int32_t y = 0; y < doc_.height; ++y) {
            const uint8_t *row = &doc_.selection[size_t(y) * size_t(doc_.width)];
            for (int32_t x = 0; x < doc_.width; ++x)
                if (row[x]) {
                    b.top = std::min(b.top, y);
                    b.bottom = std::max(b.bottom, y + 1);
                    b.left = std::min(b.left, x);
                    b.right = std::max(b.right, x + 1);
                }
        }
        if (RectIsEmpty(b)) {
            error = "the selection is empty";
            return false;
        }
        target_ = b;
    } else {
        target_ = image;
    }

    targetPlanes_ = doc_.isLayered() ? doc_.layerPlaneCount() : int(doc_.planes.size());
    // A packed document is filtered as it is when the run covers all of it
    // without a selection: its samples are the snapshot, read in place, and
    // output goes to the working copy, which takes their place when the run
    // succeeds. Otherwise it is unpacked first.
    if (doc_.isPacked()) {
        packed_ = doc_.selection.empty() && target_ == image && targetPlanes_ == doc_.colorPlanes();
        if (!packed_) doc_.unpack();
    }

    FilterRecord &r = rec_;
    std::memset(&r, 0, sizeof r);
    r.abortProc = CbAbort;
    r.progressProc = CbProgress;
    r.parameterHandle = opt_.parameterHandle ? *opt_.parameterHandle : nullptr;
    r.planeCount = int16_t(targetPlanes_);
    r.targetRect = Rect{int16_t(target_.top), int16_t(target_.left), int16_t(target_.bottom), int16_t(target_.right)};
    r.backgroundRGB = doc_.background;
    r.foregroundRGB = doc_.foreground;
    ColorToPlaneBytes(doc_.background, doc_, r.backgroundPlanes);
    ColorToPlaneBytes(doc_.foreground, doc_, r.foregroundPlanes);
    r.floating = 0;
    r.hasMask = doc_.selection.empty() ? 0 : 1;
    r.autoMasking = r.hasMask;
    r.hostSignature = k8BIM;
    r.hostQuery = CbHostQuery;
    r.eventProc = RideduHostEventProc;
    r.pixelDisplayProc = RideduDisplayPixelMap;
    r.colorMode = doc_.mode;
    r.bufferSuite = HostBufferSuite();
    r.handleProcs = HostHandleSuite();
    r.advanceProc = CbAdvance;
    r.supportsAbsolute = 1;
    r.wantsAbsolute = 0;
    r.propertyProc = CbProperty;
    r.srcPadding = r.dstPadding = r.maskPadding = kPaddingErrorOutside;
    r.samplingLevel = 1;
    r.srcSampleRate = r.maskSampleRate = kFixed1;
    if (doc_.isLayered()) {
        r.srcLayerPlanes = r.dstLayerPlanes = int16_t(doc_.colorPlanes());
        r.srcAlphaPlanes = r.dstAlphaPlanes = doc_.hasTransparency ? 1 : 0;
        r.srcMaskPlanes = r.dstMaskPlanes = doc_.hasLayerMask ? 1 : 0;
    }
    return true;
}

bool FilterSession::call(int16_t selector)
{
    int16_t result = module_.call(entry_, symbol_, selector, &rec_);
    if (opt_.parameterHandle) *opt_.parameterHandle = rec_.parameterHandle;
    // A scripted dialog that could not go on: the module saw a cancel, the
    // user gets the reason.
    if (ridedu::events::RunStopped()) {
        report_.hostError = ridedu::events::StopMessage();
        report_.failedSelector = selector;
        return false;
    }
    if (result == LoadedModule::kResultNotWritten) {
        report_.hostError = "the module returned from " + std::string(SelectorName(ModuleKind::filter, selector)) +
                            " without writing a result";
        report_.failedSelector = selector;
        return false;
    }
    if (result != 0) {
        report_.result = result;
        report_.failedSelector = selector;
        return false;
    }
    return true;
}

bool FilterSession::rectanglesEmpty() const
{
    return RectIsEmpty(rec_.srcRect) && RectIsEmpty(rec_.dstRect) && RectIsEmpty(rec_.maskArea);
}

// Fills `buf` with planes first..last of `rect` (sampled at `rate` when it is
// not 1.0), interleaved. Returns false with report_.hostError set when the
// request cannot be met.
std::vector<PlaneView> FilterSession::documentViews(int limit) const
{
    std::vector<PlaneView> out;
    if (packed_) {
        const ptrdiff_t n = targetPlanes_;
        for (int i = 0; i < limit; ++i) out.push_back(PlaneView{work_.data() + i, n, ptrdiff_t(doc_.width) * n});
        return out;
    }
    for (int i = 0; i < limit; ++i) out.push_back(PlaneView{doc_.planes[size_t(i)].data(), 1, doc_.width});
    return out;
}

// The planes as they were before the module wrote anything: the target's
// from the snapshot, any others (absolute plane numbers) from the document,
// where nothing is written.
std::vector<PlaneView> FilterSession::inputViews(int limit) const
{
    std::vector<PlaneView> out = documentViews(limit);
    const ptrdiff_t n = targetPlanes_;
    for (int i = 0; i < std::min(limit, targetPlanes_); ++i)
        out[size_t(i)] = PlaneView{originData() + i, n, ptrdiff_t(doc_.width) * n};
    return out;
}

void FilterSession::takeSnapshot()
{
    if (snapshotTaken_) return;
    if (packed_) {
        writtenLeft_.assign(size_t(doc_.height), INT32_MAX);
        writtenRight_.assign(size_t(doc_.height), INT32_MIN);
        snapshotTaken_ = true;
        openWork();
        return;
    }
    const size_t n = size_t(targetPlanes_), pixels = size_t(doc_.width) * size_t(doc_.height);
    original_ = Plane::Scratch(pixels * n);  // every byte is written below
    uint8_t *out = original_.data();
    parallel::ForRanges(pixels, parallel::kPieceBytes / n, [&](size_t begin, size_t end) {
        if (n == 3) {
            Interleave3(doc_.planes[0].data() + begin, doc_.planes[1].data() + begin, doc_.planes[2].data() + begin,
                        out + begin * 3, end - begin);
        } else if (n == 1) {
            std::memcpy(out + begin, doc_.planes[0].data() + begin, end - begin);
        } else {
            for (size_t p = 0; p < n; ++p) {
                const uint8_t *in = doc_.planes[p].data();
                for (size_t i = begin; i < end; ++i) out[i * n + p] = in[i];
            }
        }
    });
    writtenLeft_.assign(size_t(doc_.height), INT32_MAX);
    writtenRight_.assign(size_t(doc_.height), INT32_MIN);
    snapshotTaken_ = true;
}

// From packed samples to planes, mid-run: the samples become the snapshot
// (they are the document as it was), the planes are made from them, and a
// live working copy stays live, holding what the planes do not yet.
void FilterSession::servePlanes()
{
    packed_ = false;
    original_ = std::move(doc_.packed);
    doc_.unpackFrom(original_);
    if (!snapshotTaken_) {
        writtenLeft_.assign(size_t(doc_.height), INT32_MAX);
        writtenRight_.assign(size_t(doc_.height), INT32_MIN);
        snapshotTaken_ = true;
    }
}

bool FilterSession::untouched(const VRect &rect) const
{
    for (int32_t y = std::max(rect.top, 0); y < std::min(rect.bottom, doc_.height); ++y)
        if (writtenLeft_[size_t(y)] < rect.right && writtenRight_[size_t(y)] > rect.left) return false;
    return true;
}

// Puts the target's original pixels back after output was taken in.
void FilterSession::restoreTarget()
{
    if (!documentChanged_) return;
    const size_t n = size_t(targetPlanes_), count = size_t(RectWidth(target_));
    ForEachTargetRow(n * count, [&](int32_t y) {
        const size_t at = size_t(y) * size_t(doc_.width) + size_t(target_.left);
        const uint8_t *in = original_.data() + at * n;
        if (n == 3) {
            Deinterleave3(in, doc_.planes[0].data() + at, doc_.planes[1].data() + at, doc_.planes[2].data() + at,
                          count);
            return;
        }
        for (size_t p = 0; p < n; ++p) {
            uint8_t *plane = doc_.planes[p].data() + at;
            for (size_t x = 0; x < count; ++x) plane[x] = in[x * n + p];
        }
    });
    documentChanged_ = false;
}

bool FilterSession::deliverPlanes(const VRect &rect, int first, int last, Fixed rate, int16_t padding,
                                  const std::vector<PlaneView> &source, const char *limitWhat,
                                  DeliveryBuffer &buf, const char *what, Delivery &d)
{
    d = Delivery{};
    if (RectIsEmpty(rect)) {
        buf.clear();
        return true;
    }
    if (first < 0 || last < first || size_t(last) >= source.size()) {
        report_.hostError = std::string("the module asked for ") + what + " planes " + std::to_string(first) + ".." +
                            std::to_string(last) + ", but the " + limitWhat + " has " +
                            std::to_string(source.size()) + " plane(s)";
        return false;
    }
    if (rate <= 0) {
        report_.hostError = std::string("the module asked for a ") + what + " sample rate of zero or less";
        return false;
    }
    const int n = last - first + 1;
    const int64_t w = RectWidth(rect), h = RectHeight(rect);
    if (w * h * n > kMaxDeliveryBytes) {
        report_.hostError = std::string("the ") + what + " rectangle " + RectText(rect) + " is too large to deliver";
        return false;
    }
    const bool sampled = rate != kFixed1;
    // The grid the rectangle is in: image pixels, or pixels sampled at `rate`.
    const int64_t gridH = sampled ? ((int64_t(doc_.height) << 16) + rate - 1) / rate : doc_.height;
    const int64_t gridW = sampled ? ((int64_t(doc_.width) << 16) + rate - 1) / rate : doc_.width;
    const bool outside = rect.top < 0 || rect.left < 0 || rect.bottom > gridH || rect.right > gridW;
    if (outside && padding == kPaddingErrorOutside) {
        report_.hostError = std::string("the module asked for the ") + what + " rectangle " + RectText(rect) +
                            ", which leaves the " + std::to_string(gridW) + " x " + std::to_string(gridH) + " image";
        return false;
    }
    const uint8_t fill = padding >= 0 && padding <= 255 ? uint8_t(padding) : uint8_t(0);
    // Inside the image every byte is written below; outside it, the padding
    // fills what no pixel covers.
    if (outside)
        buf.assign(size_t(w * h * n), fill);
    else
        buf.resize(size_t(w * h * n));

    // Per output column and row, the span of image pixels it covers.
    auto span = [&](int64_t i, int64_t limit, int64_t &lo, int64_t &hi) {
        if (!sampled) {
            lo = i;
            hi = i + 1;
        } else {
            lo = (i * rate) >> 16;
            hi = ((i + 1) * rate) >> 16;
            if (hi <= lo) hi = lo + 1;
        }
        if (lo >= limit || hi <= 0 || i < 0) {
            if (padding != kPaddingReplicateEdge) return false;
            lo = std::clamp<int64_t>(lo, 0, limit - 1);
            hi = lo + 1;
        }
        hi = std::min(hi, limit);
        lo = std::max<int64_t>(lo, 0);
        return true;
    };
    // Unsampled columns inside the image are copied straight (below); only
    // sampled ones and those outside the image need their spans.
    const bool columnsInside = !sampled && rect.left >= 0 && rect.right <= doc_.width;
    std::vector<int64_t> colLo, colHi;
    std::vector<char> colIn;
    if (!columnsInside) {
        colLo.resize(size_t(w));
        colHi.resize(size_t(w));
        colIn.resize(size_t(w));
        for (int64_t c = 0; c < w; ++c)
            colIn[size_t(c)] = span(rect.left + c, doc_.width, colLo[size_t(c)], colHi[size_t(c)]);
    }

    for (int64_t r = 0; r < h; ++r) {
        int64_t y0, y1;
        if (!span(rect.top + r, doc_.height, y0, y1)) continue;
        uint8_t *out = &buf[size_t(r * w * n)];
        // Columns inside the image at full resolution: a straight
        // interleave, the common case of every tile.
        int64_t fastLo = 0, fastHi = 0;
        if (!sampled) {
            fastLo = std::clamp<int64_t>(-int64_t(rect.left), 0, w);
            fastHi = std::clamp<int64_t>(int64_t(doc_.width) - rect.left, fastLo, w);
            const int64_t x0 = rect.left + fastLo;
            const size_t count = size_t(fastHi - fastLo);
            const PlaneView &f = source[size_t(first)];
            bool packed = f.col == n;  // the planes lie side by side, as wanted
            for (int p = 1; p < n && packed; ++p)
                packed = source[size_t(first + p)].base == f.base + p && source[size_t(first + p)].col == n;
            if (packed) {
                std::memcpy(out + fastLo * n, f.at(y0, x0), count * size_t(n));
            } else if (n == 3 && f.col == 1 && source[size_t(first + 1)].col == 1 &&
                       source[size_t(first + 2)].col == 1) {
                // Three planes in one pass: the usual RGB request.
                Interleave3(f.at(y0, x0), source[size_t(first + 1)].at(y0, x0), source[size_t(first + 2)].at(y0, x0),
                            out + fastLo * 3, count);
            } else {
                for (int p = 0; p < n; ++p) {
                    const PlaneView &plane = source[size_t(first + p)];
                    const uint8_t *in = plane.at(y0, x0);
                    uint8_t *o = out + fastLo * n + p;
                    if (n == 1 && plane.col == 1) {
                        std::memcpy(o, in, count);
                    } else if (n == 1 && plane.col == 3) {
                        ExtractOfThree(in, o, count);  // one plane of the RGB snapshot
                    } else {
                        for (size_t c = 0; c < count; ++c) o[c * size_t(n)] = in[ptrdiff_t(c) * plane.col];
                    }
                }
            }
        }
        if (columnsInside) continue;  // every column was in the straight copy
        for (int p = 0; p < n; ++p) {
            const PlaneView &plane = source[size_t(first + p)];
            for (int64_t c = 0; c < w; ++c) {
                if (c == fastLo && fastHi > fastLo) c = fastHi;
                if (c >= w) break;
                if (!colIn[size_t(c)]) continue;
                uint8_t v;
                if (!sampled) {
                    v = *plane.at(y0, colLo[size_t(c)]);
                } else {
                    uint32_t sum = 0, count = 0;
                    for (int64_t y = y0; y < y1; ++y)
                        for (int64_t x = colLo[size_t(c)]; x < colHi[size_t(c)]; ++x) {
                            sum += *plane.at(y, x);
                            ++count;
                        }
                    v = uint8_t((sum + count / 2) / count);
                }
                out[size_t(c * n + p)] = v;
            }
        }
    }
    d.valid = true;
    d.rect = rect;
    d.first = first;
    d.last = last;
    d.sampled = sampled;
    d.rowStride = int32_t(w * n);
    d.colStride = n;
    return true;
}

bool FilterSession::deliverMask()
{
    VRect area = V(rec_.maskArea);
    if (RectIsEmpty(area) || doc_.selection.empty()) {
        maskBuf_.clear();
        rec_.maskPixels = nullptr;
        rec_.maskRowStride = 0;
        return true;
    }
    Delivery d;
    std::vector<PlaneView> source{PlaneView{doc_.selection.data(), 1, doc_.width}};
    bool ok = deliverPlanes(area, 0, 0, rec_.maskSampleRate, rec_.maskPadding, source, "selection", maskBuf_, "mask", d);
    if (!ok) return false;
    rec_.maskPixels = maskBuf_.data();
    rec_.maskRowStride = d.rowStride;
    return true;
}

bool FilterSession::deliver()
{
    VRect src = V(rec_.srcRect), dst = V(rec_.dstRect);
    // Input comes from the document as it was; with wantsAbsolute the plane
    // numbers count every plane of the document, else those of the target.
    const bool absolute = rec_.wantsAbsolute != 0;
    // Output of part of the planes (a module that works a plane at a time)
    // that is to be kept goes to planes.
    if (packed_ && !RectIsEmpty(dst) && !inDialogCall_ && rec_.srcSampleRate == kFixed1 &&
        (rec_.dstFirstPlane != 0 || rec_.dstLastPlane != targetPlanes_ - 1))
        servePlanes();
    takeSnapshot();
    // The input never changes during a run, so a request for the same
    // pixels as last time (a tile walk over a whole-target input) gets the
    // same buffer again without copying: input buffers are read-only.
    const Delivery &last = srcDelivery_;
    const bool sameInput = last.valid && last.rect == src && last.first == rec_.srcFirstPlane &&
                           last.last == rec_.srcLastPlane && last.rate == rec_.srcSampleRate &&
                           last.padding == rec_.srcPadding && last.absolute == absolute;
    // Every plane of the target, unsampled, inside the image: the snapshot
    // itself, read in place.
    const bool inPlace = !RectIsEmpty(src) && rec_.srcFirstPlane == 0 && rec_.srcLastPlane == targetPlanes_ - 1 &&
                         rec_.srcSampleRate == kFixed1 && src.top >= 0 && src.left >= 0 &&
                         src.bottom <= doc_.height && src.right <= doc_.width &&
                         int64_t(doc_.width) * targetPlanes_ <= INT32_MAX;
    if (!sameInput && inPlace) {
        const ptrdiff_t n = targetPlanes_;
        srcDelivery_ = Delivery{};
        srcDelivery_.valid = true;
        srcDelivery_.rect = src;
        srcDelivery_.first = rec_.srcFirstPlane;
        srcDelivery_.last = rec_.srcLastPlane;
        srcDelivery_.rowStride = int32_t(ptrdiff_t(doc_.width) * n);
        srcDelivery_.colStride = int32_t(n);
        srcPixels_ = originData() + (ptrdiff_t(src.top) * doc_.width + src.left) * n;
    } else if (!sameInput) {
        if (!deliverPlanes(src, rec_.srcFirstPlane, rec_.srcLastPlane, rec_.srcSampleRate, rec_.srcPadding,
                           inputViews(absolute ? int(doc_.planes.size()) : targetPlanes_),
                           absolute ? "document" : "target", srcBuf_, "input", srcDelivery_))
            return false;
        srcPixels_ = srcBuf_.data();
    }
    if (!sameInput) {
        srcDelivery_.rate = rec_.srcSampleRate;
        srcDelivery_.padding = rec_.srcPadding;
        srcDelivery_.absolute = absolute;
    }
    // Output buffers hold the document's current pixels, earlier output
    // included; where no output has been taken yet, those are the snapshot's.
    uint8_t *dstPixels = nullptr;
    if (outputInPlace(dst)) {
        openWork();
        ensureWork(dst);
        const int n = targetPlanes_;
        dstDelivery_ = Delivery{};
        dstDelivery_.valid = true;
        dstDelivery_.inPlace = true;
        dstDelivery_.rect = dst;
        dstDelivery_.first = 0;
        dstDelivery_.last = n - 1;
        dstDelivery_.rowStride = workStride_;
        dstDelivery_.colStride = n;
        dstPixels = work_.data() + ptrdiff_t(dst.top - target_.top) * workStride_ + ptrdiff_t(dst.left - target_.left) * n;
    } else {
        if (!packed_) takeBackWork();
        // A packed document's current pixels are the working copy's.
        if (packed_ && !(rec_.srcSampleRate == kFixed1 && untouched(dst))) ensureWork(target_);
        if (!deliverPlanes(dst, rec_.dstFirstPlane, rec_.dstLastPlane, rec_.srcSampleRate, rec_.dstPadding,
                           rec_.srcSampleRate == kFixed1 && untouched(dst) ? inputViews(targetPlanes_)
                                                                          : documentViews(targetPlanes_),
                           "target", dstBuf_, "output", dstDelivery_))
            return false;
        dstPixels = dstBuf_.data();
    }
    if (!deliverMask()) return false;
    rec_.srcPixels = srcDelivery_.valid ? const_cast<uint8_t *>(srcPixels_) : nullptr;
    rec_.srcRowStride = srcDelivery_.rowStride;
    rec_.srcColumnStride = srcDelivery_.colStride;
    rec_.dstPixels = dstDelivery_.valid ? dstPixels : nullptr;
    rec_.dstRowStride = dstDelivery_.rowStride;
    rec_.dstColumnStride = dstDelivery_.colStride;
    return true;
}

// Takes back what the module wrote for the last delivered output rectangle.
// Output of the dialog's preview and sampled output are never taken back;
// output outside the target is dropped.
void FilterSession::commitOutput()
{
    Delivery &d = dstDelivery_;
    if (!d.valid || d.sampled || inDialogCall_) {
        d.valid = false;
        return;
    }
    d.valid = false;
    VRect clip = Intersect(d.rect, target_);
    if (RectIsEmpty(clip)) return;
    const int n = d.last - d.first + 1;
    if (d.inPlace) {
        // Already in the working copy: only where it was written is noted.
        for (int32_t y = clip.top; y < clip.bottom; ++y) {
            writtenLeft_[size_t(y)] = std::min(writtenLeft_[size_t(y)], clip.left);
            writtenRight_[size_t(y)] = std::max(writtenRight_[size_t(y)], clip.right);
        }
        return;
    }
    if (packed_) {
        // Into the working copy, which holds the current pixels.
        ensureWork(clip);
        const size_t stride = size_t(workStride_), targetN = size_t(targetPlanes_);
        for (int32_t y = clip.top; y < clip.bottom; ++y) {
            writtenLeft_[size_t(y)] = std::min(writtenLeft_[size_t(y)], clip.left);
            writtenRight_[size_t(y)] = std::max(writtenRight_[size_t(y)], clip.right);
            const uint8_t *row = &dstBuf_[size_t(y - d.rect.top) * size_t(d.rowStride)] + size_t(clip.left - d.rect.left) * n;
            uint8_t *out = work_.data() + size_t(y) * stride + size_t(clip.left) * targetN + size_t(d.first);
            const size_t count = size_t(clip.right - clip.left);
            if (size_t(n) == targetN) {
                std::memcpy(out, row, count * targetN);
                continue;
            }
            for (size_t x = 0; x < count; ++x)
                for (int p = 0; p < n; ++p) out[x * targetN + size_t(p)] = row[x * size_t(n) + size_t(p)];
        }
        return;
    }
    documentChanged_ = true;
    for (int32_t y = clip.top; y < clip.bottom; ++y) {
        writtenLeft_[size_t(y)] = std::min(writtenLeft_[size_t(y)], clip.left);
        writtenRight_[size_t(y)] = std::max(writtenRight_[size_t(y)], clip.right);
    }
    // A tile's rows are taken back in bands on the host's threads when it
    // is large enough to pay for the hand-over.
    const size_t rowBytes = size_t(clip.right - clip.left) * size_t(n);
    const size_t rows = size_t(clip.bottom - clip.top);
    parallel::ForRanges(rows, std::max<size_t>(1, kTakeBackBandBytes / rowBytes), [&](size_t first, size_t end) {
        for (int32_t y = clip.top + int32_t(first); y < clip.top + int32_t(end); ++y) {
            const uint8_t *row = &dstBuf_[size_t(y - d.rect.top) * size_t(d.rowStride)] + size_t(clip.left - d.rect.left) * n;
            if (n == 3) {
                // The usual RGB output in one pass over the row.
                const size_t at = size_t(y) * size_t(doc_.width) + size_t(clip.left);
                Deinterleave3(row, doc_.planes[size_t(d.first)].data() + at, doc_.planes[size_t(d.first + 1)].data() + at,
                              doc_.planes[size_t(d.first + 2)].data() + at, size_t(clip.right - clip.left));
                continue;
            }
            for (int p = 0; p < n; ++p) {
                uint8_t *plane = doc_.planes[size_t(d.first + p)].data() + size_t(y) * size_t(doc_.width) + clip.left;
                const uint8_t *in = row + p;
                const int32_t count = clip.right - clip.left;
                if (n == 1) {
                    std::memcpy(plane, in, size_t(count));
                } else {
                    for (int32_t x = 0; x < count; ++x) plane[x] = in[size_t(x) * n];
                }
            }
        }
    });
}

// Output in place: unsampled, every plane of the target, inside it, and
// not the dialog's call (whose output is not kept); and only once a
// rectangle meets output already written. Until then each rectangle is
// copied in and out once, which costs what the working copy would, so a
// plain tile walk keeps to its two buffers.
bool FilterSession::outputInPlace(const VRect &dst) const
{
    return !RectIsEmpty(dst) && !inDialogCall_ && rec_.srcSampleRate == kFixed1 && rec_.dstFirstPlane == 0 &&
           rec_.dstLastPlane == targetPlanes_ - 1 && dst.top >= target_.top && dst.left >= target_.left &&
           dst.bottom <= target_.bottom && dst.right <= target_.right &&
           int64_t(RectWidth(target_)) * targetPlanes_ <= INT32_MAX && (packed_ || workLive_ || !untouched(dst));
}

// Makes the working copy live; its rows are filled from the target's
// current pixels as rectangles reach them (ensureWork).
void FilterSession::openWork()
{
    if (workLive_) return;
    const int n = targetPlanes_;
    const size_t width = size_t(RectWidth(target_)), rows = size_t(RectHeight(target_));
    workStride_ = int32_t(width * size_t(n));
    if (work_.size() != rows * size_t(workStride_)) work_ = Plane::Scratch(rows * size_t(workStride_));
    workLeft_.assign(rows, target_.right);
    workRight_.assign(rows, target_.left);
    workLive_ = true;
}

// Columns [left, right) of image row y into the working copy: from the
// snapshot while nothing was taken into the document, else from the planes.
void FilterSession::fillWork(int32_t y, int32_t left, int32_t right)
{
    if (right <= left) return;
    const size_t n = size_t(targetPlanes_), count = size_t(right - left);
    const size_t at = size_t(y) * size_t(doc_.width) + size_t(left);
    uint8_t *out = work_.data() + size_t(y - target_.top) * size_t(workStride_) + size_t(left - target_.left) * n;
    if (!documentChanged_) {
        std::memcpy(out, originData() + at * n, count * n);
    } else if (n == 3) {
        Interleave3(doc_.planes[0].data() + at, doc_.planes[1].data() + at, doc_.planes[2].data() + at, out, count);
    } else {
        for (size_t p = 0; p < n; ++p) {
            const uint8_t *in = doc_.planes[p].data() + at;
            for (size_t x = 0; x < count; ++x) out[x * n + p] = in[x];
        }
    }
}

// Makes the working copy hold the current pixels over `rect` (clipped to
// the target). A row's filled columns stay one run: a rectangle apart from
// them fills the gap too.
void FilterSession::ensureWork(const VRect &rect)
{
    const VRect clip = Intersect(rect, target_);
    if (RectIsEmpty(clip)) return;
    const size_t rows = size_t(clip.bottom - clip.top);
    const size_t rowBytes = size_t(RectWidth(clip)) * size_t(targetPlanes_);
    parallel::ForRanges(rows, std::max<size_t>(1, parallel::kPieceBytes / std::max<size_t>(1, rowBytes)),
                        [&](size_t begin, size_t end) {
                            for (size_t i = begin; i < end; ++i) {
                                const int32_t y = clip.top + int32_t(i);
                                int32_t &left = workLeft_[size_t(y - target_.top)];
                                int32_t &right = workRight_[size_t(y - target_.top)];
                                if (right <= left) {
                                    fillWork(y, clip.left, clip.right);
                                    left = clip.left;
                                    right = clip.right;
                                    continue;
                                }
                                if (clip.left < left) fillWork(y, clip.left, left);
                                if (clip.right > right) fillWork(y, right, clip.right);
                                left = std::min(left, clip.left);
                                right = std::max(right, clip.right);
                            }
                        });
}

// Takes the working copy's output back into the document (the columns
// output reached on each row) and leaves the document the current pixels.
void FilterSession::takeBackWork()
{
    if (!workLive_) return;
    workLive_ = false;
    if (packed_) {
        ensureWork(target_);
        doc_.packed = std::move(work_);  // the whole image: the target is all of it
        return;
    }
    const int n = targetPlanes_;
    bool changed = false;
    for (int32_t y = target_.top; y < target_.bottom && !changed; ++y)
        changed = std::max(writtenLeft_[size_t(y)], target_.left) < std::min(writtenRight_[size_t(y)], target_.right);
    if (!changed) return;
    documentChanged_ = true;
    ForEachTargetRow(size_t(workStride_), [&](int32_t y) {
        // Output outside the filled columns went straight to the planes,
        // before the working copy was live: the planes hold it already.
        const int32_t left = std::max(writtenLeft_[size_t(y)], workLeft_[size_t(y - target_.top)]);
        const int32_t right = std::min(writtenRight_[size_t(y)], workRight_[size_t(y - target_.top)]);
        if (right <= left) return;
        const size_t at = size_t(y) * size_t(doc_.width) + size_t(left), count = size_t(right - left);
        const uint8_t *in = work_.data() + size_t(y - target_.top) * size_t(workStride_) + size_t(left - target_.left) * size_t(n);
        if (n == 3) {
            Deinterleave3(in, doc_.planes[0].data() + at, doc_.planes[1].data() + at, doc_.planes[2].data() + at, count);
        } else if (n == 1) {
            std::memcpy(doc_.planes[0].data() + at, in, count);
        } else {
            for (int p = 0; p < n; ++p) {
                uint8_t *plane = doc_.planes[size_t(p)].data() + at;
                for (size_t x = 0; x < count; ++x) plane[x] = in[x * size_t(n) + size_t(p)];
            }
        }
    });
}

OSErr FilterSession::advanceProc()
{
    report_.advanceCalls++;
    commitOutput();
    if (!deliver()) return paramErr;
    return noErr;
}

OSErr FilterSession::hostQuery(int16_t selector, int32_t *value)
{
    if (!value) return paramErr;
    if (selector == kHostQueryInterpolation) {
        *value = opt_.interpolationMethod;
        return noErr;
    }
    return paramErr;
}

OSErr FilterSession::property(OSType sig, OSType key, int16_t index, int32_t *simple, Handle *complex)
{
    if (sig != k8BIM) return paramErr;
    if (key == FourCC("nuch")) {
        if (!simple) return paramErr;
        *simple = int32_t(doc_.planes.size());
        return noErr;
    }
    if (key == FourCC("nmch")) {
        if (!complex || index < 0 || size_t(index) >= doc_.planes.size()) return paramErr;
        std::string name = doc_.channelName(index);
        Handle h = NewHandle(Size(name.size()));
        if (!h) return resultNoMemory;
        std::memcpy(*h, name.data(), name.size());
        *complex = h;
        return noErr;
    }
    return paramErr;
}

// The target holds the module's output; with a selection the output is
// weighed against the original pixels by the mask.
void FilterSession::finishDocument()
{
    if (!(rec_.hasMask && rec_.autoMasking) || !documentChanged_) return;
    const size_t n = size_t(targetPlanes_);
    for (size_t p = 0; p < n; ++p) {
        uint8_t *out = doc_.planes[p].data();
        for (int32_t y = target_.top; y < target_.bottom; ++y) {
            const size_t base = size_t(y) * size_t(doc_.width);
            for (int32_t x = target_.left; x < target_.right; ++x) {
                const size_t i = base + size_t(x);
                const unsigned m = doc_.selection[i], was = original_[i * n + p];
                out[i] = uint8_t((out[i] * m + was * (255 - m) + 127) / 255);
            }
        }
    }
}

FilterRunReport FilterSession::run()
{
    std::string error;
    entry_ = module_.entry(symbol_, error);
    if (!entry_ || !setUpRecord(error)) {
        report_.hostError = error.empty() ? "cannot run the filter" : error;
        return report_;
    }
    FilterSession *outer = active;
    active = this;
    // Whatever ends the run early, an exception included, leaves the
    // document as it was.
    struct Guard {
        FilterSession &session;
        FilterSession *outer;
        bool done = false;
        ~Guard()
        {
            if (!done) session.restoreTarget();
            active = outer;
        }
    } guard{*this, outer};
    static const bool countingWindows = (ridedu::windows::AddDisposeHook(&CountClosedWindow), true);
    (void)countingWindows;

    bool ok = true;
    bool started = false;
    if (opt_.showDialog) ok = call(filterSelectorParameters);
    if (ok) ok = call(filterSelectorPrepare);
    if (ok) {
        started = true;
        ok = call(filterSelectorStart);
        // A module that works inside start writes its last output after its
        // last advanceProc: take it back as after a continue.
        if (ok) commitOutput();
    }
    bool firstContinue = true;
    while (ok && !rectanglesEmpty()) {
        inDialogCall_ = opt_.showDialog && firstContinue;
        if (!deliver()) {
            ok = false;
            break;
        }
        const int closedBefore = WindowsClosed();
        ok = call(filterSelectorContinue);
        report_.continueCalls++;
        if (WindowsClosed() == closedBefore) inDialogCall_ = false;  // no dialog was shown
        if (ok) commitOutput();
        if (ok && opt_.betweenTiles) opt_.betweenTiles();
        inDialogCall_ = false;
        firstContinue = false;
    }
    (void)started;
    // Finish comes after anything, failures included.
    int16_t finishResult = module_.call(entry_, symbol_, filterSelectorFinish, &rec_);
    if (opt_.parameterHandle) *opt_.parameterHandle = rec_.parameterHandle;
    if (ok && finishResult != 0 && finishResult != LoadedModule::kResultNotWritten) {
        report_.result = finishResult;
        report_.failedSelector = filterSelectorFinish;
        ok = false;
    }
    if (ok) {
        takeBackWork();
        finishDocument();
        guard.done = true;
    }
    return report_;
}

} // namespace

std::string FilterRunReport::message() const
{
    if (!hostError.empty()) return hostError;
    if (result == 0) return "";
    return DescribeModuleResult(result, ModuleKind::filter, failedSelector);
}

void ColorToPlaneBytes(const RGBColor &c, const Document &doc, uint8_t out[4])
{
    uint8_t r = uint8_t(c.red >> 8), g = uint8_t(c.green >> 8), b = uint8_t(c.blue >> 8);
    out[0] = out[1] = out[2] = out[3] = 0;
    switch (doc.mode) {
    case kModeRGBColor:
        out[0] = r;
        out[1] = g;
        out[2] = b;
        break;
    case kModeCMYKColor: {
        // Planes hold 255 for no ink: take the common part as black.
        int k = std::max({r, g, b});
        if (k == 0) {
            out[0] = out[1] = out[2] = 255;
            out[3] = 0;
            break;
        }
        out[0] = uint8_t(255 - (k - r) * 255 / k);
        out[1] = uint8_t(255 - (k - g) * 255 / k);
        out[2] = uint8_t(255 - (k - b) * 255 / k);
        out[3] = uint8_t(k);
        break;
    }
    case kModeLabColor: {
        auto lin = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        double R = lin(r / 255.0), G = lin(g / 255.0), B = lin(b / 255.0);
        double X = (0.4124 * R + 0.3576 * G + 0.1805 * B) / 0.95047;
        double Y = 0.2126 * R + 0.7152 * G + 0.0722 * B;
        double Z = (0.0193 * R + 0.1192 * G + 0.9505 * B) / 1.08883;
        auto f = [](double t) { return t > 216.0 / 24389.0 ? std::cbrt(t) : (24389.0 / 27.0 * t + 16) / 116.0; };
        double L = 116 * f(Y) - 16, A = 500 * (f(X) - f(Y)), Bb = 200 * (f(Y) - f(Z));
        out[0] = uint8_t(std::clamp(std::lround(L * 255.0 / 100.0), 0L, 255L));
        out[1] = uint8_t(std::clamp(std::lround(A + 128), 0L, 255L));
        out[2] = uint8_t(std::clamp(std::lround(Bb + 128), 0L, 255L));
        break;
    }
    case kModeIndexedColor: {
        int best = 0, bestD = 1 << 30;
        for (int i = 0; i < std::max(1, doc.paletteSize); ++i) {
            int dr = doc.red[size_t(i)] - r, dg = doc.green[size_t(i)] - g, db = doc.blue[size_t(i)] - b;
            int dd = dr * dr + dg * dg + db * db;
            if (dd < bestD) {
                bestD = dd;
                best = i;
            }
        }
        out[0] = uint8_t(best);
        break;
    }
    default:
        out[0] = uint8_t((r * 299 + g * 587 + b * 114 + 500) / 1000);
        break;
    }
}

FilterRunReport RunFilter(LoadedModule &module, const std::string &symbol, Document &doc,
                          const FilterRunOptions &options)
{
    FilterSession session(module, symbol, doc, options);
    return session.run();
}

}  // namespace lghost
