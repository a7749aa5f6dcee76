/*
 * Loads and saves documents on disk. Loading reads the pixels through the JPEG reader when the
 * file starts with a JPEG marker, and through the general image reader otherwise; it then lays the
 * settings from an AppleDouble companion file's resource fork over them. Saving chooses a writer
 * from the file name, writes a temporary file beside the target and renames it into place. Only
 * the PAM form also gets a companion, holding an info record, an optional palette, transparent
 * index, channel names and revert record, and the document's own resources. The companion's
 * settings are applied to a copy that takes the pixels by move, so a refused companion leaves the
 * caller's document as it was.
 */
#include "harness/DocumentFile.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "harness/EpsWrite.h"
#include "harness/ImageIO.h"
#include "harness/JpegDocument.h"
#include "harness/TiffFiles.h"
#include "protocol/Endian.h"
#include "ridedu/resources/AppleDouble.h"
#include "ridedu/resources/ResourceFork.h"

namespace fs = std::filesystem;
namespace ad = ridedu::appledouble;
namespace rsrc = ridedu::rsrc;

namespace lghost {

namespace {

// The host's own resources in a document's companion file.
constexpr uint32_t kInfoType = FourCC("phDI");      // DocumentInfoRecord
constexpr uint32_t kPaletteType = FourCC("phPL");   // 768 bytes: reds, greens, blues
constexpr uint32_t kNamesType = FourCC("phCN");     // channel names, string-list layout
constexpr uint32_t kRevertType = FourCC("phRV");    // revert information: module, file, block
constexpr uint32_t kTransparentType = FourCC("phTI");  // 2 bytes: the transparent index, big-endian
constexpr uint32_t kDocumentType = FourCC("PAM ");
constexpr uint32_t kDocumentCreator = FourCC("pHst");

// Fixed big-endian layout copied byte for byte with memcpy in both directions. The static_assert
// holds the field sizes (2+2+4+4+2+1+1+4+4+6+6+2) at 38 with no padding.
struct DocumentInfoRecord {
    be_int16 version;
    be_int16 mode;
    be_int32 width;
    be_int32 height;
    be_int16 planeCount;
    uint8_t hasTransparency;
    uint8_t hasLayerMask;
    be_int32 horizontalRes;
    be_int32 verticalRes;
    be_uint16 foreground[3];
    be_uint16 background[3];
    be_int16 paletteSize;
};
static_assert(sizeof(DocumentInfoRecord) == 38);

std::vector<uint8_t> InfoBytes(const Document &doc)
{
    DocumentInfoRecord r{};
    // The reader never looks at the version.
    r.version = int16_t(1);
    r.mode = doc.mode;
    r.width = doc.width;
    r.height = doc.height;
    // Narrowed to 16 bits. On reading it must equal the plane count of the pixels the reader
    // produced.
    r.planeCount = int16_t(doc.planes.size());
    r.hasTransparency = doc.hasTransparency;
    r.hasLayerMask = doc.hasLayerMask;
    r.horizontalRes = doc.horizontalRes;
    r.verticalRes = doc.verticalRes;
    const RGBColor *cs[2] = {&doc.foreground, &doc.background};
    be_uint16 *out[2] = {r.foreground, r.background};
    for (int k = 0; k < 2; ++k) {
        out[k][0] = cs[k]->red;
        out[k][1] = cs[k]->green;
        out[k][2] = cs[k]->blue;
    }
    r.paletteSize = int16_t(doc.paletteSize);
    std::vector<uint8_t> bytes(sizeof r);
    std::memcpy(bytes.data(), &r, sizeof r);
    return bytes;
}

std::vector<uint8_t> NamesBytes(const Document &doc)
{
    // Layout: a 16-bit big-endian count, then each name as a length byte followed by its bytes.
    // Names longer than 255 bytes are cut. For example, "Red" and "Alpha" give 00 02 03 R e d 05 A
    // l p h a.
    std::vector<uint8_t> b;
    size_t n = doc.channelNames.size();
    b.push_back(uint8_t(n >> 8));
    b.push_back(uint8_t(n));
    for (const auto &name : doc.channelNames) {
        size_t len = std::min<size_t>(name.size(), 255);
        b.push_back(uint8_t(len));
        b.insert(b.end(), name.begin(), name.begin() + long(len));
    }
    return b;
}

bool ParseNames(const std::vector<uint8_t> &b, std::vector<std::string> &names)
{
    // Names is cleared before parsing, so on failure it may hold only the names read so far. Bytes
    // after the last name are ignored.
    if (b.size() < 2) return false;
    size_t n = size_t(b[0]) << 8 | b[1], at = 2;
    names.clear();
    for (size_t i = 0; i < n; ++i) {
        // The first test keeps b[at] inside the buffer; the second keeps the name's bytes inside
        // it.
        if (at >= b.size() || at + 1 + b[at] > b.size()) return false;
        names.emplace_back(reinterpret_cast<const char *>(&b[at + 1]), b[at]);
        at += 1 + size_t(b[at]);
    }
    return true;
}

// Revert record: the module name and the file as length-prefixed strings
// (16-bit lengths, big-endian), then the module's block.
std::vector<uint8_t> RevertBytes(const RevertRecord &r)
{
    std::vector<uint8_t> b;
    for (const std::string *s : {&r.module, &r.file}) {
        // A string over 65535 bytes is cut so its length fits the 16-bit prefix.
        size_t n = std::min<size_t>(s->size(), 0xFFFF);
        b.push_back(uint8_t(n >> 8));
        b.push_back(uint8_t(n));
        b.insert(b.end(), s->begin(), s->begin() + long(n));
    }
    b.insert(b.end(), r.data.begin(), r.data.end());
    return b;
}

bool ParseRevert(const std::vector<uint8_t> &b, RevertRecord &r)
{
    // The module block is whatever follows the second string and may be empty. A record without a
    // module name counts as damaged.
    size_t at = 0;
    for (std::string *s : {&r.module, &r.file}) {
        // At never passes b.size(), so the subtraction cannot wrap.
        if (b.size() - at < 2) return false;
        size_t n = size_t(b[at]) << 8 | b[at + 1];
        at += 2;
        if (b.size() - at < n) return false;
        s->assign(reinterpret_cast<const char *>(b.data() + at), n);
        at += n;
    }
    r.data.assign(b.begin() + long(at), b.end());
    return !r.module.empty();
}

rsrc::Resource Make(uint32_t type, int16_t id, std::vector<uint8_t> data)
{
    rsrc::Resource r;
    r.type = type;
    r.id = id;
    r.data = std::move(data);
    return r;
}

ad::AppleDoubleFile Companion(const Document &doc)
{
    rsrc::ResourceFile fork;
    // The info record is always written, with id 0. The other host resources are added only when
    // they hold something.
    fork.resources.push_back(Make(kInfoType, 0, InfoBytes(doc)));
    // The palette and transparent index are written only for indexed documents. The reader accepts
    // a palette whatever the mode.
    if (doc.mode == kModeIndexedColor) {
        std::vector<uint8_t> pal;
        pal.insert(pal.end(), doc.red.begin(), doc.red.end());
        pal.insert(pal.end(), doc.green.begin(), doc.green.end());
        pal.insert(pal.end(), doc.blue.begin(), doc.blue.end());
        fork.resources.push_back(Make(kPaletteType, 0, std::move(pal)));
        // Written as a zero high byte and the index's low byte. The reader refuses a nonzero high
        // byte, so only indices 0 to 255 come back.
        if (doc.transparentIndex >= 0)
            fork.resources.push_back(Make(kTransparentType, 0, {0, uint8_t(doc.transparentIndex)}));
    }
    if (!doc.channelNames.empty()) fork.resources.push_back(Make(kNamesType, 0, NamesBytes(doc)));
    if (!doc.revert.empty()) fork.resources.push_back(Make(kRevertType, 0, RevertBytes(doc.revert)));
    // Document resources keep their order through their ids.
    for (const auto &[type, entries] : doc.resources)
        for (size_t i = 0; i < entries.size(); ++i) fork.resources.push_back(Make(type, int16_t(1000 + i), entries[i]));
    // The Finder type and creator mark the companion as belonging to a plughost document.
    ad::AppleDoubleFile file;
    ad::FinderInfo info;
    info.type = kDocumentType;
    info.creator = kDocumentCreator;
    file.finderInfo = info;
    file.resourceFork = rsrc::SerializeResourceFork(fork);
    return file;
}

// Moves the pixels (planes, packed samples, selection) from one document
// to another, leaving the first without any.
void MovePixels(Document &from, Document &to)
{
    to.planes = std::move(from.planes);
    // Clearing after the move makes the source definitely empty rather than in an unspecified
    // moved-from state.
    from.planes.clear();
    to.packed = std::move(from.packed);
    to.selection = std::move(from.selection);
    from.selection.clear();
}

// The companion's settings over `d`, which holds the pixels; false with
// `error` set when it is damaged or does not fit them.
bool ApplyCompanionResources(const std::string &path, const rsrc::ResourceFile &fork, Document &d, std::string &error)
{
    // The companion's resource list replaces whatever the reader left.
    d.resources.clear();
    for (const auto &r : fork.resources) {
        if (r.type == kInfoType) {
            // A shorter record is refused. A longer one is accepted, and its extra bytes are
            // ignored.
            if (r.data.size() < sizeof(DocumentInfoRecord)) {
                error = "the document information beside '" + path + "' is cut short";
                return false;
            }
            DocumentInfoRecord info;
            std::memcpy(&info, r.data.data(), sizeof info);
            // The companion must describe these exact pixels: same width, height and plane count.
            if (info.width != d.width || info.height != d.height || info.planeCount != int16_t(d.planes.size())) {
                error = "the companion of '" + path + "' describes another image (" + std::to_string(info.width) +
                        " x " + std::to_string(info.height) + ", " + std::to_string(info.planeCount) + " planes)";
                return false;
            }
            // Packed samples stay packed only as the grey or RGB picture
            // the reader made; another mode or a layer takes planes.
            if (info.mode != d.mode || info.hasTransparency || info.hasLayerMask) d.unpack();
            d.mode = info.mode;
            d.hasTransparency = info.hasTransparency != 0;
            d.hasLayerMask = info.hasLayerMask != 0;
            d.horizontalRes = info.horizontalRes;
            d.verticalRes = info.verticalRes;
            d.foreground = RGBColor{info.foreground[0], info.foreground[1], info.foreground[2]};
            d.background = RGBColor{info.background[0], info.background[1], info.background[2]};
            // For example, a stored 300 becomes 256 and a stored -1 becomes 0.
            d.paletteSize = std::clamp<int>(info.paletteSize, 0, 256);
        } else if (r.type == kPaletteType) {
            // Exactly 256 reds, then 256 greens, then 256 blues.
            if (r.data.size() != 768) {
                error = "the palette beside '" + path + "' is not 768 bytes";
                return false;
            }
            std::memcpy(d.red.data(), r.data.data(), 256);
            std::memcpy(d.green.data(), r.data.data() + 256, 256);
            std::memcpy(d.blue.data(), r.data.data() + 512, 256);
        } else if (r.type == kNamesType) {
            if (!ParseNames(r.data, d.channelNames)) {
                error = "the channel names beside '" + path + "' are damaged";
                return false;
            }
        } else if (r.type == kTransparentType) {
            if (r.data.size() != 2 || r.data[0] != 0) {
                error = "the transparent index beside '" + path + "' is damaged";
                return false;
            }
            d.transparentIndex = r.data[1];
        } else if (r.type == kRevertType) {
            if (!ParseRevert(r.data, d.revert)) {
                error = "the revert information beside '" + path + "' is damaged";
                return false;
            }
        } else {
            d.resources[r.type].push_back(r.data);  // ids in ascending order keep the entries' order
        }
    }
    // Names that do not match the plane count are dropped silently rather than refusing the file.
    if (!d.channelNames.empty() && d.channelNames.size() != d.planes.size()) d.channelNames.clear();
    // The final document is checked as a whole after every resource has been applied.
    if (std::string why2 = d.validate(); !why2.empty()) {
        error = "the companion of '" + path + "' does not fit the image: " + why2;
        return false;
    }
    return true;
}

bool ApplyCompanion(const std::string &path, Document &doc, std::string &error)
{
    ad::AppleDoubleFile file;
    std::string why;
    ad::CompanionStatus st = ad::ReadCompanion(path, file, &why);
    // A missing companion, or one without a resource fork, leaves the document as read and counts
    // as success.
    if (st == ad::CompanionStatus::missing) return true;
    if (st != ad::CompanionStatus::ok) {
        error = "the companion file of '" + path + "' is damaged: " + why;
        return false;
    }
    if (!file.resourceFork) return true;
    rsrc::ResourceFile fork;
    if (rsrc::ParseResourceFork(file.resourceFork->data(), file.resourceFork->size(), fork, &why) !=
        rsrc::ParseStatus::ok) {
        error = "the resources in the companion of '" + path + "' are damaged: " + why;
        return false;
    }
    // The settings go to a copy of everything but the pixels, which move
    // over (and back, when the companion is refused): nothing is copied.
    Document pixels;
    // After this doc holds no pixels, so the copy on the next line copies only settings and
    // resources.
    MovePixels(doc, pixels);
    Document d = doc;
    MovePixels(pixels, d);
    if (!ApplyCompanionResources(path, fork, d, error)) {
        // On refusal the pixels go back to the caller's document, whose settings were never
        // touched.
        MovePixels(d, doc);
        return false;
    }
    doc = std::move(d);
    return true;
}

} // namespace

namespace {

// True when the file begins with a JPEG start-of-image marker.
bool FileLooksLikeJpeg(const std::string &path)
{
    // At most three bytes are read. An unopenable file yields false, so ReadImage gets to report
    // the error.
    uint8_t head[3] = {};
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    size_t n = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    return LooksLikeJpeg(head, n);
}

} // namespace

bool LoadDocument(const std::string &path, Document &doc, std::string &error, bool keepPacked)
{
    // Work happens on a local document, and the caller's doc is replaced only after both reading
    // and the companion succeed.
    Document d;
    // JPEG files go through the jpeg codec library, whatever their name.
    const bool jpeg = FileLooksLikeJpeg(path);
    if (jpeg ? !ReadJpegFile(path, d, error) : !ReadImage(path, d, error, keepPacked)) return false;
    if (!ApplyCompanion(path, d, error)) return false;
    doc = std::move(d);
    return true;
}

bool SaveDocument(const Document &doc, const std::string &path, std::string &error)
{
    // The TIFF compression takes the header's default of 5.
    return SaveDocument(doc, path, error, kDefaultJpegQuality);
}

bool SaveDocument(const Document &doc, const std::string &path, std::string &error, int jpegQuality, int tiffCompression)
{
    // FromName means the name matched no writer of WriteImage. JPEG, EPS and TIFF names are then
    // tested one by one.
    ImageFormat format = FormatFromName(path);
    const bool jpeg = format == ImageFormat::FromName && IsJpegName(path);
    const bool eps = format == ImageFormat::FromName && IsEpsName(path);
    const bool tiff = format == ImageFormat::FromName && IsTiffName(path);
    if (format == ImageFormat::FromName && !jpeg && !eps && !tiff) {
        error = "cannot tell the format of '" + path +
                "' from its name (use .png, .pbm, .pgm, .ppm, .pnm, .pam, .jpg, .jpeg, .eps, .tif or .tiff)";
        return false;
    }
    fs::path target(path);
    // For example, saving dir/a.pam from process 4321 first writes dir/.plughost-4321-a.pam in the
    // same directory.
    fs::path tmp = target.parent_path() / (".plughost-" + std::to_string(getpid()) + "-" + target.filename().string());
    std::error_code ec;
    // Removal errors land in ec and are ignored; a temporary companion may not even exist.
    auto cleanup = [&] {
        fs::remove(tmp, ec);
        fs::remove(ad::CompanionPath(tmp.string()), ec);
    };
    Document scratch;  // JPEG and EPS are made from planes
    const bool written = jpeg  ? WriteJpegFile(Unpacked(doc, scratch), tmp.string(), jpegQuality, error)
                         : eps ? WriteEpsFile(Unpacked(doc, scratch), tmp.string(), jpegQuality, error,
                                              target.filename().string())
                         : tiff ? WriteTiffFile(doc, tmp.string(), tiffCompression, error)
                               : WriteImage(doc, tmp.string(), error, format);
    if (!written) {
        // Speak of the file the user named, not of the temporary one.
        for (size_t at; (at = error.find(tmp.string())) != std::string::npos;) error.replace(at, tmp.string().size(), path);
        cleanup();
        return false;
    }
    // The lossless form carries the document's resources, palette, layer
    // and channel names in its companion; other formats leave none behind.
    const bool withCompanion = format == ImageFormat::Pam;
    std::string why;
    if (withCompanion && !ad::WriteCompanion(tmp.string(), Companion(doc), &why)) {
        error = "cannot write the companion of '" + path + "': " + why;
        cleanup();
        return false;
    }
    // The image is renamed before its companion. If the companion rename fails, the new image is
    // already in place when false is returned.
    fs::rename(tmp, target, ec);
    if (ec) {
        error = "cannot write '" + path + "': " + ec.message();
        cleanup();
        return false;
    }
    if (withCompanion) {
        fs::rename(ad::CompanionPath(tmp.string()), ad::CompanionPath(path), ec);
        if (ec) {
            error = "cannot write the companion of '" + path + "': " + ec.message();
            return false;
        }
    } else {
        // A save in another format removes any older companion beside the target, because
        // LoadDocument would otherwise apply it to the new pixels.
        fs::remove(ad::CompanionPath(path), ec);
    }
    return true;
}

bool SaveDocumentCompanion(const Document &doc, const std::string &path, std::string &error)
{
    // Only the format is checked; the PAM file itself need not exist yet.
    if (FormatFromName(path) != ImageFormat::Pam) {
        error = "'" + path + "' is not a .pam file, which alone keeps the document's resources";
        return false;
    }
    // WriteCompanion goes through a temporary file and a rename.
    std::string why;
    if (!ad::WriteCompanion(path, Companion(doc), &why)) {
        error = "cannot write the companion of '" + path + "': " + why;
        return false;
    }
    return true;
}

}  // namespace lghost
