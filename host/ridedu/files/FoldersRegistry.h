// The folder-id registry: which native folder each folder id names, kept in
// a text file so that ids, and with them FSSpecs, stay the same
// from one process to the next.
//
// The file is <data folder>/dirids, where the data folder is
// $RIDEDU_DATA_HOME when set, else $XDG_DATA_HOME/plughost, else
// ~/.local/share/plughost. Each line is "id<TAB>path" with backslash, tab,
// newline and carriage return in the path written as \\, \t, \n and \r;
// lines beginning with '#' are comments. Lines that do not parse, ids below
// 16, and paths that are not absolute and normal are ignored; when an id or
// a path appears twice, its first line wins. Ids 1 (the root's parent) and
// 2 ("/") are fixed and never written.
//
// A new folder gets one more than the largest id the file mentions, even on
// a line that is otherwise damaged, so an id is never given to a second
// path. Writers take an exclusive flock on the file, read it again, and
// append one line with a single write; a reader that misses an id reads the
// file again before giving up, so ids that other processes add are found.
// When the file cannot be written, new ids are kept for this process only,
// counted from 0x40000000 where no registry id reaches.
#pragma once

#include <cstdint>
#include <string>

#include "protocol/Types.h"

namespace ridedu::files::dirids {

constexpr int32_t kFirstRegisteredId = 16;
constexpr int32_t kFirstProcessId = 0x40000000;

// Where the registry lives now (the environment is read at each call).
std::string RegistryPath();

// The id of an existing folder, given as a normal absolute path; registers
// it on first sight. paramErr for a path that is not normal, dirNFErr when
// it is not an existing folder.
OSErr IdForFolder(const std::string &normalPath, int32_t &id);

// The path registered for an id (the folder may since have gone). False for
// an id nobody registered.
bool FolderForId(int32_t id, std::string &path);

// Drops what this process remembers, as if it had just started (tests use
// it to stand for a second process).
void ForgetCache();

}  // namespace ridedu::files::dirids
