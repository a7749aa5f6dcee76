/*
 * Drives a format module to read a file into a Document or to write a Document to a file, one
 * FormatSession per run. The session fills a FormatBlock record, calls the module's selectors in
 * order, and moves pixel chunks between the record's buffer and the document's planes (or its
 * packed RGB buffer on read). The record's abort and progress callbacks take no context, so
 * ActiveScope points FormatSession::active at the running session for the span of the calls. A
 * read replaces the caller's document only when every step succeeded. A write goes to a temporary
 * file beside the target, which is renamed over the target only on success. Revert data the module
 * hands back is kept in the document and offered again to the same module on later runs.
 */
#include "harness/ResultMessages.h"
#include "harness/FormatDriver.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <vector>

#include "harness/HostSuites.h"
#include "harness/JpegTurbo.h"
#include "protocol/FilterRecord.h"
#include "protocol/Results.h"
#include "protocol/Selectors.h"
#include "ridedu/resources/AppleDouble.h"
#include "ridedu/files/Files.h"
#include "ridedu/memory/Memory.h"
#include "ridedu/memory/MemoryControl.h"

namespace fs = std::filesystem;

namespace lghost {

namespace {

// Bounds every plane index from the module: firstPlane and lastPlane, each planeMap entry, and a
// declared planeCount (one above it is ignored in favour of the mode's colour planes).
constexpr int kMaxPlanes = 16;  // entries of planeMap
// describeDocument rejects a width or height above this.
constexpr int32_t kMaxSide = 30000;

// Used as the key for revert data, so the same file reached by different relative paths compares
// equal. If absolute fails, the input is returned as given; if weakly_canonical fails, the
// absolute form is returned.
std::string Canonical(const std::string &path)
{
    std::error_code ec;
    fs::path p = fs::absolute(path, ec);
    if (ec) return path;
    fs::path c = fs::weakly_canonical(p, ec);
    return ec ? p.string() : c.string();
}

// A code with no message text reads as "file error (n)".
std::string OSErrText(OSErr err)
{
    const char *m = ResultCodeMessage(err);
    return std::string(m ? m : "file error") + " (" + std::to_string(err) + ")";
}

// Order is top,left,bottom,right, e.g. "(0,0,16,640)".
std::string RectText(const Rect &r)
{
    return "(" + std::to_string(r.top) + "," + std::to_string(r.left) + "," + std::to_string(r.bottom) + "," +
           std::to_string(r.right) + ")";
}

// Where a chunk of rows lies in the module's buffer.
struct ChunkLayout {
    uint8_t *base = nullptr;
    Rect rect{};
    // first 0 and last -1 make an empty plane range until layoutOf fills them.
    int first = 0, last = -1;
    int32_t columnStride = 0, rowStride = 0, planeStride = 0;
    // Indexed by stored plane k from first to last; slots outside that range are unused.
    int planes[kMaxPlanes] = {};  // document plane of each stored plane
};

// Holds references to the entry and the options, so both must outlive the session. report_ gathers
// the outcome across every selector of one read or write.
class FormatSession {
public:
    FormatSession(const FormatEntry &entry, const FormatRunOptions &options) : entry_(entry), options_(options) {}

    FormatRunReport read(const std::string &path, Document &doc);
    FormatRunReport write(Document &doc, const std::string &path, const FormatWriteOptions &options);

    // Static because CbAbort and CbProgress receive no session; ActiveScope sets and restores it.
    static FormatSession *active;
    // Yields 1 only when a callback is set and it answers true.
    Boolean abort() { return options_.abortRequested && options_.abortRequested() ? 1 : 0; }
    void progress(int32_t done, int32_t total)
    {
        if (options_.progress) options_.progress(done, total);
    }

private:
    void setUpRecord(int16_t refNum, FSSpec *fileSpec);
    bool call(int16_t selector);
    void finish(int16_t selector);
    bool describeDocument(Document &doc);
    void describeRecord(const Document &doc);
    bool layoutOf(ChunkLayout &layout, Document &doc, bool grow);
    void takeChunk(const ChunkLayout &layout, Document &doc);
    bool takePackedChunk(Document &doc);
    void giveChunk(const ChunkLayout &layout, const Document &doc);
    bool readRows(Document &doc);
    bool giveRows(int16_t continueSelector, Document &doc);
    Handle revertHandle(const Document &doc, bool sameFileOnly, const std::string &file);
    void keepRevert(Document &doc, const std::string &file);
    void disposeRevert();
    // Caps the continue calls of one loop at height × max(1, width) + 64. For example, a 200 × 100
    // image gives 20064 calls, after which the loop stops with a host error.
    int64_t continueLimit() const { return int64_t(rec_.imageHeight) * std::max<int64_t>(1, rec_.imageWidth) + 64; }

    const FormatEntry &entry_;
    const FormatRunOptions &options_;
    // Cleared and refilled by setUpRecord at the start of each read or write.
    FormatBlock rec_{};
    FormatRunReport report_;
    std::string path_;  // the file named in messages
    // Once set, takePackedChunk refuses further chunks, so one read never splits pixels between
    // the planes and the packed buffer.
    bool planesTouched_ = false;  // a chunk of this read went into planes
};

FormatSession *FormatSession::active = nullptr;

// With no active session, no abort is reported.
Boolean CbAbort() { return FormatSession::active ? FormatSession::active->abort() : 0; }
void CbProgress(int32_t done, int32_t total)
{
    if (FormatSession::active) FormatSession::active->progress(done, total);
}

// Makes a session the one the record's callbacks reach, for a scope.
struct ActiveScope {
    // The session that was active before; restoring it on destruction lets scopes nest.
    FormatSession *outer;
    explicit ActiveScope(FormatSession *s) : outer(FormatSession::active) { FormatSession::active = s; }
    ~ActiveScope() { FormatSession::active = outer; }
};

void FormatSession::setUpRecord(int16_t refNum, FSSpec *fileSpec)
{
    // Zeroing first means every field not set below starts null or 0, including pixels and
    // revertInfo.
    std::memset(&rec_, 0, sizeof rec_);
    rec_.abortProc = CbAbort;
    rec_.progressProc = CbProgress;
    rec_.fileRef = refNum;
    rec_.fileSpec = fileSpec;
    rec_.acceptedModes = kHostAcceptedModes;
    rec_.newHandleProc = NewHandle;
    rec_.disposeHandleProc = DisposeHandle;
    rec_.bufferProcs = HostBufferSuite();
    // 72 dpi in 16.16 fixed point, as describeDocument's fallback uses.
    rec_.horizontalRes = rec_.verticalRes = 72 << 16;
    // Identity map: stored plane k is document plane k unless the module rewrites the map.
    for (int i = 0; i < kMaxPlanes; ++i) rec_.planeMap[i] = int16_t(i);
}

// One selector. A result of 1 is a cancellation the module has already
// told the user about; any other nonzero result stops the sequence.
bool FormatSession::call(int16_t selector)
{
    // A sentinel the module is expected to overwrite, so a return without a result is caught
    // below.
    int16_t result = LoadedModule::kResultNotWritten;
    // Through the loaded module when there is one; otherwise the entry's proc is called directly
    // with its data cell.
    if (entry_.module) {
        result = entry_.module->call(entry_.proc, entry_.symbol, selector, &rec_);
    } else {
        entry_.proc(selector, &rec_, entry_.dataCell, &result);
    }
    if (result == LoadedModule::kResultNotWritten) {
        report_.hostError = "the module returned from " + std::string(SelectorName(ModuleKind::format, selector)) +
                            " without writing a result";
        report_.failedSelector = selector;
        return false;
    }
    // Recorded as cancelled without setting result, so message() gives no text for it.
    if (result == resultCancelled) {
        report_.cancelled = true;
        report_.failedSelector = selector;
        return false;
    }
    if (result != noErr) {
        report_.result = result;
        report_.failedSelector = selector;
        return false;
    }
    return true;
}

// Finish comes after anything; its failure counts only when all else went well.
void FormatSession::finish(int16_t selector)
{
    // Snapshot of the report. If the run had already failed, it is restored after finish, so the
    // first failure and its selector stay the ones reported.
    const bool wasOk = report_.ok();
    FormatRunReport saved = report_;
    call(selector);
    if (!wasOk) report_ = saved;
}

bool FormatSession::describeDocument(Document &doc)
{
    const int16_t mode = rec_.colorMode;
    const int32_t w = rec_.imageWidth, h = rec_.imageHeight;
    // The mode must lie in 0 to 15 and its bit must be set in kHostAcceptedModes, the same mask
    // offered in acceptedModes.
    if (mode < 0 || mode > 15 || !(kHostAcceptedModes & (1 << mode))) {
        report_.hostError = "the module described an image of unknown mode " + std::to_string(mode);
        return false;
    }
    if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide) {
        report_.hostError = "the module described an image of " + std::to_string(w) + " x " + std::to_string(h) +
                            " pixels (the host takes 1 to " + std::to_string(kMaxSide) + " on a side)";
        return false;
    }
    // 8-bit samples are taken in any accepted mode; 1-bit samples only in bitmap mode.
    if (!(rec_.bitDepth == 8 || (rec_.bitDepth == 1 && mode == kModeBitmap))) {
        report_.hostError = "the module described " + std::to_string(rec_.bitDepth) + "-bit samples in " +
                            ModeName(mode) + " mode, which the host does not take";
        return false;
    }
    const int colour = ColorPlanesForMode(mode);
    // A planeCount outside 1 to kMaxPlanes is ignored. Planes beyond the colour planes become
    // extra planes: with 3 colour planes and a declared 5, the document gets 2 extra.
    const int declared = rec_.planeCount >= 1 && rec_.planeCount <= kMaxPlanes ? rec_.planeCount : colour;
    const int planes = std::max(colour, declared);
    doc = Document::Make(mode, w, h, planes - colour, mode == kModeBitmap ? 255 : 0);
    // Indexed images take all 256 entries of each table, and the palette size is set to 256.
    if (mode == kModeIndexedColor) {
        std::memcpy(doc.red.data(), rec_.redTable, 256);
        std::memcpy(doc.green.data(), rec_.greenTable, 256);
        std::memcpy(doc.blue.data(), rec_.blueTable, 256);
        doc.paletteSize = 256;
    }
    // A zero or negative resolution from the module falls back to 72 dpi.
    doc.horizontalRes = rec_.horizontalRes > 0 ? rec_.horizontalRes : Fixed(72 << 16);
    doc.verticalRes = rec_.verticalRes > 0 ? rec_.verticalRes : Fixed(72 << 16);
    return true;
}

void FormatSession::describeRecord(const Document &doc)
{
    rec_.colorMode = doc.mode;
    // Width and height are narrowed to int16_t for the record; read only accepts sides up to
    // kMaxSide.
    rec_.imageWidth = int16_t(doc.width);
    rec_.imageHeight = int16_t(doc.height);
    rec_.bitDepth = doc.mode == kModeBitmap ? 1 : 8;
    // The plane count is clamped to the int16_t range before narrowing.
    rec_.planeCount = int16_t(std::min<size_t>(doc.planes.size(), 0x7FFF));
    rec_.horizontalRes = doc.horizontalRes;
    rec_.verticalRes = doc.verticalRes;
    if (doc.mode == kModeIndexedColor) {
        std::memcpy(rec_.redTable, doc.red.data(), 256);
        std::memcpy(rec_.greenTable, doc.green.data(), 256);
        std::memcpy(rec_.blueTable, doc.blue.data(), 256);
    } else {
        // Modes without a palette get identity ramps (entry i holds i) in all three tables.
        for (int i = 0; i < 256; ++i) rec_.redTable[i] = rec_.greenTable[i] = rec_.blueTable[i] = uint8_t(i);
    }
}

// Checks the chunk the record describes against the image and the
// document's planes (adding planes a reader delivers when `grow`).
bool FormatSession::layoutOf(ChunkLayout &layout, Document &doc, bool grow)
{
    // An empty rectangle returns true with only base and rect filled; takeChunk and giveChunk then
    // skip it.
    layout.base = static_cast<uint8_t *>(rec_.pixels);
    layout.rect = rec_.pixelRect;
    const Rect &r = layout.rect;
    if (RectIsEmpty(r)) return true;
    if (r.top < 0 || r.left < 0 || r.bottom > doc.height || r.right > doc.width) {
        report_.hostError = "the module's rows " + RectText(r) + " leave the " + std::to_string(doc.width) + " x " +
                            std::to_string(doc.height) + " image";
        return false;
    }
    layout.first = rec_.firstPlane;
    layout.last = rec_.lastPlane;
    // The plane range must be non-empty and lie below kMaxPlanes.
    if (layout.first < 0 || layout.last < layout.first || layout.last >= kMaxPlanes) {
        report_.hostError = "the module named planes " + std::to_string(layout.first) + " to " +
                            std::to_string(layout.last);
        return false;
    }
    layout.columnStride = rec_.columnStride;
    layout.rowStride = rec_.rowStride;
    layout.planeStride = rec_.planeStride;
    const bool bits = rec_.bitDepth == 1;
    // Bit-depth rows pack 8 pixels to a byte and ignore columnStride, so only byte samples need a
    // columnStride of at least 1.
    if (layout.rowStride < 0 || layout.planeStride < 0 || (!bits && layout.columnStride < 1)) {
        report_.hostError = "the module described a buffer with negative or zero strides";
        return false;
    }
    for (int k = layout.first; k <= layout.last; ++k) {
        const int p = rec_.planeMap[k];
        if (p < 0 || p >= kMaxPlanes) {
            report_.hostError = "the module mapped plane " + std::to_string(k) + " to plane " + std::to_string(p);
            return false;
        }
        // When reading (grow), missing planes are appended up to p, each of planeBytes. A 3-plane
        // document mapped to plane 5 gains planes 3, 4 and 5. When writing, this is an error.
        if (size_t(p) >= doc.planes.size()) {
            if (!grow) {
                report_.hostError = "the module asked for plane " + std::to_string(p) + " of a document with " +
                                    std::to_string(doc.planes.size()) + " plane(s)";
                return false;
            }
            while (doc.planes.size() <= size_t(p)) doc.planes.emplace_back(doc.planeBytes());
        }
        layout.planes[k] = p;
    }
    return true;
}

// Rows are found by rowStride from base, planes by planeStride from the row start, and columns by
// columnStride. Each document plane holds width bytes per row. In 1-bit rows a set bit (most
// significant first) becomes 0 and a clear bit 255, so byte 0x80 gives 0 at x=0 and 255 at x=1 to
// 7.
void FormatSession::takeChunk(const ChunkLayout &l, Document &doc)
{
    if (RectIsEmpty(l.rect) || !l.base) return;
    const int32_t cols = RectWidth(l.rect);
    const bool bits = rec_.bitDepth == 1;
    for (int32_t y = l.rect.top; y < l.rect.bottom; ++y) {
        const uint8_t *row = l.base + size_t(y - l.rect.top) * size_t(l.rowStride);
        for (int k = l.first; k <= l.last; ++k) {
            const uint8_t *in = row + size_t(k - l.first) * size_t(l.planeStride);
            uint8_t *out = doc.planes[size_t(l.planes[k])].data() + size_t(y) * size_t(doc.width) + l.rect.left;
            if (bits) {
                for (int32_t x = 0; x < cols; ++x) out[x] = (in[x >> 3] & (0x80 >> (x & 7))) ? 0 : 255;
            } else if (l.columnStride == 1) {
                std::memcpy(out, in, size_t(cols));
            } else {
                for (int32_t x = 0; x < cols; ++x) out[x] = in[size_t(x) * size_t(l.columnStride)];
            }
        }
    }
}

// For a caller that takes a packed document: full-width rows of red,
// green and blue side by side, as an RGB reader's pages usually come, are
// copied as they are into Document::packed (zero where no chunk comes, as
// the planes would be) rather than split into planes here and joined
// again by the writer. False, taking nothing, for any other chunk.
bool FormatSession::takePackedChunk(Document &doc)
{
    const Rect &r = rec_.pixelRect;
    // Only an RGB document still in three planes, with full-width rows inside the image,
    // interleaved R,G,B (columnStride 3, planeStride 1) and identity-mapped planes 0 to 2,
    // qualifies.
    const bool fits = options_.keepPacked && !planesTouched_ && doc.mode == kModeRGBColor && doc.planes.size() == 3 &&
                      rec_.bitDepth == 8 && rec_.firstPlane == 0 && rec_.lastPlane == 2 && rec_.planeMap[0] == 0 &&
                      rec_.planeMap[1] == 1 && rec_.planeMap[2] == 2 && rec_.columnStride == 3 &&
                      rec_.planeStride == 1 && rec_.rowStride >= 3 * int32_t(doc.width) && r.left == 0 &&
                      r.right == doc.width && r.top >= 0 && r.top < r.bottom && r.bottom <= doc.height;
    if (!fits) return false;
    // The first packed chunk allocates the whole packed buffer and empties the planes.
    if (!doc.isPacked()) {
        doc.packed = Plane(doc.planeBytes() * 3);
        for (Plane &p : doc.planes) p = Plane();
    }
    const size_t rowBytes = size_t(doc.width) * 3, rows = size_t(r.bottom - r.top);
    const uint8_t *in = static_cast<const uint8_t *>(rec_.pixels);
    uint8_t *out = doc.packed.data() + size_t(r.top) * rowBytes;
    // When rows have no padding, the chunk is one block. Otherwise it is copied row by row: width
    // 100 with rowStride 304 copies 300 bytes per row and skips 4.
    if (size_t(rec_.rowStride) == rowBytes) {
        std::memcpy(out, in, rows * rowBytes);
    } else {
        for (size_t y = 0; y < rows; ++y) std::memcpy(out + y * rowBytes, in + y * size_t(rec_.rowStride), rowBytes);
    }
    return true;
}

// Mirror of takeChunk. For 1-bit rows a sample below 128 sets its bit and anything else clears it,
// leaving the byte's other bits as they were; samples 0 and 200 at x=0 and x=1 set bit 0x80 and
// clear 0x40.
void FormatSession::giveChunk(const ChunkLayout &l, const Document &doc)
{
    if (RectIsEmpty(l.rect) || !l.base) return;
    const int32_t cols = RectWidth(l.rect);
    const bool bits = rec_.bitDepth == 1;
    for (int32_t y = l.rect.top; y < l.rect.bottom; ++y) {
        uint8_t *row = l.base + size_t(y - l.rect.top) * size_t(l.rowStride);
        for (int k = l.first; k <= l.last; ++k) {
            uint8_t *out = row + size_t(k - l.first) * size_t(l.planeStride);
            const uint8_t *in = doc.planes[size_t(l.planes[k])].data() + size_t(y) * size_t(doc.width) + l.rect.left;
            if (bits) {
                for (int32_t x = 0; x < cols; ++x) {
                    const uint8_t bit = uint8_t(0x80 >> (x & 7));
                    if (in[x] < 128)
                        out[x >> 3] = uint8_t(out[x >> 3] | bit);
                    else
                        out[x >> 3] = uint8_t(out[x >> 3] & ~bit);
                }
            } else if (l.columnStride == 1) {
                std::memcpy(out, in, size_t(cols));
            } else {
                for (int32_t x = 0; x < cols; ++x) out[size_t(x) * size_t(l.columnStride)] = in[x];
            }
        }
    }
}

// Read continue until the module leaves `pixels` 0, taking each chunk.
bool FormatSession::readRows(Document &doc)
{
    // Each continue call is counted before it is made, so the limit also bounds a module that
    // keeps returning chunks.
    const int64_t limit = continueLimit();
    for (;;) {
        if (report_.continueCalls >= limit) {
            report_.hostError = "the module kept delivering rows past the end of the image";
            return false;
        }
        report_.continueCalls++;
        if (!call(formatSelectorReadContinue)) return false;
        if (!rec_.pixels) return true;
        if (takePackedChunk(doc)) continue;
        // Turns packed pixels back into planes so a chunk of another layout lands beside them.
        if (doc.isPacked()) doc.unpack();  // a chunk of another layout after packed ones
        planesTouched_ = true;
        ChunkLayout layout;
        // grow is true: a reader may deliver planes beyond those describeDocument created.
        if (!layoutOf(layout, doc, true)) return false;
        takeChunk(layout, doc);
    }
}

// After a start: while the module asks for rows, fill its buffer and call
// continue.
bool FormatSession::giveRows(int16_t continueSelector, Document &doc)
{
    // The start selector has already set pixels and the chunk fields. The loop fills the buffer,
    // then calls continue, which either asks for the next chunk or leaves pixels null to end.
    const int64_t limit = continueLimit();
    for (int64_t calls = 0; rec_.pixels; ++calls) {
        if (calls >= limit) {
            report_.hostError = "the module kept asking for rows past the end of the image";
            return false;
        }
        ChunkLayout layout;
        // grow is false: a writer may only ask for planes the document has.
        if (!layoutOf(layout, doc, false)) return false;
        giveChunk(layout, doc);
        report_.continueCalls++;
        if (!call(continueSelector)) return false;
    }
    return true;
}

// Revert data is offered only to the module that saved it, and only when non-empty. For reads it
// must also have been saved for the same canonical file. The copy is a new handle; disposeRevert
// frees whatever the record holds at the end of the run.
Handle FormatSession::revertHandle(const Document &doc, bool sameFileOnly, const std::string &file)
{
    const RevertRecord &r = doc.revert;
    if (r.empty() || r.module != entry_.name || r.data.empty()) return nullptr;
    if (sameFileOnly && r.file != file) return nullptr;
    Handle h = NewHandle(Size(r.data.size()));
    if (h) std::memcpy(*h, r.data.data(), r.data.size());
    return h;
}

void FormatSession::keepRevert(Document &doc, const std::string &file)
{
    // Cleared first, so a module that leaves no usable revertInfo leaves the document with none.
    doc.revert = RevertRecord{};
    Handle h = rec_.revertInfo;
    if (!h || !ridedu::memory::IsValidHandle(h) || !*h) return;
    const Size n = GetHandleSize(h);
    if (n <= 0) return;
    doc.revert.module = entry_.name;
    doc.revert.file = file;
    // The bytes are copied out of the handle, which disposeRevert frees afterwards.
    doc.revert.data.assign(reinterpret_cast<const uint8_t *>(*h), reinterpret_cast<const uint8_t *>(*h) + n);
}

void FormatSession::disposeRevert()
{
    // Only a handle that is still valid is disposed; the field is nulled either way.
    if (rec_.revertInfo && ridedu::memory::IsValidHandle(rec_.revertInfo)) DisposeHandle(rec_.revertInfo);
    rec_.revertInfo = nullptr;
}

FormatRunReport FormatSession::read(const std::string &path, Document &doc)
{
    path_ = path;
    int16_t ref = 0;
    if (OSErr err = ridedu::files::OpenDataFork(path, fsRdPerm, &ref)) {
        report_.hostError = "cannot open '" + path + "': " + OSErrText(err);
        return report_;
    }
    FSSpec fileSpec{};
    const bool haveFileSpec = ridedu::files::SpecFromPath(path, fileSpec) == noErr;
    setUpRecord(ref, haveFileSpec ? &fileSpec : nullptr);
    const std::string file = Canonical(path);
    // The module sees earlier revert data from prepare on.
    rec_.revertInfo = revertHandle(doc, true, file);

    Document out;
    bool reoriented = false;
    {
        ActiveScope scope(this);
        bool ok = call(formatSelectorReadPrepare);
        if (ok) ok = call(formatSelectorReadStart);
        if (ok) ok = describeDocument(out);
        if (ok) ok = readRows(out);
        // The orientation flag counts only when every step before finish succeeded.
        reoriented = ok && rec_.imageReoriented;
        // Finish runs even after a failed step, while the file is still open.
        finish(formatSelectorReadFinish);
    }
    FSClose(ref);
    // Only a successful read touches the caller's document; on failure the partly built one is
    // dropped.
    if (report_.ok()) {
        // The reader turned the image upright by handing over its
        // transpose: rows and columns (and resolutions) swap back.
        if (reoriented) ApplyOrientation(out, 5);
        keepRevert(out, file);
        doc = std::move(out);
    }
    disposeRevert();
    return report_;
}

FormatRunReport FormatSession::write(Document &doc, const std::string &path, const FormatWriteOptions &options)
{
    path_ = path;
    if (std::string why = doc.validate(); !why.empty()) {
        report_.hostError = why;
        return report_;
    }
    fs::path target(path);
    // Same directory as the target, so the final rename stays within one directory. For target
    // "a/b.tif" and pid 123 the name is "a/.plughost-123-b.tif".
    fs::path tmp = target.parent_path() / (".plughost-" + std::to_string(getpid()) + "-" + target.filename().string());
    const std::string tmpPath = tmp.string();
    int16_t ref = 0;
    if (OSErr err = ridedu::files::CreateDataFork(tmpPath, &ref)) {
        report_.hostError = "cannot write '" + path + "': " + OSErrText(err);
        return report_;
    }
    FSSpec fileSpec{};
    const bool haveFileSpec = ridedu::files::SpecFromPath(tmpPath, fileSpec) == noErr;
    setUpRecord(ref, haveFileSpec ? &fileSpec : nullptr);
    describeRecord(doc);
    const std::string file = Canonical(path);
    rec_.revertInfo = revertHandle(doc, false, file);

    {
        ActiveScope scope(this);
        bool ok = true;
        // Each phase runs its own finish; ok is then re-read from the report, so a finish failure
        // after a good phase stops the later phases.
        if (options.runOptions) {
            ok = call(formatSelectorOptionsPrepare);
            if (ok) ok = call(formatSelectorOptionsStart);
            if (ok) ok = call(formatSelectorOptionsContinue);
            finish(formatSelectorOptionsFinish);
            ok = report_.ok();
        }
        if (ok && options.runEstimate) {
            // Zeroed so the reported estimate holds only values the module wrote in this phase.
            rec_.minFileBytes = rec_.maxFileBytes = 0;
            ok = call(formatSelectorEstimatePrepare);
            if (ok) ok = call(formatSelectorEstimateStart);
            if (ok) ok = giveRows(formatSelectorEstimateContinue, doc);
            finish(formatSelectorEstimateFinish);
            ok = report_.ok();
            if (ok) {
                report_.estimated = true;
                report_.minFileBytes = rec_.minFileBytes;
                report_.maxFileBytes = rec_.maxFileBytes;
            }
        }
        if (ok) {
            // Cleared so that giveRows does nothing unless write start hands over a buffer, and
            // nothing left from the estimate phase is used.
            rec_.pixels = nullptr;
            ok = call(formatSelectorWritePrepare);
            if (ok) ok = call(formatSelectorWriteStart);
            if (ok) ok = giveRows(formatSelectorWriteContinue, doc);
            finish(formatSelectorWriteFinish);
        }
    }
    OSErr closeErr = FSClose(ref);
    std::error_code ec;
    // A close error counts only when nothing failed before it.
    if (report_.ok() && closeErr != noErr) report_.hostError = "cannot write '" + path + "': " + OSErrText(closeErr);
    if (report_.ok()) {
        fs::rename(tmp, target, ec);
        if (ec) report_.hostError = "cannot write '" + path + "': " + ec.message();
    }
    if (!report_.ok()) {
        // On any failure the temporary file and its AppleDouble companion are removed, and the
        // target is left as it was.
        fs::remove(tmp, ec);
        fs::remove(ridedu::appledouble::CompanionPath(tmpPath), ec);
    } else {
        // A companion left from an earlier file of that name describes another file.
        fs::remove(ridedu::appledouble::CompanionPath(path), ec);
        // On write the revert data is tied to the target's canonical path.
        keepRevert(doc, file);
    }
    disposeRevert();
    return report_;
}

} // namespace

// On failure entry is left untouched. On success it holds pointers to the module and its data cell
// for this symbol, so it must not outlive the module.
bool ResolveFormatEntry(LoadedModule &module, const std::string &symbol, FormatEntry &entry, std::string &error)
{
    PluginEntryProc proc = module.entry(symbol, error);
    if (!proc) return false;
    entry = FormatEntry{};
    entry.name = module.description().name;
    entry.symbol = symbol;
    entry.proc = proc;
    entry.module = &module;
    entry.dataCell = &module.dataCell(symbol);
    return true;
}

// A host error comes first; a zero result, which includes a cancellation, gives an empty message.
std::string FormatRunReport::message() const
{
    if (!hostError.empty()) return hostError;
    if (result == 0) return "";
    return DescribeModuleResult(result, ModuleKind::format, failedSelector);
}

FormatRunReport ReadFormatFile(const FormatEntry &entry, const std::string &path, Document &doc,
                               const FormatRunOptions &options)
{
    // The session lives only for this call; it keeps references to entry and options.
    FormatSession session(entry, options);
    return session.read(path, doc);
}

FormatRunReport WriteFormatFile(const FormatEntry &entry, Document &doc, const std::string &path,
                                const FormatWriteOptions &options)
{
    // layoutOf and giveChunk read only planes, so a packed document is split before the module
    // sees it.
    doc.unpack();  // modules are given planes
    FormatSession session(entry, options);
    return session.write(doc, path, options);
}

}  // namespace lghost
