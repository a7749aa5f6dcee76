// Writing documents in the host's native layout: the '8BLG' document (raw
// or PackBits) and the '8BIM' map with its resource.
#include "harness/NativeDocument.h"

#include <cstdio>
#include <filesystem>
#include <vector>

#include "PackBits.h"
#include "ridedu/resources/AppleDouble.h"
#include "ridedu/resources/ResourceFork.h"

namespace lghost {

namespace {

// The largest width and height a native document may have; both sides are checked against it
// before anything is written.
constexpr int32_t kMaxSide = 30000;
constexpr uint32_t k8BLG = FourCC("8BLG");
constexpr uint32_t k8BIM = FourCC("8BIM");
// The id of the '8BIM' resource that holds a map's header.
constexpr int16_t kMapResource = 1000;

// Appends the low 16 bits big-endian and drops the rest: Put16(out, 0x1234) appends 0x12 then
// 0x34.
void Put16(std::vector<uint8_t> &out, uint32_t v)
{
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}
// Appends 32 bits big-endian as two Put16 halves, high half first: 768 becomes 00 00 03 00.
void Put32(std::vector<uint8_t> &out, uint32_t v)
{
    Put16(out, v >> 16);
    Put16(out, v);
}

// The planes' bytes, and the mode they are written in.
int16_t WrittenMode(const Document &doc) { return doc.mode == kModeBitmap ? int16_t(kModeGrayScale) : doc.mode; }

// The header is 26 bytes: signature 4, version 2, reserved 6, channels 2, rows 4, columns 4, depth
// 2, mode 2. Then come the colour-mode, resources and layers sections, each led by its 32-bit
// length, and then the compression word.
std::vector<uint8_t> DocumentBytes(const Document &doc, bool packbits)
{
    const size_t channels = doc.planes.size(), rows = size_t(doc.height), columns = size_t(doc.width);
    // The signature as the first bytes of a fresh vector (GCC 12 warns
    // wrongly about inserting a list into an empty one).
    std::vector<uint8_t> out{'8', 'B', 'L', 'G'};
    Put16(out, 1);
    out.insert(out.end(), 6, 0);
    Put16(out, uint32_t(channels));
    Put32(out, uint32_t(rows));
    Put32(out, uint32_t(columns));
    Put16(out, 8);
    Put16(out, uint32_t(WrittenMode(doc)));
    // An indexed document's colour-mode section is led by the length 768, then the red, green and
    // blue tables in that order; every other mode writes a zero length.
    if (doc.mode == kModeIndexedColor) {
        Put32(out, 768);
        out.insert(out.end(), doc.red.begin(), doc.red.end());
        out.insert(out.end(), doc.green.begin(), doc.green.end());
        out.insert(out.end(), doc.blue.begin(), doc.blue.end());
    } else {
        Put32(out, 0);
    }
    Put32(out, 0);  // resources
    Put32(out, 0);  // layers and masks
    Put16(out, packbits ? 1 : 0);
    // Raw: each plane is appended whole, so the channels follow one another and each channel's
    // rows stay in order.
    if (!packbits) {
        out.reserve(out.size() + channels * rows * columns);
        for (const Plane &p : doc.planes) out.insert(out.end(), p.begin(), p.end());
        return out;
    }
    // The rows first, then their counts in front of them.
    std::vector<uint8_t> rowsBytes;
    // A row's byte count is known only once the row is encoded, yet the counts come first in the
    // file. So every row is encoded into rowsBytes first, its count kept channel by channel, row
    // by row. Three channels of 100 rows give 300 counts, 600 bytes ahead of the rows.
    std::vector<uint16_t> counts;
    counts.reserve(channels * rows);
    for (const Plane &p : doc.planes)
        for (size_t y = 0; y < rows; ++y)
            counts.push_back(uint16_t(packbits::EncodeRow(p.data() + y * columns, columns, rowsBytes)));
    for (uint16_t c : counts) Put16(out, c);
    out.insert(out.end(), rowsBytes.begin(), rowsBytes.end());
    return out;
}

// Writes to path plus ".tmp-native" and then renames that file over path. When any step fails, the
// temporary file is removed and a file already at path is left as it was.
bool WriteFileAtomically(const std::string &path, const std::vector<uint8_t> &bytes, std::string &error)
{
    const std::string temp = path + ".tmp-native";
    std::FILE *f = std::fopen(temp.c_str(), "wb");
    if (!f) {
        error = "cannot write '" + temp + "'";
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose is checked as well as fwrite, because buffered bytes may fail only when they are
    // flushed at close.
    if (std::fclose(f) != 0 || !written) {
        std::remove(temp.c_str());
        error = "cannot write '" + path + "'";
        return false;
    }
    std::error_code ec;
    std::filesystem::rename(temp, path, ec);
    if (ec) {
        std::remove(temp.c_str());
        error = "cannot write '" + path + "': " + ec.message();
        return false;
    }
    return true;
}

}  // namespace

bool WriteNativeDocument(const Document &packedOrNot, const std::string &path, const NativeWriteOptions &options,
                         std::string &error)
{
    // Declared before doc, which may refer to it, so that it outlives every use of doc.
    Document scratch;
    const Document &doc = Unpacked(packedOrNot, scratch);
    if (doc.width < 1 || doc.height < 1 || doc.planes.empty()) {
        error = "the image is empty";
        return false;
    }
    if (doc.width > kMaxSide || doc.height > kMaxSide) {
        error = "a native document holds at most 30000 rows and columns, not " + std::to_string(doc.width) + " x " +
                std::to_string(doc.height);
        return false;
    }
    // The channel count is written as a 16-bit field; this keeps it within a signed 16-bit value.
    if (doc.planes.size() > 32767) {
        error = "too many channels";
        return false;
    }
    namespace ad = ridedu::appledouble;
    // The companion is made afresh: a former file's resources do not
    // describe this one.
    ad::AppleDoubleFile companion;
    companion.finderInfo = ad::FinderInfo{};
    companion.finderInfo->creator = k8BIM;
    // The data fork is written before the companion, so the companion is written only when the
    // data fork was.
    if (!options.map) {
        companion.finderInfo->type = k8BLG;
        if (!WriteFileAtomically(path, DocumentBytes(doc, options.packbits), error)) return false;
        return ad::WriteCompanion(path, companion, &error);
    }
    // A map's data fork is only the planes, raw, back to back. The header resource holds five
    // 16-bit values; an RGB image 640 wide and 480 high gives 00 03, 01 E0, 02 80, 00 08, then the
    // mode.
    std::vector<uint8_t> planes;
    planes.reserve(doc.planes.size() * doc.planeBytes());
    for (const Plane &p : doc.planes) planes.insert(planes.end(), p.begin(), p.end());
    ridedu::rsrc::Resource header;
    header.type = k8BIM;
    header.id = kMapResource;
    Put16(header.data, uint32_t(doc.planes.size()));
    Put16(header.data, uint32_t(doc.height));
    Put16(header.data, uint32_t(doc.width));
    Put16(header.data, 8);
    Put16(header.data, uint32_t(WrittenMode(doc)));
    ridedu::rsrc::ResourceFile fork;
    fork.resources.push_back(header);
    companion.finderInfo->type = k8BIM;
    companion.resourceFork = ridedu::rsrc::SerializeResourceFork(fork, &error);
    // An empty serialized fork is taken as failure, and error is left as SerializeResourceFork set
    // it.
    if (companion.resourceFork->empty()) return false;
    if (!WriteFileAtomically(path, planes, error)) return false;
    return ad::WriteCompanion(path, companion, &error);
}

}  // namespace lghost
