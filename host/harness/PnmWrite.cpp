// netpbm writer: raw PBM (P4), PGM (P5), PPM (P6) and PAM (P7), 8-bit
// samples. Rows are interleaved into a block of about a megabyte and handed
// to the sink a block at a time.
#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

#include "harness/ImageIOCodecs.h"
#include "utils/Parallel.h"
#include "harness/PlaneShuffle.h"

namespace lghost::imageio {

namespace parallel = ridedu::parallel;

namespace {

// Rows per block come from this, e.g. a 1000-pixel RGB row of 3000 bytes gives 349 rows, so each
// put is just under 1 MiB.
constexpr size_t kBlockBytes = size_t(1) << 20;

template <typename FillRow>
bool PutRasterOneThread(const Document &doc, ByteSink &sink, size_t rowBytes, size_t rowsPerBlock, FillRow &fill)
{
    // Sized for at most the image's height, so a short image does not allocate a whole block; the
    // one buffer is reused for every block.
    std::vector<uint8_t> block(rowBytes * std::min(rowsPerBlock, size_t(doc.height)));
    for (int32_t y = 0; y < doc.height;) {
        // The last block may be short, e.g. 1000 rows at 349 a block gives puts of 349, 349 and
        // 302 rows.
        size_t n = std::min(rowsPerBlock, size_t(doc.height - y));
        for (size_t i = 0; i < n; ++i) fill(y + int32_t(i), block.data() + i * rowBytes);
        // The first failed put ends the write, and no later rows are filled.
        if (!sink.put(block.data(), n * rowBytes)) return false;
        y += int32_t(n);
    }
    return true;
}

// A large raster is made and written at the same time: a second thread
// fills the next block while this one hands the last to the sink (the
// sink itself is only ever used from this thread).
template <typename FillRow>
bool PutRaster(const Document &doc, ByteSink &sink, size_t rowBytes, FillRow fill)
{
    // A row wider than a block still goes out one row at a time.
    const size_t rowsPerBlock = std::max<size_t>(1, kBlockBytes / rowBytes);
    const size_t rows = size_t(std::max(doc.height, 0));
    // The total size is announced once, before any put, on every path including the one-thread
    // fallbacks, which do not announce it again.
    sink.expect(uint64_t(rowBytes) * rows);
    // With one thread, or a raster under two pieces, the handover would cost more than it saves.
    if (parallel::Threads() < 2 || rowBytes * rows < 2 * parallel::kPieceBytes)
        return PutRasterOneThread(doc, sink, rowBytes, rowsPerBlock, fill);

    struct Block {
        std::vector<uint8_t> bytes;
        size_t rows = 0;
        bool full = false;
    };
    // Both threads walk the blocks in the same order, k & 1. While full is false only the maker
    // writes a block; while it is true only this thread reads it.
    Block blocks[2];
    for (Block &b : blocks) b.bytes.resize(rowBytes * std::min(rowsPerBlock, rows));
    std::mutex lock;
    std::condition_variable changed;
    bool stop = false;
    std::exception_ptr fillError;
    auto make = [&] {
        try {
            size_t k = 0;
            for (size_t y = 0; y < rows; ++k) {
                Block &b = blocks[k & 1];
                {
                    std::unique_lock<std::mutex> hold(lock);
                    // stop is set when the sink refuses a block, so the maker gives up instead of
                    // waiting for a block that will never be emptied.
                    changed.wait(hold, [&] { return !b.full || stop; });
                    if (stop) return;
                }
                const size_t n = std::min(rowsPerBlock, rows - y);
                // Rows are filled outside the lock, so the other block can be handed to the sink
                // at the same time.
                for (size_t i = 0; i < n; ++i) fill(int32_t(y + i), b.bytes.data() + i * rowBytes);
                {
                    std::lock_guard<std::mutex> hold(lock);
                    b.rows = n;
                    b.full = true;
                }
                changed.notify_all();
                y += n;
            }
        } catch (...) {
            std::lock_guard<std::mutex> hold(lock);
            fillError = std::current_exception();
            stop = true;
            changed.notify_all();
        }
    };
    std::thread maker;
    try {
        maker = std::thread(make);
    } catch (const std::system_error &) {
        // No thread exists yet, so nothing has been put and the whole raster can still be written
        // on this thread.
        return PutRasterOneThread(doc, sink, rowBytes, rowsPerBlock, fill);  // no thread to be had
    }
    bool ok = true;
    for (size_t k = 0, y = 0; ok && y < rows; ++k) {
        Block &b = blocks[k & 1];
        {
            std::unique_lock<std::mutex> hold(lock);
            // A block already full is still written even after stop; the next, empty one then ends
            // the loop.
            changed.wait(hold, [&] { return b.full || stop; });
            if (!b.full) break;  // the maker failed
        }
        ok = sink.put(b.bytes.data(), b.rows * rowBytes);
        y += b.rows;
        {
            std::lock_guard<std::mutex> hold(lock);
            b.full = false;
            // Set under the lock so that the maker's wait sees it and returns, letting the join
            // below finish.
            if (!ok) stop = true;
        }
        changed.notify_all();
    }
    // Joined on every path before returning, so the lambda's references to these locals never
    // outlive them.
    maker.join();
    if (fillError) std::rethrow_exception(fillError);
    return ok;
}

bool PutHeader(ByteSink &sink, const std::string &header) { return sink.put(header.data(), header.size()); }

// The packed samples of a grey or RGB document are the raster itself.
bool PutPacked(const Document &doc, ByteSink &sink)
{
    // E.g. 2.5 MiB of samples go out as puts of 1 MiB, 1 MiB and 0.5 MiB.
    sink.expect(doc.packed.size());
    // A block at a time, as PutRaster does: writes of several megabytes
    // were often five times slower on ext4 here (the page cache's larger
    // blocks for a larger write), 1 MB ones never.
    for (size_t at = 0; at < doc.packed.size(); at += kBlockBytes)
        if (!sink.put(doc.packed.data() + at, std::min(kBlockBytes, doc.packed.size() - at))) return false;
    return true;
}

// Width then height, separated by one space, as all three headers take them.
std::string Size(const Document &doc) { return std::to_string(doc.width) + " " + std::to_string(doc.height); }

bool WritePbm(const Document &doc, ByteSink &sink)
{
    size_t w = size_t(doc.width);
    if (!PutHeader(sink, "P4\n" + Size(doc) + "\n")) return false;
    // Each row is padded to whole bytes, e.g. width 10 gives 2 bytes with the last 6 bits left 0
    // by the memset.
    return PutRaster(doc, sink, (w + 7) / 8, [&](int32_t y, uint8_t *out) {
        const uint8_t *p = doc.planes[0].data() + size_t(y) * w;
        std::memset(out, 0, (w + 7) / 8);
        // Pixel x sets a bit of byte x >> 3, counted from the high bit, e.g. x = 9 sets 0x40 in
        // byte 1.
        for (size_t x = 0; x < w; ++x)
            if (p[x] < 128) out[x >> 3] |= uint8_t(0x80 >> (x & 7));  // 1 is black
    });
}

bool WritePgm(const Document &doc, ByteSink &sink)
{
    size_t w = size_t(doc.width);
    bool bitmap = doc.mode == kModeBitmap;
    if (!PutHeader(sink, "P5\n" + Size(doc) + "\n255\n")) return false;
    // Only a grey document reaches here packed; EncodePnm unpacks any other first.
    if (doc.isPacked()) return PutPacked(doc, sink);
    return PutRaster(doc, sink, w, [&](int32_t y, uint8_t *out) {
        const uint8_t *p = doc.planes[0].data() + size_t(y) * w;
        // Bitmap samples are thresholded at 128 to 0 or 255, since this header declares a maxval
        // of 255.
        if (bitmap)
            for (size_t x = 0; x < w; ++x) out[x] = p[x] >= 128 ? 255 : 0;
        else
            std::memcpy(out, p, w);
    });
}

bool WritePpm(const Document &doc, ByteSink &sink)
{
    if (!PutHeader(sink, "P6\n" + Size(doc) + "\n255\n")) return false;
    if (doc.isPacked()) return PutPacked(doc, sink);
    return PutRaster(doc, sink, size_t(doc.width) * 3, [&](int32_t y, uint8_t *out) { RenderRgbRow(doc, y, out); });
}

// True for an empty plane.
bool OnlyBlackAndWhite(const std::vector<uint8_t> &plane)
{
    return std::all_of(plane.begin(), plane.end(), [](uint8_t v) { return v == 0 || v == 255; });
}

bool WritePam(const Document &doc, ByteSink &sink, std::string &error)
{
    const char *tupleType = PamTupleTypeForMode(doc.mode);
    if (!tupleType) {
        error = std::string("cannot save a document of mode ") + ModeName(doc.mode) + " as PAM";
        return false;
    }
    // The depth counts every plane, the extra ones after the colour planes included.
    size_t w = size_t(doc.width), depth = doc.planes.size();
    size_t colourPlanes = size_t(doc.colorPlanes());

    // A bitmap is one bit a sample, unless another plane needs more.
    bool bitmap = doc.mode == kModeBitmap;
    unsigned maxval = 255;
    // The first plane is left out of the test. A bitmap with no other plane gets maxval 1, because
    // all_of over an empty range is true.
    if (bitmap && std::all_of(doc.planes.begin() + 1, doc.planes.end(), OnlyBlackAndWhite)) maxval = 1;

    std::string header = "P7\nWIDTH " + std::to_string(doc.width) + "\nHEIGHT " + std::to_string(doc.height) +
                         "\nDEPTH " + std::to_string(depth) + "\nMAXVAL " + std::to_string(maxval) +
                         "\nTUPLTYPE " + tupleType + (doc.hasTransparency ? "_ALPHA" : "") + "\nENDHDR\n";
    if (!PutHeader(sink, header)) return false;
    if (doc.isPacked()) return PutPacked(doc, sink);

    enum class Map { Copy, Invert, Threshold, Bit };
    // Planes beyond the colour ones keep this: with maxval 1 they hold only 0 or 255, and Bit
    // turns them into 0 or 1.
    std::vector<Map> maps(depth, maxval == 1 ? Map::Bit : Map::Copy);
    for (size_t c = 0; c < colourPlanes; ++c) {
        // E.g. a stored 0 is written as 255.
        if (doc.mode == kModeCMYKColor) maps[c] = Map::Invert;  // ink amounts in the file
        // Colour planes of a bitmap go to white (1 or 255, matching maxval) when at least 128,
        // else to 0.
        if (bitmap) maps[c] = Map::Threshold;
    }
    uint8_t white = maxval == 1 ? 1 : 255;

    // Three planes taken as they are (RGB, Lab, three channels): one
    // vector pass over each row.
    const bool threeCopies = depth == 3 && std::all_of(maps.begin(), maps.end(), [](Map m) { return m == Map::Copy; });
    return PutRaster(doc, sink, w * depth, [&](int32_t y, uint8_t *out) {
        size_t at = size_t(y) * w;
        if (threeCopies) {
            Interleave3(doc.planes[0].data() + at, doc.planes[1].data() + at, doc.planes[2].data() + at, out, w);
            return;
        }
        for (size_t c = 0; c < depth; ++c) {
            const uint8_t *p = doc.planes[c].data() + at;
            // Sample x of plane c lands at out[x * depth + c]; o starts at c and steps by depth.
            uint8_t *o = out + c;
            switch (maps[c]) {
            case Map::Copy:
                // With one plane the row is already interleaved and is copied whole.
                if (depth == 1)
                    std::memcpy(out, p, w);
                else
                    for (size_t x = 0; x < w; ++x, o += depth) *o = p[x];
                break;
            case Map::Invert:
                for (size_t x = 0; x < w; ++x, o += depth) *o = uint8_t(255 - p[x]);
                break;
            case Map::Threshold:
                for (size_t x = 0; x < w; ++x, o += depth) *o = p[x] >= 128 ? white : 0;
                break;
            case Map::Bit:
                for (size_t x = 0; x < w; ++x, o += depth) *o = p[x] ? 1 : 0;
                break;
            }
        }
    });
}

std::string CannotHold(const char *format, const Document &doc, const char *instead)
{
    return std::string("a ") + format + " file cannot hold a " + ModeName(doc.mode) + " document; save it as " + instead;
}

}  // namespace

// Only these pairs can write the packed samples unchanged, since the header then matches their
// layout: grey as PGM, RGB as PPM, and either as PNM or PAM.
bool PnmTakesPacked(const Document &doc, ImageFormat format)
{
    const bool grey = doc.mode == kModeGrayScale, rgb = doc.mode == kModeRGBColor;
    switch (format) {
    case ImageFormat::Pgm: return grey;
    case ImageFormat::Ppm: return rgb;
    case ImageFormat::Pnm:
    case ImageFormat::Pam: return grey || rgb;
    default: return false;
    }
}

bool EncodePnm(const Document &doc, ImageFormat format, ByteSink &sink, std::string &error)
{
    // scratch stays in scope across the recursive call, which encodes the unpacked document.
    if (doc.isPacked() && !PnmTakesPacked(doc, format)) {
        Document scratch;
        return EncodePnm(Unpacked(doc, scratch), format, sink, error);
    }
    ColourKind kind = ColourKindOf(doc.mode);
    bool ok = false;
    switch (format) {
    case ImageFormat::Pbm:
        if (kind != ColourKind::Bitmap) {
            error = CannotHold("PBM", doc, kind == ColourKind::Unsupported ? ".pam" : ".pgm, .ppm, .png or .pam");
            return false;
        }
        ok = WritePbm(doc, sink);
        break;
    case ImageFormat::Pgm:
        if (kind != ColourKind::Bitmap && kind != ColourKind::Grey && kind != ColourKind::Indexed) {
            error = CannotHold("PGM", doc, kind == ColourKind::Unsupported ? ".pam" : ".ppm, .png or .pam");
            return false;
        }
        ok = WritePgm(doc, sink);
        break;
    case ImageFormat::Ppm:
    case ImageFormat::Pnm:
        if (kind == ColourKind::Unsupported) {
            error = CannotHold(format == ImageFormat::Ppm ? "PPM" : "PNM", doc, ".pam");
            return false;
        }
        // PNM picks the narrowest format: bitmap as PBM, grey as PGM, anything else as PPM.
        if (format == ImageFormat::Pnm && kind == ColourKind::Bitmap)
            ok = WritePbm(doc, sink);
        else if (format == ImageFormat::Pnm && kind == ColourKind::Grey)
            ok = WritePgm(doc, sink);
        else
            ok = WritePpm(doc, sink);
        break;
    case ImageFormat::Pam:
        // Checked here as well as in WritePam, so no header is written for a mode PAM cannot take.
        if (!PamTupleTypeForMode(doc.mode)) {
            error = std::string("cannot save a document of mode ") + ModeName(doc.mode) + " as PAM";
            return false;
        }
        ok = WritePam(doc, sink, error);
        break;
    case ImageFormat::Png:
    case ImageFormat::FromName:
        error = "not a netpbm format";
        return false;
    }
    // A false result with no message set comes from a refused put.
    if (!ok && error.empty()) error = "write failed";
    return ok;
}

}  // namespace lghost::imageio
