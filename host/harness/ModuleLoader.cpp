/*
 * Finds, describes, loads and calls plug-in modules. PluginDirectories gives the folders to
 * search. DescribedModules reads each .plugin description in them through ReadModuleDescription.
 * FindModuleEntry resolves a name given by the user to a description and one of its entries.
 * LoadedModule::Load then opens the shared object with dlopen, once per canonical path, in a
 * process-wide cache that is never destroyed. entry resolves a symbol, and call runs it inside a
 * ModuleCallScope with a data cell kept per symbol. The default plug-in folder and the once-only
 * start-up initialiser are shared state for the whole file.
 */
#include "harness/ModuleLoader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "harness/Document.h"
#include "harness/ModuleCalls.h"
#include "ridedu/os/Natives.h"
#include "protocol/Types.h"
#include "ridedu/resources/Resources.h"
#include "ridedu/windows/UserMessages.h"

namespace fs = std::filesystem;

namespace lghost {

// A value outside the five enumerators falls through the switch and gets "?".
const char *KindName(ModuleKind kind)
{
    switch (kind) {
    case ModuleKind::filter: return "filter";
    case ModuleKind::format: return "format";
    case ModuleKind::acquire: return "acquire";
    case ModuleKind::export_: return "export";
    case ModuleKind::parser: return "parser";
    }
    return "?";
}

// The match is exact and case-sensitive; on failure `kind` is left as it was.
bool ParseKindName(const std::string &text, ModuleKind &kind)
{
    static const std::pair<const char *, ModuleKind> kinds[] = {
        {"filter", ModuleKind::filter},   {"format", ModuleKind::format}, {"acquire", ModuleKind::acquire},
        {"export", ModuleKind::export_}, {"parser", ModuleKind::parser}};
    for (const auto &k : kinds)
        if (text == k.first) {
            kind = k.second;
            return true;
        }
    return false;
}

namespace {

// Each char goes through unsigned char because passing a negative char to tolower is undefined.
std::string LowerCase(std::string s)
{
    for (char &c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

// ".TIFF" becomes "tiff" and is compared with the lower-cased stored list. "." or "" leaves
// nothing to compare and gives false.
bool ModuleDescription::hasExtension(const std::string &extension) const
{
    std::string e = LowerCase(extension);
    if (!e.empty() && e[0] == '.') e.erase(0, 1);
    return !e.empty() && std::find(extensions.begin(), extensions.end(), e) != extensions.end();
}

// The error_code form means a failing existence check counts as not built rather than throwing.
bool ModuleDescription::built() const
{
    std::error_code ec;
    return fs::exists(modulePath, ec);
}

// For "dir/foo.plugin", the name is "foo" and the module is "dir/foo.so". The resource path
// "dir/foo.rsrc" is set only when that file exists. desc is reset first, so a failed read can
// leave it partly filled.
bool ReadModuleDescription(const std::string &pluginFile, ModuleDescription &desc, std::string &error)
{
    std::ifstream in(pluginFile);
    if (!in) {
        error = "cannot read module description '" + pluginFile + "'";
        return false;
    }
    fs::path p(pluginFile);
    desc = ModuleDescription{};
    desc.name = p.stem().string();
    desc.modulePath = (p.parent_path() / (desc.name + ".so")).string();
    fs::path rsrc = p.parent_path() / (desc.name + ".rsrc");
    if (fs::exists(rsrc)) desc.resourcePath = rsrc.string();

    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        if (line.empty() || line[0] == '#') continue;
        const std::string where = pluginFile + ":" + std::to_string(lineNo) + ": ";
        std::istringstream words(line);
        std::string keyword;
        words >> keyword;
        // The three list keywords take the rest of the line split at commas, without trimming
        // items. In "tif, tiff" the second item, " tiff", holds a space and is refused as an
        // extension. Repeated lines append to the same list.
        if (keyword == "extensions" || keyword == "file-types" || keyword == "write-modes") {
            std::string rest;
            std::getline(words, rest);
            rest.erase(0, rest.find_first_not_of(" \t"));
            std::stringstream items(rest);
            for (std::string item; std::getline(items, item, ',');) {
                if (keyword == "extensions") {
                    if (item.empty() || item.find_first_of(". /") != std::string::npos) {
                        error = where + "'" + item + "' is not a file name extension";
                        return false;
                    }
                    desc.extensions.push_back(LowerCase(item));
                } else if (keyword == "file-types") {
                    if (item.size() != 4) {
                        error = where + "a file type has four characters, not '" + item + "'";
                        return false;
                    }
                    uint32_t type = 0;
                    // Packed with the first character in the highest byte: "ABCD" gives
                    // 0x41424344.
                    for (char c : item) type = type << 8 | uint8_t(c);
                    desc.fileTypes.push_back(type);
                } else {
                    int16_t mode = 0;
                    if (!ParseModeWord(item, mode)) {
                        error = where + "'" + item + "' names no mode";
                        return false;
                    }
                    desc.writeModes.push_back(mode);
                }
            }
            continue;
        }
        // Any line that is not one of the list keywords must read "entry KIND SYMBOL", optionally
        // followed by a menu name. That name is the rest of the line with leading blanks cut, or
        // the module name when absent.
        std::string kindText, symbol;
        words >> kindText >> symbol;
        std::string menu;
        std::getline(words, menu);
        menu.erase(0, menu.find_first_not_of(" \t"));
        ModuleEntryInfo e;
        if (keyword != "entry" || symbol.empty() || !ParseKindName(kindText, e.kind)) {
            error = where + "expected 'entry KIND SYMBOL MENU NAME'";
            return false;
        }
        e.symbol = symbol;
        e.menuName = menu.empty() ? desc.name : menu;
        desc.entries.push_back(e);
    }
    if (desc.entries.empty()) {
        error = pluginFile + ": the description names no entry";
        return false;
    }
    return true;
}

namespace {
// When set, this folder replaces the search beside the executable; PLUGHOST_PLUGINS folders still
// come first.
std::string gDefaultPluginDirectory;
}  // namespace

void SetDefaultPluginDirectory(const std::string &dir) { gDefaultPluginDirectory = dir; }

// Folders from PLUGHOST_PLUGINS come first, split at ':' with empty parts skipped. After them
// comes at most one folder found beside the program, or the default one.
std::vector<std::string> PluginDirectories()
{
    std::vector<std::string> dirs;
    if (const char *env = std::getenv("PLUGHOST_PLUGINS"); env && *env) {
        std::stringstream ss(env);
        std::string d;
        while (std::getline(ss, d, ':'))
            if (!d.empty()) dirs.push_back(d);
    }
    // Beside the program: the build's plugins folder (bin/../plugins), or
    // the installed one (bin/../lib/lumograph/plugins).
    if (!gDefaultPluginDirectory.empty()) {
        dirs.push_back(gDefaultPluginDirectory);
        return dirs;
    }
    std::error_code ec;
    // Only /proc/self/exe locates the program. If it cannot be read, only the environment folders
    // are returned.
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return dirs;
    const fs::path prefix = exe.parent_path().parent_path();
    const fs::path build = prefix / "plugins", installed = prefix / "lib" / "lumograph" / "plugins";
    if (fs::is_directory(build, ec))
        dirs.push_back(build.string());
    else if (fs::is_directory(installed, ec))
        dirs.push_back(installed.string());
    else if (dirs.empty())
        dirs.push_back(build.string());  // named in the message that no module was found
    return dirs;
}

namespace {

// `built` chooses between descriptions whose .so exists and those without one. Unreadable folders
// and malformed descriptions are skipped silently, and same-named descriptions from several
// folders are all kept. The result is sorted by name.
std::vector<ModuleDescription> DescribedModules(const std::vector<std::string> &dirs, bool built)
{
    std::vector<ModuleDescription> out;
    for (const auto &dir : dirs) {
        std::error_code ec;
        for (const auto &ent : fs::directory_iterator(dir, ec)) {
            if (ent.path().extension() != ".plugin") continue;
            ModuleDescription d;
            std::string err;
            if (ReadModuleDescription(ent.path().string(), d, err) && d.built() == built) out.push_back(std::move(d));
        }
    }
    std::sort(out.begin(), out.end(), [](const auto &a, const auto &b) { return a.name < b.name; });
    return out;
}

}  // namespace

std::vector<ModuleDescription> ListModules(const std::vector<std::string> &dirs) { return DescribedModules(dirs, true); }

std::vector<ModuleDescription> ListUnbuiltModules(const std::vector<std::string> &dirs)
{
    return DescribedModules(dirs, false);
}

// Walks up from the module's folder to the first holding CMakeCache.txt. That folder is named
// relative to the working directory when it lies inside it, and absolute otherwise. For example,
// with the working directory /src and the cache in /src/build, the result is "cmake --build build
// --target foo". When no cache is found, "BUILD" is left in the command.
std::string BuildCommandFor(const ModuleDescription &desc)
{
    std::error_code ec;
    fs::path dir = fs::absolute(fs::path(desc.modulePath).parent_path(), ec);
    std::string build = "BUILD";
    for (fs::path d = dir; !d.empty(); d = d.parent_path()) {
        if (fs::exists(d / "CMakeCache.txt", ec)) {
            fs::path rel = fs::relative(d, fs::current_path(ec), ec);
            build = !ec && !rel.empty() && rel.native().rfind("..", 0) != 0 ? rel.string() : d.string();
            break;
        }
        // At the root, parent_path returns the same path, so this stops the walk there.
        if (d == d.parent_path()) break;
    }
    return "cmake --build " + build + " --target " + desc.name;
}

// Takes the first entry of the kind; a non-empty symbol must also match.
static bool PickEntry(const ModuleDescription &d, ModuleKind kind, const std::string &symbol, ModuleEntryInfo &entry)
{
    for (const auto &e : d.entries)
        if (e.kind == kind && (symbol.empty() || e.symbol == symbol)) {
            entry = e;
            return true;
        }
    return false;
}

// Tries these in order: an explicit path to a description or .so; a built module by name; a built
// entry by menu name; an unbuilt module by name, which gives the build command as the error.
// Otherwise it fails with "not found" naming the searched folders.
bool FindModuleEntry(const std::string &moduleName, ModuleKind kind, const std::vector<std::string> &dirs,
                     ModuleDescription &desc, ModuleEntryInfo &entry, std::string &error)
{
    std::string name = moduleName, symbol;
    // "NAME:SYMBOL" picks an entry; a path may not contain ':' in our use.
    if (auto colon = moduleName.rfind(':'); colon != std::string::npos && colon + 1 < moduleName.size()) {
        name = moduleName.substr(0, colon);
        symbol = moduleName.substr(colon + 1);
    }
    fs::path p(name);
    if (p.has_parent_path() || fs::exists(p)) {
        fs::path pluginFile = p;
        // A path to foo.so reads foo.plugin beside it; any other path is read as the description
        // itself.
        if (p.extension() == ".so") pluginFile.replace_extension(".plugin");
        if (!fs::exists(pluginFile)) {
            error = "no module at '" + name + "' (expected " + pluginFile.string() + " beside it)";
            return false;
        }
        if (!ReadModuleDescription(pluginFile.string(), desc, error)) return false;
        if (!PickEntry(desc, kind, symbol, entry)) {
            error = "module '" + desc.name + "' has no " + KindName(kind) + " entry" +
                    (symbol.empty() ? "" : " named " + symbol);
            return false;
        }
        return true;
    }
    // A bare "blur.so" that is no existing file is looked up as the module "blur".
    if (p.extension() == ".so") name = p.stem().string();
    auto all = ListModules(dirs);
    for (const auto &d : all)
        if (d.name == name && PickEntry(d, kind, symbol, entry)) {
            desc = d;
            return true;
        }
    // The menu-name search runs only after no module name matched.
    for (const auto &d : all)
        for (const auto &e : d.entries)
            if (e.kind == kind && e.menuName == name && (symbol.empty() || e.symbol == symbol)) {
                desc = d;
                entry = e;
                return true;
            }
    std::string where;
    for (const auto &d : dirs) where += (where.empty() ? "" : ", ") + d;
    for (const auto &d : ListUnbuiltModules(dirs))
        if (d.name == name && PickEntry(d, kind, symbol, entry)) {
            error = "the module '" + name + "' is not built; '" + BuildCommandFor(d) + "' builds it";
            return false;
        }
    // The message quotes the text as given, including any ":SYMBOL".
    error = "no " + std::string(KindName(kind)) + " module named '" + moduleName + "' in " +
            (where.empty() ? "(no plug-in folder)" : where) + " (try 'plughost list')";
    return false;
}

// The start-up initialiser, loaded once before the first module as the
// editor loads it with itself: $PLUGHOST_PRESTART, or libprestart.so beside
// libridedu. Without it plughost runs as before; its handle is kept.
static void LoadPrestartOnce()
{
    // Set before the attempt, so a missing or failing initialiser is not tried again.
    static bool tried = false;
    if (tried) return;
    tried = true;
    std::string path;
    if (const char *env = std::getenv("PLUGHOST_PRESTART"); env && *env) {
        path = env;
    } else {
        Dl_info info{};
        // The initialiser is looked for beside whichever library defines ql_ridedu_pre_init.
        if (!dladdr(reinterpret_cast<void *>(&ql_ridedu_pre_init), &info) || !info.dli_fname) return;
        path = (fs::path(info.dli_fname).parent_path() / "libprestart.so").string();
    }
    std::error_code ec;
    // A missing file is skipped silently; a failed dlopen is reported but does not stop the module
    // from loading.
    if (!fs::exists(path, ec)) return;
    if (!dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
        const char *why = dlerror();
        ridedu::ui::TellUser("the start-up initialiser '" + path + "' cannot be loaded: " + (why ? why : "unknown error"));
    }
}

// The cache key is the canonical path, so two spellings of one .so share one load. If
// canonicalising fails, the path as written is the key. A cached module is returned before the
// built check.
LoadedModule *LoadedModule::Load(const ModuleDescription &desc, std::string &error)
{
    // Never destroyed: modules, their data cells and the state blocks the
    // cells point to live as long as the process.
    static auto &loaded = *new std::map<std::string, std::unique_ptr<LoadedModule>>();
    std::error_code ec;
    std::string key = fs::weakly_canonical(desc.modulePath, ec).string();
    if (ec) key = desc.modulePath;
    if (auto it = loaded.find(key); it != loaded.end()) return it->second.get();

    LoadPrestartOnce();
    // RTLD_LOCAL keeps each module's symbols to itself; RTLD_NOW reports a
    // missing host routine at load time rather than in the middle of a run.
    if (!desc.built()) {
        error = "the module '" + desc.name + "' is not built; '" + BuildCommandFor(desc) + "' builds it";
        return nullptr;
    }
    void *h = dlopen(desc.modulePath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        const char *why = dlerror();
        error = "cannot load module '" + desc.modulePath + "': " + (why ? why : "unknown error");
        return nullptr;
    }
    std::unique_ptr<LoadedModule> m(new LoadedModule());
    m->desc_ = desc;
    m->handle_ = h;
    LoadedModule *raw = m.get();
    loaded.emplace(key, std::move(m));
    return raw;
}

PluginEntryProc LoadedModule::entry(const std::string &symbol, std::string &error)
{
    dlerror();
    void *sym = dlsym(handle_, symbol.c_str());
    if (!sym) {
        error = "module '" + desc_.modulePath + "' does not export the entry '" + symbol + "'";
        return nullptr;
    }
    // dlsym on a handle also searches the module's dependencies; an entry
    // found in another object (a library's own "main") is not this module's.
    Dl_info info{};
    // If dladdr cannot place the symbol, it is accepted. If the comparison itself fails,
    // fs::equivalent gives false and the entry is refused.
    if (dladdr(sym, &info) && info.dli_fname) {
        std::error_code ec;
        if (!fs::equivalent(info.dli_fname, desc_.modulePath, ec)) {
            error = "module '" + desc_.modulePath + "' does not export the entry '" + symbol + "'";
            return nullptr;
        }
    }
    return reinterpret_cast<PluginEntryProc>(sym);
}

// One cell per symbol, starting at 0 and kept between calls. Each call of that entry gets the same
// cell.
intptr_t &LoadedModule::dataCell(const std::string &symbol)
{
    for (auto &c : cells_)
        if (c.first == symbol) return c.second;
    cells_.emplace_back(symbol, 0);
    return cells_.back().second;
}

// 0 means not yet tried and -1 means no resources or a failed open. The open is attempted once,
// and its failure reported once. ModuleCallScope switches resource files only for a value above 0.
int16_t LoadedModule::resourceFile()
{
    if (resourceFile_ == 0) {
        resourceFile_ = -1;
        if (!desc_.resourcePath.empty()) {
            std::string error;
            resourceFile_ = ridedu::rsrc::OpenForkFile(desc_.resourcePath, &error);
            if (resourceFile_ < 0) ridedu::ui::TellUser("the resources of '" + desc_.name + "' cannot be used: " + error);
        }
    }
    return resourceFile_;
}

// result starts as kResultNotWritten, so a caller can tell when the entry left it unset. The scope
// keeps this module current during proc and restores the previous module and port when it ends.
int16_t LoadedModule::call(PluginEntryProc proc, const std::string &symbol, int16_t selector, void *record)
{
    int16_t result = kResultNotWritten;
    ModuleCallScope scope(*this);
    proc(selector, record, &dataCell(symbol), &result);
    return result;
}

}  // namespace lghost
