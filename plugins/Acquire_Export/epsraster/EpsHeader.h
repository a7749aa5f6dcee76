// The EPS file's own reading: the binary header that locates the
// PostScript text, and the scan of its structuring comments for the
// bounding box and the resources the text needs. No X, no interpreter.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace epsr {

struct Resource {
    std::string name, version, revision;  // version and revision: procsets only
    bool supplied = false;                // the file brings it
};
struct ResourceType {
    std::string name;  // "FontOutline", "ProcSet"
    std::vector<Resource> items;
};
using ResourceList = std::vector<ResourceType>;

// Lower-left rounded down, upper-right rounded up.
struct Box {
    int32_t left = 0, bottom = 0, right = 0, top = 0;
};

// Where the PostScript text lies in the file.
struct Section {
    uint64_t offset = 0, length = 0;
};

constexpr uint8_t kBinaryMagic[4] = {0xC5, 0xD0, 0xD3, 0xC6};

// Reads the binary header (C5 D0 D3 C6, then the little-endian offset and
// length of the text), or takes the whole file. False when the header's
// section does not lie within the file's `fileSize` bytes.
bool FindPostScript(std::FILE *f, uint64_t fileSize, Section &section);

// Scans the comments of the section. On failure `message` holds the text
// for the user (the file named by `baseName`) and `resources` is empty.
// `progress` (may be empty) gets bytes read and the section's length.
bool ParseFileHeader(std::FILE *f, const Section &section, const std::string &baseName, Box &box,
                     ResourceList &resources, std::string &message,
                     const std::function<void(uint64_t, uint64_t)> &progress = {});

// Adds a resource of `type` unless one of that name is there; a supplied
// one marks the entry supplied.
void AddResource(ResourceList &list, const std::string &type, const Resource &r);

}  // namespace epsr
