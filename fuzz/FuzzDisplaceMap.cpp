// Displace's map reader on arbitrary bytes, through a file as the filter
// reads it. The first byte picks the kind: even, a native document ('8BLG',
// the rest of the input as its data fork); odd, an '8BIM' map, where the
// next byte gives the length of resource '8BIM' 1000 that follows (put in
// the companion's resource fork) and the rest is the data fork. A read
// must end in a result with nothing allocated and every file closed, or in
// a map whose sizes and planes are consistent.
#include <cstdint>
#include <string>
#include <vector>

#include "DisplaceState.h"
#include "FuzzInputFile.h"
#include "ridedu/files/Files.h"
#include "ridedu/resources/AppleDouble.h"
#include "ridedu/resources/ResourceFork.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1) return 0;
    const bool resourceMap = data[0] & 1;
    const std::string name = resourceMap ? "map" : "map.8blg";
    fuzzfile::Remove("._map");
    ++data, --size;
    if (resourceMap) {
        if (size < 1) return 0;
        const size_t headerBytes = std::min<size_t>(data[0], size - 1);
        ridedu::rsrc::Resource header;
        header.type = kDisplaceMapType;
        header.id = kDisplaceMapResource;
        header.data.assign(data + 1, data + 1 + headerBytes);
        ridedu::rsrc::ResourceFile fork;
        fork.resources.push_back(header);
        ridedu::appledouble::AppleDoubleFile companion;
        companion.finderInfo = ridedu::appledouble::FinderInfo{};
        companion.finderInfo->type = kDisplaceMapType;
        companion.resourceFork = ridedu::rsrc::SerializeResourceFork(fork);
        data += 1 + headerBytes;
        size -= 1 + headerBytes;
        const std::string path = fuzzfile::Write(name, data, size);
        if (path.empty() || !ridedu::appledouble::WriteCompanion(path, companion)) return 0;
    } else if (fuzzfile::Write(name, data, size).empty()) {
        return 0;
    }

    FSSpec fileSpec{};
    if (ridedu::files::SpecFromPath((fuzzfile::Folder() / name).string(), fileSpec) != noErr) return 0;
    FilterRecord record{};
    DisplaceState s{};
    s.common.record = &record;
    s.common.width = 640;
    s.common.height = 480;
    ReadMapFile(s, fileSpec, resourceMap ? kDisplaceMapType : kDisplaceDocumentType);
    if (ridedu::files::OpenFileCount() != 0) __builtin_trap();
    if (s.common.resultCode) {
        if (s.mapPlane0) __builtin_trap();
        return 0;
    }
    if (!s.mapPlane0 || s.mapRows < 1 || s.mapColumns < 1 || s.planesUsed < 1 || s.planesUsed > 2) __builtin_trap();
    // Every byte of the planes was read from the file: touch them all.
    const size_t bytes = size_t(s.mapRows) * size_t(s.mapColumns) * size_t(s.planesUsed);
    unsigned sum = 0;
    for (size_t i = 0; i < bytes; ++i) sum += s.mapPlane0[i];
    if (s.mapPlane1 + size_t(s.mapRows) * size_t(s.mapColumns) > s.mapPlane0 + bytes) __builtin_trap();
    FreeMap(s);
    return int(sum & 0);
}
