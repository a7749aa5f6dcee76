// The format layer's front: file types, recognition, and dispatch of open,
// transfers and close to the format named by the state's tag.
#include <cstring>
#include <new>

#include "RasterFormatsInternal.h"

namespace regionedit {

namespace {

// File types that say nothing about the format, so RasterFormatRecognize decides by the name's
// ending instead.
constexpr OSType kTypeText = FourCC("TEXT");
constexpr OSType kTypeBlank = FourCC("    ");

bool EndsWith(const std::string &name, const char *ending)
{
    size_t n = std::strlen(ending);
    // Case-sensitive; RasterFormatRecognize upper-cases the name first.
    return name.size() >= n && name.compare(name.size() - n, n, ending) == 0;
}

template <typename Op> OSErr Dispatch(RasterFormatState *state, Op op)
{
    // A closed state (null priv) is a no-op returning noErr. This is what makes Get, Put and Close
    // harmless after close.
    if (!state || !state->priv) return noErr;
    // The tag picks the concrete state type, and the generic op is instantiated for it. An unknown
    // tag with a live priv gives kRasterFailed.
    switch (state->tag) {
    case kTagTIFF: return op(*static_cast<TIFFFileState *>(state->priv));
    case kTagScitex: return op(*static_cast<ScitexFileState *>(state->priv));
    case kTag8BIM: return op(*static_cast<LG2FileState *>(state->priv));
    default: return kRasterFailed;
    }
}

// Overloads by state type let one generic lambda in Dispatch reach each format's own function.
OSErr Get(TIFFFileState &s, const PixelTile &t, const TileArea &a) { return TIFFFormatGetTile(s, t, a); }
OSErr Get(ScitexFileState &s, const PixelTile &t, const TileArea &a) { return ScitexFormatGetTile(s, t, a); }
OSErr Get(LG2FileState &s, const PixelTile &t, const TileArea &a) { return LG2FormatGetTile(s, t, a); }
OSErr Put(TIFFFileState &s, const PixelTile &t, const TileArea &a) { return TIFFFormatPutTile(s, t, a); }
OSErr Put(ScitexFileState &s, const PixelTile &t, const TileArea &a) { return ScitexFormatPutTile(s, t, a); }
OSErr Put(LG2FileState &s, const PixelTile &t, const TileArea &a) { return LG2FormatPutTile(s, t, a); }
void Close(TIFFFileState &s) { TIFFFormatClose(s); }
void Close(ScitexFileState &s) { ScitexFormatClose(s); }
void Close(LG2FileState &s) { LG2FormatClose(s); }

template <typename S, typename OpenProc, typename DescribeProc>
OSErr OpenAs(RasterFormatState *state, const RasterFileSpec &fileSpec, OpenProc open, DescribeProc describe)
{
    // nothrow, so a failed allocation becomes resultNoMemory instead of an exception.
    S *s = new (std::nothrow) S;
    if (!s) return resultNoMemory;
    OSErr err = open(*s, fileSpec);
    if (err) {
        // A failed open frees the new state and leaves priv untouched, so nothing leaks.
        delete s;
        return err;
    }
    state->priv = s;
    // Describe fills the common fields only after a successful open.
    describe(*s, *state);
    return noErr;
}

}  // namespace

OSErr SetupRasterFormats() { return noErr; }

OSErr RasterFormatsMacFileTypes(OSType *types, int16_t capacity, int16_t *count)
{
    // Six entries, so callers need capacity of at least 6.
    static constexpr OSType kTypes[] = {kTag8BIM, kTagTIFF, kTagScitex, kTypeText, kTagUnknown, kTypeBlank};
    constexpr int16_t n = int16_t(sizeof kTypes / sizeof kTypes[0]);
    *count = n;
    if (capacity < n) return kRasterFailed;
    for (int16_t i = 0; i < n; ++i) types[i] = kTypes[i];
    return noErr;
}

OSErr RasterFormatRecognize(const RasterFileSpec &fileSpec, OSType fileType, OSType *tag)
{
    OSType kind = fileType;
    if (fileType == kTypeText || fileType == kTagUnknown || fileType == kTypeBlank) {
        // The length byte is capped at 63 to stay inside the name block.
        std::string name(reinterpret_cast<const char *>(fileSpec.name + 1), std::min<size_t>(fileSpec.name[0], 63));
        for (char &c : name)
            if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
        // Both endings are needed because "A.TIFF" does not end in ".TIF". With type "TEXT",
        // "scan.tiff" becomes "SCAN.TIFF" and is read as TIFF; type "JPEG" ends as kTagUnknown.
        if (EndsWith(name, ".TIF") || EndsWith(name, ".TIFF"))
            kind = kTagTIFF;
        else if (EndsWith(name, ".SCT"))
            kind = kTagScitex;
    }
    *tag = (kind == kTagScitex || kind == kTag8BIM || kind == kTagTIFF) ? kind : kTagUnknown;
    return noErr;
}

OSErr RasterFormatOpen(RasterFormatState *state, const RasterFileSpec &fileSpec)
{
    // Zeroed first so priv starts null and a failed open leaves a closed state.
    std::memset(state, 0, sizeof *state);
    OSType fileType = 0, tag = kTagUnknown;
    if (OSErr err = GetFileType(fileSpec, &fileType)) return err;
    RasterFormatRecognize(fileSpec, fileType, &tag);
    // Stays the result when the tag matches no format.
    OSErr err = kNotRecognised;
    switch (tag) {
    case kTagTIFF: err = OpenAs<TIFFFileState>(state, fileSpec, TIFFFormatOpen, TIFFDescribe); break;
    case kTagScitex: err = OpenAs<ScitexFileState>(state, fileSpec, ScitexFormatOpen, ScitexDescribe); break;
    case kTag8BIM: err = OpenAs<LG2FileState>(state, fileSpec, LG2FormatOpen, LG2Describe); break;
    default: break;
    }
    if (err) {
        std::memset(state, 0, sizeof *state);
        return err;
    }
    // Set only now because Dispatch needs the tag to reach priv.
    state->tag = tag;
    // The length Put later checks against. If it cannot be read, the opened format is closed
    // again.
    if (OSErr err = Dispatch(state, [&](auto &s) { return GetFileLength(s.refNum, &state->length); })) {
        RasterFormatClose(state);
        std::memset(state, 0, sizeof *state);
        return err;
    }
    return noErr;
}

OSErr RasterFormatGetTile(RasterFormatState *state, const PixelTile &tile, const TileArea &area)
{
    return Dispatch(state, [&](auto &s) { return Get(s, tile, area); });
}

OSErr RasterFormatPutTile(RasterFormatState *state, const PixelTile &tile, const TileArea &area)
{
    return Dispatch(state, [&](auto &s) {
        int64_t length = 0;
        if (OSErr err = GetFileLength(s.refNum, &length)) return err;
        // The file changed size since it was opened, so the write is refused before any byte
        // moves.
        if (length != state->length) return kFileLengthChanged;
        return Put(s, tile, area);
    });
}

bool RasterFormatTIFFStorage(const RasterFormatState &state, TIFFStorage *storage)
{
    // Also false for a closed state.
    if (state.tag != kTagTIFF || !state.priv) return false;
    const auto &t = *static_cast<const TIFFFileState *>(state.priv);
    *storage = TIFFStorage{t.compression, t.planarConfiguration, t.predictor, t.fillOrder, t.tiled};
    return true;
}

OSErr RasterFormatClose(RasterFormatState *state)
{
    if (!state || !state->priv) return noErr;
    OSErr err = Dispatch(state, [](auto &s) {
        Close(s);
        // The object was made with new in OpenAs, so deleting it here pairs with that.
        delete &s;
        return noErr;
    });
    // Both pointers are cleared, so a second call returns at the first test and the state holds no
    // pointer into freed memory.
    state->priv = nullptr;
    state->colorTable = nullptr;
    return err;
}

}  // namespace regionedit
