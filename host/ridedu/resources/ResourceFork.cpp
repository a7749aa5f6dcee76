/*
 * Reads and writes the classic resource fork layout: a 16-byte header giving the data area's and
 * map's offsets and lengths, a data area of length-prefixed blocks, and a map holding a type list,
 * per-type reference lists and a name list. ParseResourceFork checks every offset against the fork
 * and the map, copies each resource into a ResourceFile, then rejects reference lists or data
 * blocks that two entries share and any repeated type and id pair. SerializeResourceFork sorts by
 * type then id, computes every offset and limit before allocating, then fills a zeroed buffer. The
 * lookups scan the resources in stored order.
 */
#include "ridedu/resources/ResourceFork.h"

#include <algorithm>
#include <utility>

#include "protocol/Endian.h"
#include "ridedu/memory/HugePages.h"

namespace ridedu::rsrc {

namespace {

using lgbytes::LoadBE;
using lgbytes::StoreBE;

// Fixed parts of the layout.
constexpr size_t kHeaderSize = 16;
// The type list and name list offsets sit in the last four of these bytes (map+24 and map+26), the
// file attributes at map+22.
constexpr size_t kMapHeaderSize = 28;  // header copy, next map, file ref, attributes, two offsets
constexpr size_t kTypeEntrySize = 8;
constexpr size_t kRefEntrySize = 12;
constexpr uint16_t kNoName = 0xFFFF;
// A data block's offset is stored in three bytes of its reference, so only block starts up to this
// value can be addressed.
constexpr uint32_t kMaxDataOffset = 0xFFFFFF;  // three bytes in a reference
constexpr uint32_t kMaxNameOffset = 0x7FFF;    // readers take the field as signed

// Stores the message when a caller asked for one and passes the status through, so each check can
// return in one expression.
ParseStatus Fail(ParseStatus status, std::string *error, std::string message)
{
    if (error) *error = std::move(message);
    return status;
}

// Renders a type code for messages in single quotes, with printable ASCII bytes as they are and
// any other byte as \xHH; for example 0x41424301 becomes 'ABC\x01'.
std::string TypeText(uint32_t type)
{
    std::string s = "'";
    for (int i = 0; i < 4; ++i) {
        uint8_t c = uint8_t(type >> (24 - 8 * i));
        if (c >= 0x20 && c < 0x7F) {
            s += char(c);
        } else {
            static const char digits[] = "0123456789ABCDEF";
            s += "\\x";
            s += digits[c >> 4];
            s += digits[c & 15];
        }
    }
    return s + "'";
}

// Half-open byte range inside one area, used to find blocks two entries share.
struct Span {
    uint64_t begin, end;
    bool operator<(const Span &o) const { return begin < o.begin; }
};

// Sorts by begin and compares each span only with its predecessor: while no overlap has been found
// the earlier spans are disjoint and sorted, so the predecessor is the only one that can reach
// past the next begin. Spans that merely touch (end equal to begin) do not count.
bool AnyOverlap(std::vector<Span> spans)
{
    std::sort(spans.begin(), spans.end());
    for (size_t i = 1; i < spans.size(); ++i)
        if (spans[i].begin < spans[i - 1].end) return true;
    return false;
}

// Folds only the ASCII letters a to z to upper case; every other byte, including non-ASCII ones,
// must match exactly.
bool AsciiEqualNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = uint8_t(a[i]), y = uint8_t(b[i]);
        if (x >= 'a' && x <= 'z') x = uint8_t(x - 32);
        if (y >= 'a' && y <= 'z') y = uint8_t(y - 32);
        if (x != y) return false;
    }
    return true;
}

}  // namespace

const char *ParseStatusName(ParseStatus status)
{
    switch (status) {
    case ParseStatus::ok: return "ok";
    case ParseStatus::empty: return "empty";
    case ParseStatus::truncated: return "truncated";
    case ParseStatus::corrupt: return "corrupt";
    }
    // Reached only for a value outside the four enumerators.
    return "unknown";
}

ParseStatus ParseResourceFork(const uint8_t *bytes, size_t size, ResourceFile &out, std::string *error)
{
    // Resetting first means `out` holds an empty file after any failure; the parsed file is moved
    // in only at the end.
    out = ResourceFile{};
    if (size == 0 || bytes == nullptr) return Fail(ParseStatus::empty, error, "the resource fork is empty");
    if (size < kHeaderSize)
        return Fail(ParseStatus::truncated, error,
                    "the resource fork is " + std::to_string(size) + " bytes, shorter than its header");

    // The four 32-bit fields are widened to 64 bits so sums such as offset plus length cannot wrap
    // before being compared with the size.
    const uint64_t dataOffset = LoadBE<uint32_t>(bytes + 0);
    const uint64_t mapOffset = LoadBE<uint32_t>(bytes + 4);
    const uint64_t dataLength = LoadBE<uint32_t>(bytes + 8);
    const uint64_t mapLength = LoadBE<uint32_t>(bytes + 12);

    // An empty data area may have any offset, since no resource can point into it; the checks
    // below also skip it.
    if (mapOffset < kHeaderSize || (dataLength > 0 && dataOffset < kHeaderSize))
        return Fail(ParseStatus::corrupt, error, "the data area or the map overlaps the fork header");
    if (dataOffset + dataLength > size || mapOffset + mapLength > size)
        return Fail(ParseStatus::truncated, error,
                    "the fork header describes " + std::to_string(std::max(dataOffset + dataLength, mapOffset + mapLength)) +
                        " bytes but the fork has " + std::to_string(size));
    // The two areas overlap when each starts before the other ends.
    if (dataLength > 0 && dataOffset < mapOffset + mapLength && mapOffset < dataOffset + dataLength)
        return Fail(ParseStatus::corrupt, error, "the data area and the map overlap");
    // The map needs its 28-byte header plus at least the 2-byte type count.
    if (mapLength < kMapHeaderSize + 2)
        return Fail(ParseStatus::corrupt, error, "the resource map is too short (" + std::to_string(mapLength) + " bytes)");

    const uint8_t *map = bytes + mapOffset;
    const uint8_t *data = bytes + dataOffset;
    const uint64_t typeListOffset = LoadBE<uint16_t>(map + 24);
    const uint64_t nameListOffset = LoadBE<uint16_t>(map + 26);
    if (typeListOffset + 2 > mapLength)
        return Fail(ParseStatus::corrupt, error, "the type list offset points past the map");
    if (nameListOffset > mapLength)
        return Fail(ParseStatus::corrupt, error, "the name list offset points past the map");

    const uint8_t *typeList = map + typeListOffset;
    const uint16_t typeCountWord = LoadBE<uint16_t>(typeList);
    // The count word holds the number of types minus one, with 0xFFFF meaning none: 0 gives one
    // type, 0xFFFF gives zero.
    const uint64_t typeCount = typeCountWord == 0xFFFF ? 0 : uint64_t(typeCountWord) + 1;
    if (typeListOffset + 2 + typeCount * kTypeEntrySize > mapLength)
        return Fail(ParseStatus::corrupt, error,
                    "the type list of " + std::to_string(typeCount) + " types runs past the map");

    ResourceFile file;
    file.fileAttributes = LoadBE<uint16_t>(map + 22);
    std::vector<Span> refLists, dataBlocks;
    refLists.reserve(typeCount);

    for (uint64_t t = 0; t < typeCount; ++t) {
        const uint8_t *entry = typeList + 2 + t * kTypeEntrySize;
        const uint32_t type = LoadBE<uint32_t>(entry);
        // Also stored minus one, so every type has at least one reference.
        const uint64_t refCount = uint64_t(LoadBE<uint16_t>(entry + 4)) + 1;
        // The stored offset is relative to the type list; adding the type list offset makes it
        // relative to the map like the other map offsets.
        const uint64_t refListOffset = typeListOffset + LoadBE<uint16_t>(entry + 6);
        const uint64_t refListEnd = refListOffset + refCount * kRefEntrySize;
        if (refListEnd > mapLength)
            return Fail(ParseStatus::corrupt, error,
                        "the reference list of type " + TypeText(type) + " runs past the map");
        refLists.push_back(Span{refListOffset, refListEnd});

        for (uint64_t r = 0; r < refCount; ++r) {
            const uint8_t *ref = map + refListOffset + r * kRefEntrySize;
            Resource res;
            res.type = type;
            res.id = LoadBE<int16_t>(ref);
            const uint16_t nameOffset = LoadBE<uint16_t>(ref + 2);
            res.attributes = ref[4];
            // Three big-endian bytes, relative to the start of the data area; the top byte of the
            // 32-bit field is the attributes read above.
            const uint64_t blockOffset = (uint64_t(ref[5]) << 16) | (uint64_t(ref[6]) << 8) | ref[7];
            const std::string where = TypeText(type) + " " + std::to_string(res.id);

            if (nameOffset != kNoName) {
                // The name offset is relative to the name list; a name is a length byte followed
                // by that many bytes.
                const uint64_t namePos = nameListOffset + nameOffset;
                if (namePos >= mapLength)
                    return Fail(ParseStatus::corrupt, error, "the name of " + where + " lies past the map");
                const uint8_t length = map[namePos];
                if (namePos + 1 + length > mapLength)
                    return Fail(ParseStatus::corrupt, error, "the name of " + where + " runs past the map");
                res.name.assign(reinterpret_cast<const char *>(map + namePos + 1), length);
                res.hasName = true;
            }

            // The block must first leave room for its 4-byte length, which is then read and
            // checked against the same bound.
            if (blockOffset + 4 > dataLength)
                return Fail(ParseStatus::corrupt, error, "the data of " + where + " lies past the data area");
            const uint64_t length = LoadBE<uint32_t>(data + blockOffset);
            if (blockOffset + 4 + length > dataLength)
                return Fail(ParseStatus::corrupt, error,
                            "the data of " + where + " (" + std::to_string(length) + " bytes) runs past the data area");
            // Each block's span covers its length word and bytes, so two references to the same
            // block, or to overlapping blocks, are caught after the loop.
            dataBlocks.push_back(Span{blockOffset, blockOffset + 4 + length});
            res.data.reserve(size_t(length));
            ridedu::memory::AdviseHugePages(res.data.data(), size_t(length));
            res.data.assign(data + blockOffset + 4, data + blockOffset + 4 + length);
            file.resources.push_back(std::move(res));
        }
    }

    // Reference lists are checked only after all types are read, as two types could point at the
    // same list or at parts of one.
    if (AnyOverlap(std::move(refLists)))
        return Fail(ParseStatus::corrupt, error, "two types share reference list entries");
    if (AnyOverlap(std::move(dataBlocks)))
        return Fail(ParseStatus::corrupt, error, "two resources share data bytes");

    // Sorting the type and id pairs puts any repeated pair next to its twin, where adjacent_find
    // reports the first one.
    std::vector<std::pair<uint32_t, int16_t>> keys;
    keys.reserve(file.resources.size());
    for (const Resource &r : file.resources) keys.emplace_back(r.type, r.id);
    std::sort(keys.begin(), keys.end());
    auto dup = std::adjacent_find(keys.begin(), keys.end());
    if (dup != keys.end())
        return Fail(ParseStatus::corrupt, error,
                    "resource " + TypeText(dup->first) + " " + std::to_string(dup->second) + " appears twice");

    out = std::move(file);
    if (error) error->clear();
    return ParseStatus::ok;
}

// Returns the fork bytes, or an empty vector with `error` set when the resources cannot be written
// in this layout.
std::vector<uint8_t> SerializeResourceFork(const ResourceFile &file, std::string *error)
{
    auto fail = [error](std::string message) {
        if (error) *error = std::move(message);
        return std::vector<uint8_t>();
    };

    std::vector<const Resource *> sorted;
    sorted.reserve(file.resources.size());
    for (const Resource &r : file.resources) sorted.push_back(&r);
    // Stable, so resources that compare equal keep their input order; equal pairs are then
    // rejected as duplicates below.
    std::stable_sort(sorted.begin(), sorted.end(), [](const Resource *a, const Resource *b) {
        return a->type != b->type ? a->type < b->type : a->id < b->id;
    });

    // Types with their first resource and count.
    struct TypeRun {
        uint32_t type;
        size_t first, count;
    };
    std::vector<TypeRun> types;
    for (size_t i = 0; i < sorted.size(); ++i) {
        const Resource &r = *sorted[i];
        // After sorting, a repeated type and id pair is always adjacent.
        if (i > 0 && sorted[i - 1]->type == r.type && sorted[i - 1]->id == r.id)
            return fail("resource " + TypeText(r.type) + " " + std::to_string(r.id) + " is given twice");
        // A name is written as one length byte, so 255 bytes is the limit.
        if (r.name.size() > 255)
            return fail("the name of resource " + TypeText(r.type) + " " + std::to_string(r.id) +
                        " is longer than 255 bytes");
        if (types.empty() || types.back().type != r.type)
            types.push_back(TypeRun{r.type, i, 0});
        ++types.back().count;
    }
    // The reference count is stored minus one in 16 bits, allowing up to 65536 per type.
    for (const TypeRun &t : types)
        if (t.count > 0x10000) return fail("more than 65536 resources of type " + TypeText(t.type));
    // The type count is also stored minus one, but 0xFFFF already means no types, so 65536 types
    // could not be told apart from none.
    if (types.size() > 0xFFFF) return fail("more than 65535 resource types");

    const uint64_t typeListSize = 2 + types.size() * kTypeEntrySize;
    const uint64_t refListsSize = sorted.size() * kRefEntrySize;
    const uint64_t nameListOffset = kMapHeaderSize + typeListSize + refListsSize;
    // The name list offset is stored in 16 bits at map+26; since the reference lists lie before
    // it, their offsets at entry+6 fit as well.
    if (nameListOffset > 0xFFFF) return fail("too many resources for one resource map");

    // Data area: each block is a length and the bytes, in sorted order.
    uint64_t dataLength = 0;
    std::vector<uint32_t> blockOffsets(sorted.size());
    for (size_t i = 0; i < sorted.size(); ++i) {
        // Only a block's start must fit in three bytes, so the check comes before adding its size;
        // the last block may run past 16 MB.
        if (dataLength > kMaxDataOffset)
            return fail("the resource data exceed the 16 MB a resource map can address");
        blockOffsets[i] = uint32_t(dataLength);
        dataLength += 4 + uint64_t(sorted[i]->data.size());
    }
    // Name list: names in sorted order.
    uint64_t nameListSize = 0;
    // Resources without a name keep kNoName, which the reference then stores and the name loop
    // skips.
    std::vector<uint16_t> nameOffsets(sorted.size(), kNoName);
    for (size_t i = 0; i < sorted.size(); ++i) {
        if (!sorted[i]->hasName) continue;
        // As with the data, only each name's start is limited; a name may end past kMaxNameOffset.
        if (nameListSize > kMaxNameOffset) return fail("the resource names exceed the name list's reach");
        nameOffsets[i] = uint16_t(nameListSize);
        nameListSize += 1 + sorted[i]->name.size();
    }
    const uint64_t mapLength = nameListOffset + nameListSize;
    // The data area starts at kForkHeaderReserve and the map follows the data, so this is the
    // whole fork.
    const uint64_t total = kForkHeaderReserve + dataLength + mapLength;
    if (total > 0xFFFFFFFFu) return fail("the resource fork would exceed 4 GB");

    // Zero-filled, so every reserved or unwritten field is already zero.
    std::vector<uint8_t> out(size_t(total), 0);
    uint8_t *header = out.data();
    StoreBE<uint32_t>(header + 0, kForkHeaderReserve);
    StoreBE<uint32_t>(header + 4, uint32_t(kForkHeaderReserve + dataLength));
    StoreBE<uint32_t>(header + 8, uint32_t(dataLength));
    StoreBE<uint32_t>(header + 12, uint32_t(mapLength));

    uint8_t *data = out.data() + kForkHeaderReserve;
    for (size_t i = 0; i < sorted.size(); ++i) {
        const std::vector<uint8_t> &bytes = sorted[i]->data;
        StoreBE<uint32_t>(data + blockOffsets[i], uint32_t(bytes.size()));
        std::copy(bytes.begin(), bytes.end(), data + blockOffsets[i] + 4);
    }

    uint8_t *map = data + dataLength;
    // The map begins with a copy of the 16-byte fork header.
    std::copy(header, header + kHeaderSize, map);
    // next-map handle (4) and file reference (2) stay zero
    StoreBE<uint16_t>(map + 22, file.fileAttributes);
    // The type list is placed directly after the 28-byte map header.
    StoreBE<uint16_t>(map + 24, uint16_t(kMapHeaderSize));
    StoreBE<uint16_t>(map + 26, uint16_t(nameListOffset));

    uint8_t *typeList = map + kMapHeaderSize;
    // Written as count minus one, or 0xFFFF when there are no resources.
    StoreBE<uint16_t>(typeList, uint16_t(types.empty() ? 0xFFFF : types.size() - 1));
    for (size_t t = 0; t < types.size(); ++t) {
        uint8_t *entry = typeList + 2 + t * kTypeEntrySize;
        StoreBE<uint32_t>(entry, types[t].type);
        StoreBE<uint16_t>(entry + 4, uint16_t(types[t].count - 1));
        // Reference lists follow the type list back to back in sorted order, so a type's list
        // begins typeListSize plus 12 bytes for each earlier resource; for example a second type
        // whose first resource is index 3, with two types, starts at 18 + 36 = 54.
        StoreBE<uint16_t>(entry + 6, uint16_t(typeListSize + types[t].first * kRefEntrySize));
    }
    for (size_t i = 0; i < sorted.size(); ++i) {
        // References are laid out in the same sorted order, so each type's run is contiguous as
        // the type entries above expect.
        uint8_t *ref = typeList + typeListSize + i * kRefEntrySize;
        StoreBE<int16_t>(ref, sorted[i]->id);
        StoreBE<uint16_t>(ref + 2, nameOffsets[i]);
        ref[4] = sorted[i]->attributes;
        // The 24-bit block offset is split over three bytes, most significant first; the check at
        // 398 keeps it below 2^24.
        ref[5] = uint8_t(blockOffsets[i] >> 16);
        ref[6] = uint8_t(blockOffsets[i] >> 8);
        ref[7] = uint8_t(blockOffsets[i]);
        // reserved handle (4) stays zero
    }
    uint8_t *names = map + nameListOffset;
    for (size_t i = 0; i < sorted.size(); ++i) {
        if (nameOffsets[i] == kNoName) continue;
        const std::string &name = sorted[i]->name;
        // A Pascal-style name: the length byte, then the bytes without a terminator.
        names[nameOffsets[i]] = uint8_t(name.size());
        std::copy(name.begin(), name.end(), names + nameOffsets[i] + 1);
    }
    if (error) error->clear();
    return out;
}

// Linear scan; returns the first match in stored order.
const Resource *FindResource(const ResourceFile &file, uint32_t type, int16_t id)
{
    for (const Resource &r : file.resources)
        if (r.type == type && r.id == id) return &r;
    return nullptr;
}

// The index is 1-based and counts only resources of the given type, in stored order; index
// decreases only on a match, so 2 returns the second resource of that type. Values below 1 give
// null.
const Resource *FindIndResource(const ResourceFile &file, uint32_t type, int index)
{
    if (index < 1) return nullptr;
    for (const Resource &r : file.resources)
        if (r.type == type && --index == 0) return &r;
    return nullptr;
}

int CountResources(const ResourceFile &file, uint32_t type)
{
    return int(std::count_if(file.resources.begin(), file.resources.end(),
                             [type](const Resource &r) { return r.type == type; }));
}

// Only resources marked as having a name are compared, so an empty name matches only a resource
// explicitly named with an empty string.
const Resource *FindNamedResource(const ResourceFile &file, uint32_t type, std::string_view name)
{
    for (const Resource &r : file.resources)
        if (r.type == type && r.hasName && AsciiEqualNoCase(r.name, name)) return &r;
    return nullptr;
}

// Counts distinct types; quadratic in the number of types but needs no sorting.
int CountTypes(const ResourceFile &file)
{
    std::vector<uint32_t> seen;
    for (const Resource &r : file.resources)
        if (std::find(seen.begin(), seen.end(), r.type) == seen.end()) seen.push_back(r.type);
    return int(seen.size());
}

// Types are numbered from 1 in the order they first appear; 0 comes back for an index below 1 or
// past the last type.
uint32_t IndType(const ResourceFile &file, int index)
{
    std::vector<uint32_t> seen;
    for (const Resource &r : file.resources) {
        if (std::find(seen.begin(), seen.end(), r.type) != seen.end()) continue;
        seen.push_back(r.type);
        if (int(seen.size()) == index) return r.type;
    }
    return 0;
}

}  // namespace ridedu::rsrc
