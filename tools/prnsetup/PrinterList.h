// prnsetup's file rules, apart from its dialog: reading the printer list
// from PPDDIR/Filename.MAP, ordering it, and writing a printer's one-line
// description file. The program (main.cpp) adds only the Motif dialog, so
// everything here is tested without a display.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace prnsetup {

// At most this many entries are read from the map; later lines are ignored.
inline constexpr size_t kMaxEntries = 1000;
inline constexpr const char *kMapName = "Filename.MAP";

struct Entry {
    std::string file;         // the PPD file name, the include line's target
    std::string description;  // what the list shows
};

// One map line (without its newline): the file name up to the first blank
// (space or tab; empty when the line begins with one), blanks, a second
// word that is skipped, blanks, and the description to the end of the line.
// Adds the entry and returns true when the line has a description.
bool AddItem(std::vector<Entry> &list, std::string_view line);

// Byte-wise order of two descriptions (negative, zero, positive).
int Compare(const Entry &a, const Entry &b);

// Orders the list by description; equal descriptions keep their map order.
void SortList(std::vector<Entry> &list);

// Reads every entry of a map (up to kMaxEntries), whole lines of any
// length. Returns false on a read error (errno set).
bool ReadMap(FILE *map, std::vector<Entry> &list);

// The first entry whose description equals `description`, or null.
const Entry *FindDescription(const std::vector<Entry> &list, std::string_view description);

// A printer name that names a file directly inside PPDDIR: not empty and
// without '/'.
bool ValidPrinterName(std::string_view name);

// "DIR/PRINTER.ppd".
std::string PpdPath(const std::string &dir, const std::string &printer);

// The one line of a printer's description file.
std::string IncludeLine(std::string_view file);

// The calls that put the new file's bytes on disk; tests replace them to
// make a write, a flush or the close fail.
struct FileOps {
    ssize_t (*write)(int fd, const void *data, size_t size);
    int (*fsync)(int fd);
    int (*close)(int fd);
};
const FileOps &SystemFileOps();

// Replaces the file at `path` by one holding `content`, or leaves it as it
// was: the bytes go to a temporary file beside the file replaced, every
// write, the flush and the close are checked, and only then is it renamed
// over the old one. An existing file keeps its permission bits; a new one
// gets 0666 less the umask. When `path` is a symbolic link, the file it
// leads to is replaced and the link stays. Anything but a regular file (a
// directory, a device) is refused. Returns false with errno set, no
// temporary file left behind.
bool ReplaceFile(const std::string &path, std::string_view content, const FileOps &ops = SystemFileOps());

}  // namespace prnsetup
