// ListPSResourceFiles: resource files by type and name, from a folder's
// PSres.upr or, without one, a file named like the resource.
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "DPSClient.h"

namespace {

// True only when stat succeeds and the path is a regular file; stat follows symbolic links, so a
// link to a regular file counts, while a directory or a missing path gives false.
bool RegularFile(const std::string &path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Lines of a PSres.upr: a header line, the types it lists up to ".", an
// optional "//FOLDER" line, then for each type its "name=file" lines up
// to "." ("name==file": the file is a whole path).
void ReadUpr(const std::string &folder, const std::string &type, const std::string &name,
             std::vector<std::pair<std::string, std::string>> &found)
{
    std::ifstream in(folder + "/PSres.upr");
    std::string line, prefix = folder;
    // A file whose first line does not begin with "PS-Resources" adds nothing; rfind at position 0
    // is a prefix test.
    if (!std::getline(in, line) || line.rfind("PS-Resources", 0) != 0) return;
    // The list of types up to "." is only skipped; the sections below are matched by their own
    // names.
    while (std::getline(in, line) && line != ".") {
    }
    std::string section;
    bool inSection = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!inSection) {
            // Between sections, a "//" line drops one slash to give the folder for relative
            // entries, so "//usr/lib/ps" makes "/usr/lib/ps"; it holds for every later section.
            if (line.rfind("//", 0) == 0) {
                prefix = line.substr(1);
                continue;
            }
            if (line.empty()) continue;
            // The first nonblank line after a "." names the section whose lines follow.
            section = line;
            inSection = true;
            continue;
        }
        if (line == ".") {
            inSection = false;
            continue;
        }
        if (section != type) continue;
        const size_t eq = line.find('=');
        // The name is compared with the text before the first '=', so "Times=t.pfa" matches
        // "Times"; lines without '=' are skipped.
        if (eq == std::string::npos || line.substr(0, eq) != name) continue;
        std::string file = line.substr(eq + 1);
        // With "==" the text after the second '=' is used as is. Otherwise a path beginning with
        // '/' is kept, and any other path is joined to the prefix: prefix "/usr/ps" and
        // "Times=fonts/t.pfa" give "/usr/ps/fonts/t.pfa".
        if (!file.empty() && file[0] == '=') file = file.substr(1);
        else if (file.empty() || file[0] != '/') file = prefix + "/" + file;
        // Only existing regular files are reported, and each matching line adds one, so several
        // lines for a name give several results.
        if (RegularFile(file)) found.emplace_back(name, file);
    }
}

// The strings in one malloc'd block after the pointer array.
char **Block(const std::vector<std::string> &items)
{
    // One block holds the pointers, a null slot and every string with its NUL. For {"ab", "c"}
    // with 8-byte pointers that is 3 x 8 + 3 + 2 = 29 bytes, and a single free releases all of it.
    size_t bytes = (items.size() + 1) * sizeof(char *);
    for (const std::string &s : items) bytes += s.size() + 1;
    char **out = static_cast<char **>(std::malloc(bytes));
    if (!out) return nullptr;
    char *text = reinterpret_cast<char *>(out + items.size() + 1);
    for (size_t i = 0; i < items.size(); ++i) {
        out[i] = text;
        std::memcpy(text, items[i].c_str(), items[i].size() + 1);
        text += items[i].size() + 1;
    }
    out[items.size()] = nullptr;
    return out;
}

}  // namespace

extern "C" int ListPSResourceFiles(char *psResourcePathOverride, char *defaultPath, char *resourceType,
                                   char *resourceName, char ***resourceNamesReturn, char ***resourceFilesReturn)
{
    if (resourceNamesReturn) *resourceNamesReturn = nullptr;
    if (resourceFilesReturn) *resourceFilesReturn = nullptr;
    // Both outputs are already null, so every 0 return leaves them null.
    if (!resourceType || !resourceName || !*resourceName) return 0;
    const std::string name = resourceName, type = resourceType;
    // A name containing '/' or ".." finds nothing.
    if (name.find('/') != std::string::npos || name.find("..") != std::string::npos) return 0;
    // An empty override counts as absent and defaultPath is used.
    const char *path = psResourcePathOverride && *psResourcePathOverride ? psResourcePathOverride : defaultPath;
    if (!path) return 0;
    std::vector<std::pair<std::string, std::string>> found;
    std::string folders = path;
    size_t start = 0;
    // Folders are colon-separated and searched in order. Empty entries such as "a::b" or a
    // trailing ':' are skipped, and the npos check ends the loop after the last entry.
    while (start <= folders.size()) {
        const size_t end = folders.find(':', start);
        const std::string folder = folders.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!folder.empty()) {
            // A folder that has a PSres.upr is searched only through it; the file named like the
            // resource is looked for only where there is none.
            if (RegularFile(folder + "/PSres.upr")) ReadUpr(folder, type, name, found);
            else if (RegularFile(folder + "/" + name)) found.emplace_back(name, folder + "/" + name);
        }
        if (end == std::string::npos) break;
        start = end + 1;
    }
    if (found.empty()) return 0;
    std::vector<std::string> names, files;
    for (auto &f : found) {
        names.push_back(f.first);
        files.push_back(f.second);
    }
    char **n = Block(names), **f = Block(files);
    // If either block fails, both are freed (free of null does nothing) and the call reports
    // nothing found.
    if (!n || !f) {
        std::free(n);
        std::free(f);
        return 0;
    }
    // The caller frees each returned array with one free; an array the caller did not ask for is
    // freed here.
    if (resourceNamesReturn) *resourceNamesReturn = n;
    else std::free(n);
    if (resourceFilesReturn) *resourceFilesReturn = f;
    else std::free(f);
    // The count is the length of both arrays, whose entries correspond by index.
    return int(found.size());
}
