// AppleDouble companion files: the "._name" file beside "name" that holds
// what a Unix file system has no place for, here the Finder information
// (file type and creator) and the resource fork.
//
// Layout (all big-endian): magic 0x00051607, version 0x00020000, 16 filler
// bytes, a 16-bit entry count, then 12-byte entries (id, offset, length)
// pointing at each entry's bytes. Entry 9 is the 32-byte Finder information,
// entry 2 the resource fork.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ridedu/resources/ResourceFork.h"

namespace ridedu::appledouble {

using ParseStatus = rsrc::ParseStatus;

constexpr uint32_t kMagic = 0x00051607;
constexpr uint32_t kVersion2 = 0x00020000;
constexpr uint32_t kVersion1 = 0x00010000;  // same layout; read, never written

enum : uint32_t {
    kEntryDataFork = 1,
    kEntryResourceFork = 2,
    kEntryRealName = 3,
    kEntryComment = 4,
    kEntryFileDates = 8,
    kEntryFinderInfo = 9,
};

constexpr uint32_t kUnknownCode = 0x3F3F3F3F;  // '????'

// The 32 bytes of Finder information: type, creator, flags, icon location,
// folder, then 16 bytes of extended information kept as they are.
struct FinderInfo {
    uint32_t type = kUnknownCode;
    uint32_t creator = kUnknownCode;
    uint16_t flags = 0;
    int16_t locationV = 0, locationH = 0;
    int16_t folder = 0;
    std::array<uint8_t, 16> extended{};
};

// An entry this code does not interpret, kept so rewriting loses nothing.
struct Entry {
    uint32_t id = 0;
    std::vector<uint8_t> data;
};

struct AppleDoubleFile {
    std::optional<FinderInfo> finderInfo;
    // Bytes some writers append to the Finder information entry (extended
    // attributes), kept and written back after the 32 bytes.
    std::vector<uint8_t> finderInfoExtra;
    std::optional<std::vector<uint8_t>> resourceFork;
    std::vector<Entry> otherEntries;
};

// Reads a companion file's bytes. Entry ids must be nonzero and distinct,
// every entry must lie inside the buffer (else truncated) and no two may share
// bytes (else corrupt). A Finder information entry shorter than 32 bytes is
// read with the rest taken as zero.
ParseStatus ParseAppleDouble(const uint8_t *bytes, size_t size, AppleDoubleFile &out, std::string *error = nullptr);

// Writes version 2 with the entries in a fixed order: Finder information (when
// present), the other entries by ascending id, the resource fork (when
// present) last. The 16 filler bytes are zero. Returns an empty vector (a
// written file never is) when the entries pass the 32-bit offsets.
std::vector<uint8_t> SerializeAppleDouble(const AppleDoubleFile &file);

// "dir/._name" for "dir/name"; empty when the path names no file (empty, or
// ending in a slash).
std::string CompanionPath(std::string_view path);

// Reading a companion from disk: a missing companion is an ordinary state, a
// present but unreadable or damaged one is not.
enum class CompanionStatus { ok, missing, unreadable, empty, truncated, corrupt };
const char *CompanionStatusName(CompanionStatus status);
CompanionStatus ReadCompanion(const std::string &filePath, AppleDoubleFile &out, std::string *error = nullptr);
// As ReadCompanion, checking the same, but without reading the resource
// fork's bytes: `out` holds no resourceFork, and `forkLength` (if given) is
// set to the fork entry's length (0 without one). For Finder information
// of files whose companion holds a large fork.
CompanionStatus ReadCompanionInfo(const std::string &filePath, AppleDoubleFile &out, uint64_t *forkLength = nullptr,
                                  std::string *error = nullptr);

// Writes "._name" beside filePath through a temporary file and a rename, so a
// failure never leaves a partial companion. Returns false and sets `error` on
// failure.
bool WriteCompanion(const std::string &filePath, const AppleDoubleFile &file, std::string *error = nullptr);

// Sets the type and creator in the companion, keeping everything else it holds
// (or creating it).  A damaged companion is not overwritten: that fails.
bool SetTypeCreator(const std::string &filePath, uint32_t type, uint32_t creator, std::string *error = nullptr);

// Type and creator of a file: from its companion when that holds Finder
// information, otherwise from the name's extension.
struct TypeCreator {
    uint32_t type = kUnknownCode;
    uint32_t creator = kUnknownCode;
};
TypeCreator FileTypeCreator(const std::string &filePath);

// The resource fork of a file from its companion. Returns ok with the bytes,
// missing when there is no companion or it has no resource fork entry, or the
// companion's failure.
CompanionStatus ReadResourceFork(const std::string &filePath, std::vector<uint8_t> &fork, std::string *error = nullptr);
// The same without moving the fork: `companion` holds the whole companion
// and the fork is its bytes [*offset, *offset + *length).
CompanionStatus ReadResourceForkInPlace(const std::string &filePath, std::vector<uint8_t> &companion, size_t *offset,
                                        size_t *length, std::string *error = nullptr);

// Type for a file without Finder information, from its extension (case
// ignored): ".gif" 'GIFf', ".tif" 'TIFF', ".png" 'PNGf' ... '????' when the
// extension is unknown. The creator is always '????'.
TypeCreator TypeCreatorForExtension(std::string_view path);

}  // namespace ridedu::appledouble
