#include "harness/FormatFiles.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "harness/DocumentFile.h"

namespace fs = std::filesystem;

namespace lghost {

namespace {

std::string Lower(std::string s)
{
    for (char &c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Extensions whose module is not named after them.
struct Alias {
    const char *extension;
    const char *module;
};
constexpr Alias kAliases[] = {
    {"pxr", "pixar"},   {"pic", "pixar"},    {"gif", "gifformat"}, {"iff", "iffimage"}, {"ilbm", "iffimage"},
    {"lbm", "iffimage"}, {"sgi", "sgiimage"}, {"rgb", "sgiimage"},  {"rgba", "sgiimage"}, {"bw", "sgiimage"},
    {"pcd", "photocd"},
};

// PNG, netpbm or JPEG, by the first bytes.
bool HostReadsContent(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    unsigned char b[8] = {};
    in.read(reinterpret_cast<char *>(b), sizeof b);
    const std::streamsize n = in.gcount();
    static const unsigned char png[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (n == 8 && std::memcmp(b, png, 8) == 0) return true;
    if (n >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return true;
    return n >= 2 && b[0] == 'P' && b[1] >= '1' && b[1] <= '7';
}

} // namespace

bool ExtensionBelongsTo(const std::string &extension, const std::string &moduleName)
{
    const std::string e = Lower(extension), m = Lower(moduleName);
    if (e.empty()) return false;
    if (e == m) return true;
    for (const auto &a : kAliases)
        if (e == a.extension && m == a.module) return true;
    return false;
}

std::vector<FormatCandidate> FormatCandidates(const std::string &path, const std::vector<std::string> &dirs)
{
    std::string ext = fs::path(path).extension().string();
    if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
    std::vector<FormatCandidate> out;
    for (const auto &d : ListModules(dirs))
        for (const auto &e : d.entries)
            if (e.kind == ModuleKind::format) {
                FormatCandidate c;
                c.desc = d;
                c.entry = e;
                c.nameMatches = ExtensionBelongsTo(ext, d.name);
                out.push_back(std::move(c));
            }
    std::stable_sort(out.begin(), out.end(),
                     [](const FormatCandidate &a, const FormatCandidate &b) { return a.nameMatches > b.nameMatches; });
    return out;
}

FormatOpenResult OpenWithFormatModules(const std::string &path, const std::vector<std::string> &dirs, Document &doc,
                                       const FormatRunOptions &options)
{
    FormatOpenResult res;
    std::error_code ec;
    if (!fs::exists(path, ec)) {
        res.error = "cannot open '" + path + "': no such file";
        return res;
    }
    if (fs::is_directory(path, ec)) {
        res.error = "cannot open '" + path + "': it is a folder";
        return res;
    }
    const auto candidates = FormatCandidates(path, dirs);
    if (candidates.empty()) {
        res.error = "cannot read '" + path + "': no file-format module is installed";
        return res;
    }
    std::string byName, answers;
    for (const auto &c : candidates) {
        std::string why;
        LoadedModule *module = LoadedModule::Load(c.desc, why);
        FormatEntry entry;
        if (!module || !ResolveFormatEntry(*module, c.entry.symbol, entry, why)) {
            answers += "\n  " + c.desc.name + ": " + why;
            continue;
        }
        FormatRunReport report = ReadFormatFile(entry, path, doc, options);
        if (report.ok()) {
            res.ok = true;
            res.module = c.desc.name;
            return res;
        }
        if (report.cancelled) {
            res.cancelled = true;
            res.module = c.desc.name;
            return res;
        }
        // The user asked to stop: no other module should start.
        if (report.result == resultUserStopped) {
            res.module = c.desc.name;
            res.error = c.entry.menuName + ": " + report.message();
            return res;
        }
        if (c.nameMatches && byName.empty()) byName = c.entry.menuName + " cannot read '" + path + "': " + report.message();
        answers += "\n  " + c.desc.name + ": " + report.message();
    }
    res.error = !byName.empty() ? byName : "no file-format module reads '" + path + "':" + answers;
    return res;
}

FormatOpenResult OpenImageFile(const std::string &path, const std::vector<std::string> &dirs, Document &doc,
                               const FormatRunOptions &options)
{
    if (HostReadsContent(path)) {
        FormatOpenResult res;
        res.ok = LoadDocument(path, doc, res.error);
        return res;
    }
    return OpenWithFormatModules(path, dirs, doc, options);
}

FormatSaveResult SaveWithFormatModule(const std::string &moduleName, const std::vector<std::string> &dirs, Document &doc,
                                      const std::string &path, const FormatWriteOptions &options)
{
    FormatSaveResult res;
    ModuleDescription desc;
    ModuleEntryInfo info;
    if (!FindModuleEntry(moduleName, ModuleKind::format, dirs, desc, info, res.error)) return res;
    LoadedModule *module = LoadedModule::Load(desc, res.error);
    if (!module) return res;
    FormatEntry entry;
    if (!ResolveFormatEntry(*module, info.symbol, entry, res.error)) return res;
    res.module = desc.name;
    res.report = WriteFormatFile(entry, doc, path, options);
    res.ok = res.report.ok();
    res.cancelled = res.report.cancelled;
    if (!res.ok && !res.cancelled) res.error = info.menuName + " cannot write '" + path + "': " + res.report.message();
    return res;
}

}  // namespace lghost
