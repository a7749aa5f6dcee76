// The classic resource-fork binary layout, read and written as plain data.
//
// A fork is a 16-byte header (offset and length of the data area and of the
// map, big-endian), the data area (each resource: a 4-byte length, then its
// bytes) and the map (a copy of the header, next-map handle, file reference,
// file attributes, offsets of the type list and the name list, then the type
// list, the reference lists and the names as length-prefixed strings).
//
// Nothing here touches the Memory Manager: the Resource Manager builds its
// handles from a parsed ResourceFile, and the resource compiler writes one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ridedu::rsrc {

// Outcome of reading a fork or a container. An empty input (0 bytes) is a
// file without a fork, not a damaged one, so it has its own status.
enum class ParseStatus {
    ok,
    empty,      // 0 bytes
    truncated,  // the header promises more bytes than there are
    corrupt,    // an offset, count or length that cannot be right
};
const char *ParseStatusName(ParseStatus status);

// Resource attribute bits as the map stores them.
enum : uint8_t {
    kResSysHeap = 0x40,
    kResPurgeable = 0x20,
    kResLocked = 0x10,
    kResProtected = 0x08,
    kResPreload = 0x04,
    kResChanged = 0x02,
};

// File attribute bits of the map.
enum : uint16_t {
    kMapReadOnly = 0x0080,
    kMapCompact = 0x0040,
    kMapChanged = 0x0020,
};

struct Resource {
    uint32_t type = 0;
    int16_t id = 0;
    std::string name;  // bytes as stored (Mac Roman), at most 255
    bool hasName = false;
    uint8_t attributes = 0;
    std::vector<uint8_t> data;
};

// The resources of one fork, in map order when parsed (types in type-list
// order, each type's references in reference-list order).
struct ResourceFile {
    std::vector<Resource> resources;
    uint16_t fileAttributes = 0;
};

// Size of the header area a written fork reserves; its data area starts here.
constexpr uint32_t kForkHeaderReserve = 256;

// Reads a whole fork. Every offset, count and length is checked against the
// buffer; on any status but ok, `out` is left empty and `error` (if given)
// says what was wrong. Duplicate type+id pairs, reference lists shared by two
// types and data blocks shared by two resources are refused as corrupt, so
// the parsed size is bounded by the input size.
ParseStatus ParseResourceFork(const uint8_t *bytes, size_t size, ResourceFile &out, std::string *error = nullptr);

// Writes a fork: data area at 256, types sorted by code, ids ascending within
// a type, data and names in that order, so equal input gives equal bytes.
// Returns an empty vector (a written fork never is) and sets `error` when the
// resources cannot be represented: duplicate type+id, a name longer than 255
// bytes, or a data area, map or name list past the layout's offset widths.
std::vector<uint8_t> SerializeResourceFork(const ResourceFile &file, std::string *error = nullptr);

// Lookups. Indexes are 1-based and count resources of one type in file order.
const Resource *FindResource(const ResourceFile &file, uint32_t type, int16_t id);
const Resource *FindIndResource(const ResourceFile &file, uint32_t type, int index);
int CountResources(const ResourceFile &file, uint32_t type);
// Name comparison ignores the case of ASCII letters, as resource names are
// looked up by people.
const Resource *FindNamedResource(const ResourceFile &file, uint32_t type, std::string_view name);
// The distinct types in file order; index is 1-based.
int CountTypes(const ResourceFile &file);
uint32_t IndType(const ResourceFile &file, int index);

}  // namespace ridedu::rsrc
