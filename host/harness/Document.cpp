#include "harness/Document.h"

#include <iterator>
#include <sys/mman.h>
#include <unistd.h>

#include "harness/PlaneShuffle.h"
#include "ridedu/memory/HugePages.h"
#include "utils/Parallel.h"

namespace lghost {

namespace {

// Large planes are mapped, not taken from the heap: the mapping is zero
// and lazily committed in every build, and a sanitized build does not
// write shadow memory for the whole plane when it is freed.
constexpr size_t kMappedPlaneBytes = size_t(16) << 20;

size_t MappedLength(size_t n)
{
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    return (n + page - 1) / page * page + page;  // and one guard page
}

// The mapping of the large plane released last, kept (with its pages) for
// the next Scratch buffer of about its size: one at most, and given back to
// the system as soon as a fresh plane is mapped, so it never adds to the
// process's peak memory.
struct KeptMapping {
    void *base = nullptr;
    size_t length = 0;
    void drop() noexcept
    {
        if (base) munmap(base, length);
        base = nullptr;
        length = 0;
    }
};
KeptMapping &Kept()
{
    static KeptMapping kept;
    return kept;
}

}  // namespace

uint8_t *Plane::Unset(size_t n)
{
    if (n >= kMappedPlaneBytes) {
        KeptMapping &kept = Kept();
        const size_t length = MappedLength(n);
        // A little larger will do (a file's copy is its raster and a
        // header): the rest is given back and the guard page moves up.
        if (kept.base && kept.length >= length && kept.length - length <= length / 8) {
            uint8_t *p = static_cast<uint8_t *>(kept.base);
            const size_t page = size_t(sysconf(_SC_PAGESIZE)), rest = kept.length - length;
            kept.base = nullptr;
            kept.length = 0;
            if (rest) {
                munmap(p + length, rest);
                mprotect(p + length - page, page, PROT_NONE);
            }
            return p;
        }
    }
    return Zeroed(n);
}

uint8_t *Plane::Zeroed(size_t n)
{
    if (n == 0) return nullptr;
    if (n >= kMappedPlaneBytes) {
        Kept().drop();
        const size_t length = MappedLength(n);
        void *p = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
        const size_t page = size_t(sysconf(_SC_PAGESIZE));
        mprotect(static_cast<uint8_t *>(p) + length - page, page, PROT_NONE);
        // Huge pages where the system offers them: a plane written from end
        // to end then costs a fault per 2 MB instead of one per page.
        madvise(p, length - page, MADV_HUGEPAGE);
        return static_cast<uint8_t *>(p);
    }
    if (void *p = std::calloc(n, 1)) {
        ridedu::memory::AdviseHugePages(p, n);
        return static_cast<uint8_t *>(p);
    }
    throw std::bad_alloc();
}

void Plane::Release(uint8_t *p, size_t n) noexcept
{
    if (!p) return;
    if (n >= kMappedPlaneBytes) {
        KeptMapping &kept = Kept();
        kept.drop();
        kept.base = p;
        kept.length = MappedLength(n);
        return;
    }
    std::free(p);
}

int ColorPlanesForMode(int mode)
{
    switch (mode) {
    case kModeRGBColor:
    case kModeHSLColor:
    case kModeHSBColor:
    case kModeLabColor:
        return 3;
    case kModeCMYKColor:
        return 4;
    default:
        return 1;
    }
}

const char *ModeName(int mode)
{
    switch (mode) {
    case kModeBitmap: return "bitmap";
    case kModeGrayScale: return "greyscale";
    case kModeIndexedColor: return "indexed";
    case kModeRGBColor: return "RGB";
    case kModeCMYKColor: return "CMYK";
    case kModeHSLColor: return "HSL";
    case kModeHSBColor: return "HSB";
    case kModeMultichannel: return "multichannel";
    case kModeDuotone: return "duotone";
    case kModeLabColor: return "Lab";
    }
    return "unknown";
}

namespace {
constexpr const char *kModeWords[] = {"bitmap", "grey", "indexed", "rgb",     "cmyk",
                                      "hsl",    "hsb",  "multichannel", "duotone", "lab"};
}  // namespace

const char *ModeWord(int mode)
{
    return mode >= 0 && mode < int(std::size(kModeWords)) ? kModeWords[mode] : "unknown";
}

bool ParseModeWord(const std::string &word, int16_t &mode)
{
    for (size_t m = 0; m < std::size(kModeWords); ++m)
        if (word == kModeWords[m]) {
            mode = int16_t(m);
            return true;
        }
    return false;
}

void Document::setPlanes(size_t count, uint8_t fill)
{
    planes.clear();
    planes.resize(count);
    for (auto &plane : planes) {
        if (fill == 0) plane = Plane(planeBytes());
        else plane.assign(planeBytes(), fill);
    }
}

Document Document::Make(int16_t mode, int32_t width, int32_t height, int extra, uint8_t fill)
{
    Document d;
    d.mode = mode;
    d.width = width;
    d.height = height;
    int n = ColorPlanesForMode(mode) + extra;
    d.setPlanes(size_t(n), fill);
    if (mode == kModeIndexedColor) {
        d.paletteSize = 256;
        for (int i = 0; i < 256; ++i) d.red[i] = d.green[i] = d.blue[i] = uint8_t(i);
    }
    return d;
}

std::string Document::channelName(int plane) const
{
    if (plane >= 0 && size_t(plane) < channelNames.size() && !channelNames[size_t(plane)].empty())
        return channelNames[size_t(plane)];
    int cp = colorPlanes();
    if (plane < cp) {
        static const char *rgb[] = {"Red", "Green", "Blue"};
        static const char *cmyk[] = {"Cyan", "Magenta", "Yellow", "Black"};
        static const char *lab[] = {"Lightness", "a", "b"};
        switch (mode) {
        case kModeRGBColor: return rgb[plane];
        case kModeCMYKColor: return cmyk[plane];
        case kModeLabColor: return lab[plane];
        case kModeIndexedColor: return "Index";
        case kModeBitmap: return "Bitmap";
        default: return cp == 1 ? "Gray" : "Channel " + std::to_string(plane + 1);
        }
    }
    int p = plane - cp;
    if (hasTransparency) {
        if (p == 0) return "Transparency";
        --p;
    }
    if (hasLayerMask) {
        if (p == 0) return "Layer Mask";
        --p;
    }
    return "Alpha " + std::to_string(p + 1);
}

namespace {

// The colour planes of `doc` (already sized) from `packed`, rows spread
// over the host's threads.
void UnpackInto(Document &doc, const Plane &packed)
{
    namespace parallel = ridedu::parallel;
    const size_t n = size_t(doc.colorPlanes()), pixels = doc.planeBytes();
    parallel::ForRanges(pixels, parallel::kPieceBytes / n, [&](size_t begin, size_t end) {
        const uint8_t *in = packed.data() + begin * n;
        if (n == 3) {
            Deinterleave3(in, doc.planes[0].data() + begin, doc.planes[1].data() + begin, doc.planes[2].data() + begin,
                          end - begin);
        } else if (n == 1) {
            std::memcpy(doc.planes[0].data() + begin, in, end - begin);
        } else {
            for (size_t p = 0; p < n; ++p) {
                uint8_t *out = doc.planes[p].data() + begin;
                for (size_t i = 0; i < end - begin; ++i) out[i] = in[i * n + p];
            }
        }
    });
}

}  // namespace

void Document::unpack()
{
    if (!isPacked()) return;
    const Plane samples = std::move(packed);
    unpackFrom(samples);
}

void Document::unpackFrom(const Plane &samples)
{
    packed = Plane();
    for (int p = 0; p < colorPlanes(); ++p) planes[size_t(p)] = Plane::Scratch(planeBytes());
    UnpackInto(*this, samples);
}

// Every member but the samples is copied below, one by one (a plain copy
// would copy the packed samples first): a member added to Document must be
// added there too, which this size check recalls.
static_assert(sizeof(Document) == 1040 + 8, "copy the new member in Unpacked");

const Document &Unpacked(const Document &doc, Document &scratch)
{
    if (!doc.isPacked()) return doc;
    scratch = Document();
    scratch.mode = doc.mode;
    scratch.width = doc.width;
    scratch.height = doc.height;
    scratch.planes.resize(doc.planes.size());
    for (int p = 0; p < doc.colorPlanes(); ++p) scratch.planes[size_t(p)] = Plane::Scratch(doc.planeBytes());
    UnpackInto(scratch, doc.packed);
    scratch.hasTransparency = doc.hasTransparency;
    scratch.hasLayerMask = doc.hasLayerMask;
    scratch.channelNames = doc.channelNames;
    scratch.selection = doc.selection;
    scratch.red = doc.red;
    scratch.green = doc.green;
    scratch.blue = doc.blue;
    scratch.paletteSize = doc.paletteSize;
    scratch.transparentIndex = doc.transparentIndex;
    scratch.horizontalRes = doc.horizontalRes;
    scratch.verticalRes = doc.verticalRes;
    scratch.foreground = doc.foreground;
    scratch.background = doc.background;
    scratch.resources = doc.resources;
    scratch.revert = doc.revert;
    return scratch;
}

std::string Document::validate() const
{
    if (width <= 0 || height <= 0) return "the document has no pixels";
    if (width > 30000 || height > 30000) return "the document is larger than 30000 pixels on a side";
    if (int(planes.size()) < layerPlaneCount()) return "the document has fewer planes than its mode needs";
    if (isPacked()) {
        if (int(planes.size()) != colorPlanes() || packed.size() != planeBytes() * size_t(colorPlanes()))
            return "the packed pixels do not match the document";
        for (const auto &p : planes)
            if (!p.empty()) return "a plane does not match the document size";
    } else {
        for (const auto &p : planes)
            if (p.size() != planeBytes()) return "a plane does not match the document size";
    }
    if (!selection.empty() && selection.size() != planeBytes()) return "the selection does not match the document size";
    if (!channelNames.empty() && channelNames.size() != planes.size()) return "channel names do not match the planes";
    return {};
}

}  // namespace lghost
