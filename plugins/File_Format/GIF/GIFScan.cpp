// The header scan: one pass over a GIF file's blocks that finds the
// logical screen the images are composited on, whether a background pass
// is needed, whether the document must be RGB, and where the tables and
// the first block lie. Its result is the document's revert information.
#include <cstring>

#include "GIFFormat.h"

namespace gif {

namespace {

struct Scanner {
    GIFGlobals &g;
    fmtcommon::FormatFile f;
    OSErr err = noErr;
    uint8_t scratch[768]{};

    // Reads `n` bytes (n <= 768) into scratch; false on any failure.
    bool Read(int32_t n)
    {
        fmtcommon::readCount(f, scratch, n, err);
        return err == noErr;
    }
    int32_t Position()
    {
        int32_t p = 0;
        if (FastGetPosition(g.file, &p) != noErr) return -1;
        return p;
    }
};

enum class Skip { ok, endOfFile, failed };

// Skips data sub-blocks up to and including the zero-length block. A file
// whose last image lacks that block and ends with the trailer reads the
// trailer as a length byte: running off the end there is the end of the
// file, not damage.
Skip SkipSubBlocks(Scanner &sc)
{
    for (;;) {
        uint8_t length = fmtcommon::readBYTE(sc.f, sc.err);
        if (sc.err != noErr) return Skip::failed;
        if (length == 0) return Skip::ok;
        if (!sc.Read(length)) {
            if (sc.err == eofErr && length == kTrailer) return Skip::endOfFile;
            return Skip::failed;
        }
    }
}

inline int32_t Word(const uint8_t *b) { return int32_t(b[0]) | int32_t(b[1]) << 8; }

}  // namespace

bool InfoDescribes(const GIFInfo &info, int32_t fileLength)
{
    const int32_t w = info.screenWidth, h = info.screenHeight;
    const int32_t bits = info.globalTableBits;
    const int32_t first = info.firstBlockPos, local = info.localTablePos;
    if (info.fileLength != fileLength || fileLength < kHeaderBytes) return false;
    if (w <= 0 || h <= 0 || w > kMaxScreenSide || h > kMaxScreenSide) return false;
    if (bits < 1 || bits > 8 || info.backgroundIndex < 0 || info.backgroundIndex > 255) return false;
    if (first < kHeaderBytes || first > fileLength) return false;
    if (info.hasGlobalTable && (info.globalTablePos != kHeaderBytes || first < kHeaderBytes + (3 << bits))) return false;
    if (local != 0 && (local <= kHeaderBytes || local >= fileLength)) return false;
    return info.totalRows >= 0;
}

void ReadHeader(GIFGlobals &g, GIFInfo &info)
{
    std::memset(&info, 0, sizeof info);
    int64_t fileLength = 0;
    if (OSErr err = fmtcommon::FileSize(g.stuff, fileLength)) {
        g.result = err;
        return;
    }
    if (fileLength <= 5 || fileLength > 0x7FFFFFFF) {
        g.result = resultUnreadable;
        return;
    }
    Scanner sc{g, File(g)};
    fmtcommon::SetFilePosition(sc.f, 0, sc.err);
    if (!sc.Read(kHeaderBytes)) {
        g.result = sc.err == eofErr ? resultUnreadable : sc.err;
        return;
    }
    const uint8_t *h = sc.scratch;
    if (std::memcmp(h, "GIF8", 4) != 0 || (h[4] != '7' && h[4] != '9') || h[5] != 'a') {
        g.result = resultUnreadable;
        return;
    }
    // Sizes in 32 bits: images may enlarge the screen past what 16 bits hold.
    int32_t screenWidth = Word(h + 6), screenHeight = Word(h + 8);
    const uint8_t packed = h[10];
    info.hasGlobalTable = (packed & 0x80) ? 1 : 0;
    info.colorBits = int16_t(((packed >> 4) & 7) + 1);
    info.globalTableBits = int16_t((packed & 7) + 1);
    info.backgroundIndex = h[11];
    info.aspectByte = h[12];
    int64_t position = kHeaderBytes;
    if (info.hasGlobalTable) {
        info.globalTablePos = kHeaderBytes;
        position += 3 << info.globalTableBits;
        if (position > fileLength) {
            g.result = resultUnreadable;
            return;
        }
    }
    info.firstBlockPos = int32_t(position);
    fmtcommon::SetFilePosition(sc.f, position, sc.err);

    bool composite = false, needsRGB = false;
    int localTables = 0, images = 0;
    int64_t totalRows = 0;
    bool scanning = true;
    while (scanning && sc.err == noErr) {
        const uint8_t introducer = fmtcommon::readBYTE(sc.f, sc.err);
        if (sc.err == eofErr) {
            // A file that stops between blocks has lost only its trailer.
            sc.err = noErr;
            break;
        }
        if (sc.err != noErr) break;
        switch (introducer) {
        case 0:
            break;
        case kExtensionIntroducer: {
            fmtcommon::readBYTE(sc.f, sc.err);
            Skip s = sc.err == noErr ? SkipSubBlocks(sc) : Skip::failed;
            if (s == Skip::endOfFile) {
                sc.err = noErr;
                scanning = false;
            }
            break;
        }
        case kImageIntroducer: {
            if (!sc.Read(9)) break;
            const uint8_t *d = sc.scratch;
            const int32_t left = Word(d), top = Word(d + 2);
            const int32_t width = Word(d + 4), height = Word(d + 6);
            const uint8_t imagePacked = d[8];
            totalRows += height;
            ++images;
            // An image reaching past the screen enlarges it to the image's own
            // size (never less than it was); what still lies outside is
            // clipped when the image is read.
            if (left + width > screenWidth && width > screenWidth) screenWidth = width;
            if (top + height > screenHeight && height > screenHeight) screenHeight = height;
            if (left != 0 || top != 0 || width < screenWidth || height < screenHeight) composite = true;
            if (imagePacked & 0x80) {
                ++localTables;
                if (localTables > 1 || info.hasGlobalTable) needsRGB = true;
                if (localTables == 1) info.localTablePos = sc.Position();
                if (!sc.Read(3 << ((imagePacked & 7) + 1))) break;
            }
            fmtcommon::readBYTE(sc.f, sc.err);  // LZW minimum code size
            Skip s = sc.err == noErr ? SkipSubBlocks(sc) : Skip::failed;
            if (s == Skip::endOfFile) {
                sc.err = noErr;
                scanning = false;
            }
            break;
        }
        case kTrailer:
            scanning = false;
            break;
        default:
            g.result = resultUnreadable;
            return;
        }
    }
    if (sc.err != noErr) {
        // Cut short inside a block.
        g.result = sc.err == eofErr ? resultUnreadable : sc.err;
        return;
    }
    if (screenWidth <= 0 || screenHeight <= 0 || screenWidth > kMaxScreenSide || screenHeight > kMaxScreenSide) {
        g.result = resultUnreadable;
        return;
    }
    // A file without images shows its background.
    if (images == 0) composite = true;
    if (composite) totalRows += screenHeight;
    info.screenWidth = int16_t(screenWidth);
    info.screenHeight = int16_t(screenHeight);
    info.composite = composite ? 1 : 0;
    info.needsRGB = needsRGB ? 1 : 0;
    if (info.hasGlobalTable || needsRGB) info.localTablePos = 0;
    info.totalRows = int32_t(totalRows > 0x7FFFFFFF ? 0x7FFFFFFF : totalRows);
    info.fileLength = int32_t(fileLength);
}

}  // namespace gif
