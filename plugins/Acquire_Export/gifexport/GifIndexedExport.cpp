// The exporter of indexed documents: the document's own palette (black
// entries above the highest index used dropped), transparency from marked
// entries or from an alpha channel, and the palette compacted to the
// entries the image uses.
#include <cstring>

#include "GifColorMap.h"
#include "GifExport.h"
#include "ridedu/memory/Memory.h"

namespace gifx {

// Returns the highest index in the image. Row scanning stops once 255 is found, since nothing can
// be higher.
int32_t FindMaxValue(const uint8_t *data, int32_t rows, int32_t columns, int32_t rowBytes)
{
    int32_t maxValue = 0;
    for (int32_t y = 0; y < rows && maxValue < 255; ++y) {
        const uint8_t *p = data + size_t(y) * rowBytes;
        for (int32_t x = 0; x < columns; ++x)
            if (p[x] > maxValue) maxValue = p[x];
    }
    return maxValue;
}

// Drops all-black entries at the top of the palette, but never at or below maxUsed. For example,
// with n 256, maxUsed 15 and entries 16 to 255 black, it returns 16. If the last entry is not
// black, n is returned unchanged.
int32_t TrimTopBlacks(const RGBLookUpTable &t, int32_t n, int32_t maxUsed)
{
    auto black = [&t](int32_t i) { return t.red[i] == 0 && t.green[i] == 0 && t.blue[i] == 0; };
    if (n - 1 <= maxUsed || !black(n - 1)) return n;
    int32_t i = n - 1;
    while (i > maxUsed && black(i)) --i;
    return i + 1;
}

GIF89IndexedExport::~GIF89IndexedExport() { GIF89IndexedExport::DeallocateBuffers(); }

int64_t GIF89IndexedExport::SizeBuffers(int32_t &size)
{
    size = 0;
    // Reports 0 through size. The return value grows with the image's byte count.
    return int64_t(Rows()) * Columns() + 65536;
}

OSErr GIF89IndexedExport::AllocateBuffers()
{
    ExportRecord *r = exportRecord;
    // The host must offer advanceProc and deliver pixels, or the result is resultHostLacking. An
    // empty image gives paramErr.
    if (!r->advanceProc) return resultHostLacking;
    if (Rows() <= 0 || Columns() <= 0) return paramErr;
    // Requests the whole of plane 0 as one band. gifBuffer then points into the host's memory.
    r->pixelRect = Rect{0, 0, int16_t(Rows()), int16_t(Columns())};
    r->firstPlane = r->lastPlane = 0;
    if (OSErr err = r->advanceProc()) return err;
    if (!r->pixels) return resultHostLacking;
    gifBuffer = static_cast<uint8_t *>(r->pixels);
    gifRowBytes = r->rowStride;
    alphaBuffer = nullptr;
    maskChannel = -1;
    // Requests for an alpha channel may reuse the host's band.
    if (r->planeCount >= 2) return MakePrivateCopy();
    return noErr;
}

OSErr GIF89IndexedExport::MakePrivateCopy()
{
    // Repeated calls do nothing. The copy is stored tightly, so gifRowBytes becomes columns.
    if (ownCopy_) return noErr;
    const int32_t rows = Rows(), columns = Columns();
    uint8_t *copy = reinterpret_cast<uint8_t *>(NewPtr(rows * columns));
    if (!copy) return resultNoMemory;
    for (int32_t y = 0; y < rows; ++y)
        std::memcpy(copy + size_t(y) * columns, gifBuffer + size_t(y) * gifRowBytes, size_t(columns));
    ownCopy_ = copy;
    gifBuffer = copy;
    gifRowBytes = columns;
    return noErr;
}

void GIF89IndexedExport::DeallocateBuffers()
{
    // gifBuffer is either the host's band or ownCopy_: only the copy is ours.
    if (ownCopy_) DisposePtr(reinterpret_cast<Ptr>(ownCopy_));
    ownCopy_ = nullptr;
    gifBuffer = nullptr;
    if (alphaBuffer) DisposePtr(reinterpret_cast<Ptr>(alphaBuffer));
    alphaBuffer = nullptr;
    maskChannel = -1;
    GifexportContext::DeallocateBuffers();
}

OSErr GIF89IndexedExport::GetParameters()
{
    ExportRecord *r = exportRecord;
    std::memcpy(colorTable.red, r->redTable, 256);
    std::memcpy(colorTable.green, r->greenTable, 256);
    std::memcpy(colorTable.blue, r->blueTable, 256);
    // The palette length is trimmed against the highest index the image uses.
    colorCount = TrimTopBlacks(colorTable, 256, FindMaxValue(gifBuffer, Rows(), Columns(), gifRowBytes));

    GifExportChoices choices;
    if (OSErr err = AskChoices(choices)) return err;
    int32_t alphaIndex = -1;
    const bool alpha = choices.alphaChannel >= 1;
    if (alpha) {
        // Channels are numbered from 1 and must lie below planeCount.
        if (choices.alphaChannel >= r->planeCount) return paramErr;
        if (OSErr err = GetMaskFromAlphaChannel(choices.alphaChannel, choices.alphaInvert, alphaIndex)) return err;
    }
    bool marked = false;
    // Transparency is marked if any entry is non-zero.
    for (uint8_t m : choices.transparentEntries) marked = marked || m;
    // The transparency choice rewrites indices: never in the host's band.
    if (alpha || marked)
        if (OSErr err = MakePrivateCopy()) return err;
    transparentIndex = PrepareGIFBuffer(choices, alpha, alphaIndex);
    interlace = choices.interlace;
    includeComment = choices.includeComment && commentText;
    return GetOutputFile(choices);
}

// Turns an alpha channel into an index image in alphaBuffer. Opaque pixels keep their index, and
// all others take one transparent index. The channel is loaded only when it differs from
// maskChannel. Otherwise the buffer already holds the previous result, not raw alpha.
OSErr GIF89IndexedExport::GetMaskFromAlphaChannel(int16_t channel, bool invert, int32_t &index)
{
    ExportRecord *r = exportRecord;
    const int32_t rows = Rows(), columns = Columns();
    const size_t pixels = size_t(rows) * columns;
    if (channel != maskChannel) {
        if (!alphaBuffer) alphaBuffer = reinterpret_cast<uint8_t *>(NewPtr(int32_t(pixels)));
        if (!alphaBuffer) return resultNoMemory;
        r->pixelRect = Rect{0, 0, int16_t(rows), int16_t(columns)};
        r->firstPlane = r->lastPlane = channel;
        if (OSErr err = r->advanceProc()) return err;
        if (!r->pixels) return resultHostLacking;
        for (int32_t y = 0; y < rows; ++y)
            std::memcpy(alphaBuffer + size_t(y) * columns, static_cast<const uint8_t *>(r->pixels) + size_t(y) * r->rowStride,
                        size_t(columns));
        maskChannel = channel;
    } else {
        if (!alphaBuffer) return resultNoMemory;
        if (invert == maskInvert_) {
            index = maskIndex_;
            return noErr;
        }
        // The masked result of the opposite sense back into a mask: its
        // transparent pixels become the opaque ones of this sense.
        const uint8_t previous = uint8_t(maskIndex_);
        for (size_t i = 0; i < pixels; ++i)
            alphaBuffer[i] = invert ? (alphaBuffer[i] == previous ? 0 : 255) : (alphaBuffer[i] == previous ? 255 : 0);
    }
    // Alpha of 128 and up is opaque; invert reverses this.
    auto opaque = [invert](uint8_t a) { return invert ? a < 128 : a >= 128; };

    uint32_t counts[256] = {};
    for (int32_t y = 0; y < rows; ++y) {
        const uint8_t *ix = gifBuffer + size_t(y) * gifRowBytes;
        const uint8_t *a = alphaBuffer + size_t(y) * columns;
        for (int32_t x = 0; x < columns; ++x)
            if (opaque(a[x])) ++counts[ix[x]];
    }
    int32_t transparent = -1, replaced = -1, replacement = -1;
    // The lowest entry that no opaque pixel uses becomes the transparent index.
    for (int32_t i = 0; i < 256 && transparent < 0; ++i)
        if (counts[i] == 0) transparent = i;
    if (transparent < 0) {
        // Every entry is used: the least used from entry 2 up gives way, its
        // pixels taking the nearest other colour.
        replaced = 2;
        for (int32_t i = 3; i < 256; ++i)
            if (counts[i] < counts[replaced]) replaced = i;
        const RGBtuple saved{0, colorTable.red[replaced], colorTable.green[replaced], colorTable.blue[replaced]};
        replacement = FindMatchingIndex(colorTable, saved, replaced);
        transparent = replaced;
    }
    for (int32_t y = 0; y < rows; ++y) {
        const uint8_t *ix = gifBuffer + size_t(y) * gifRowBytes;
        uint8_t *a = alphaBuffer + size_t(y) * columns;
        for (int32_t x = 0; x < columns; ++x) {
            if (opaque(a[x]))
                a[x] = ix[x] == replaced ? uint8_t(replacement) : ix[x];
            else
                a[x] = uint8_t(transparent);
        }
    }
    // The sense and index are kept, so the same request can reuse them.
    maskInvert_ = invert;
    maskIndex_ = transparent;
    index = transparent;
    return noErr;
}

// Returns the transparent colour's index in the compacted palette, or -1 when there is none. An
// alpha mask is copied over the image. Otherwise all marked entries are merged onto the lowest
// marked one.
int16_t GIF89IndexedExport::PrepareGIFBuffer(const GifExportChoices &choices, bool alphaInForce, int32_t alphaIndex)
{
    const int32_t rows = Rows(), columns = Columns();
    int32_t t = -1;
    if (alphaInForce) {
        for (int32_t y = 0; y < rows; ++y)
            std::memcpy(gifBuffer + size_t(y) * gifRowBytes, alphaBuffer + size_t(y) * columns, size_t(columns));
        t = alphaIndex;
    } else {
        for (int32_t i = 0; i < 256 && t < 0; ++i)
            if (choices.transparentEntries[size_t(i)]) t = i;
        // With no transparency, the palette is left uncompacted and colorCount stays as trimmed.
        if (t < 0) return -1;
        for (int32_t y = 0; y < rows; ++y) {
            uint8_t *p = gifBuffer + size_t(y) * gifRowBytes;
            for (int32_t x = 0; x < columns; ++x)
                if (choices.transparentEntries[p[x]]) p[x] = uint8_t(t);
        }
    }
    if (t < 0 || t > 255) return -1;
    colorTable.red[t] = choices.transparencyColor.red;
    colorTable.green[t] = choices.transparencyColor.green;
    colorTable.blue[t] = choices.transparencyColor.blue;

    // Compact: the entries in use, renumbered in their old order.
    bool used[256] = {};
    // The transparent entry is kept even when no pixel uses it.
    used[t] = true;
    for (int32_t y = 0; y < rows; ++y) {
        const uint8_t *p = gifBuffer + size_t(y) * gifRowBytes;
        for (int32_t x = 0; x < columns; ++x) used[p[x]] = true;
    }
    uint8_t renumber[256] = {};
    RGBLookUpTable packed;
    std::memset(&packed, 0, sizeof packed);
    int32_t n = 0;
    // For example, if entries 0, 3 and 9 are used, they become 0, 1 and 2, and colorCount becomes
    // 3.
    for (int32_t i = 0; i < 256; ++i)
        if (used[i]) {
            renumber[i] = uint8_t(n);
            packed.red[n] = colorTable.red[i];
            packed.green[n] = colorTable.green[i];
            packed.blue[n] = colorTable.blue[i];
            ++n;
        }
    colorTable = packed;
    colorCount = n;
    for (int32_t y = 0; y < rows; ++y) {
        uint8_t *p = gifBuffer + size_t(y) * gifRowBytes;
        for (int32_t x = 0; x < columns; ++x) p[x] = renumber[p[x]];
    }
    return int16_t(renumber[t]);
}

// Does nothing: AllocateBuffers and PrepareGIFBuffer have already left gifBuffer in index form.
OSErr GIF89IndexedExport::MakeGIFBuffer() { return noErr; }

}  // namespace gifx
