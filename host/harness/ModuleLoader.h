// Finding, loading and calling modules. A module is a shared object with
// exported entries and, beside it, NAME.plugin (its entries: kind, symbol,
// menu name) and NAME.rsrc (its resources). Loaded modules stay loaded for
// the life of the process, each entry keeping its own data cell, as the
// editor keeps them between runs.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "protocol/Entry.h"
#include "protocol/Selectors.h"

namespace lghost {

struct ModuleEntryInfo {
    ModuleKind kind = ModuleKind::filter;
    std::string symbol;
    std::string menuName;
};

struct ModuleDescription {
    std::string name;          // file stem, e.g. "Twirl"
    std::string modulePath;    // the shared object
    std::string resourcePath;  // NAME.rsrc beside it; empty when there is none
    std::vector<ModuleEntryInfo> entries;
    // A format module's files: extensions (lower case, no dot) and file
    // types it reads, and the modes it writes. A module that names no mode
    // only reads; one that does also writes files with its extensions.
    std::vector<std::string> extensions;
    std::vector<uint32_t> fileTypes;
    std::vector<int16_t> writeModes;
    bool writes() const { return !writeModes.empty(); }
    bool hasExtension(const std::string &extension) const;  // any case, with or without the dot
    // Whether the shared object is there: a build configures every
    // module's description but may have built only some of them.
    bool built() const;
};

const char *KindName(ModuleKind kind);
bool ParseKindName(const std::string &text, ModuleKind &kind);

// Reads NAME.plugin: `entry KIND SYMBOL MENU NAME` lines, and for a format
// module `extensions`, `file-types` and `write-modes` lines, each with a
// comma-separated list. False with a message when it is missing or malformed.
bool ReadModuleDescription(const std::string &pluginFile, ModuleDescription &desc, std::string &error);
// The folders searched for modules: those of $PLUGHOST_PLUGINS
// (colon-separated), then the plugins folder beside the running program:
// the build's (bin/../plugins) or the installed one
// (bin/../lib/lumograph/plugins).
std::vector<std::string> PluginDirectories();
// For a host that is not a program of this suite (the Python package, whose
// program is the Python interpreter): the folder that stands for the one
// beside the program. Empty: the folder beside the program again.
void SetDefaultPluginDirectory(const std::string &dir);
// Every module described in the folders whose shared object is there,
// sorted by name.
std::vector<ModuleDescription> ListModules(const std::vector<std::string> &dirs);
// Those described but not built, sorted by name.
std::vector<ModuleDescription> ListUnbuiltModules(const std::vector<std::string> &dirs);
// The command that builds an unbuilt module: "cmake --build BUILD --target
// NAME", BUILD being the build folder its description lies in (relative to
// the current folder when it is below it).
std::string BuildCommandFor(const ModuleDescription &desc);

// Resolves what a user typed: a path to a .so or .plugin, a module file name
// ("Twirl", "Twirl.so"), or a menu name ("Difference Clouds"); with
// "NAME:SYMBOL" a particular entry. Only entries of `kind` qualify.
bool FindModuleEntry(const std::string &moduleName, ModuleKind kind, const std::vector<std::string> &dirs,
                     ModuleDescription &desc, ModuleEntryInfo &entry, std::string &error);

class LoadedModule {
public:
    // Loads (or returns the already loaded) shared object of a description.
    static LoadedModule *Load(const ModuleDescription &desc, std::string &error);

    const ModuleDescription &description() const { return desc_; }
    // The entry procedure; null with a message when the module lacks it.
    PluginEntryProc entry(const std::string &symbol, std::string &error);
    // The data cell the host keeps for an entry between calls.
    intptr_t &dataCell(const std::string &symbol);

    // Calls an entry with one selector. The result starts at a value no
    // module writes, so that an entry that fails to write it is noticed.
    int16_t call(PluginEntryProc proc, const std::string &symbol, int16_t selector, void *record);

    static constexpr int16_t kResultNotWritten = -32768;

    // The module's resource file (opened on first use), or -1 when it has none.
    int16_t resourceFile();

private:
    LoadedModule() = default;
    ModuleDescription desc_;
    void *handle_ = nullptr;
    std::vector<std::pair<std::string, intptr_t>> cells_;
    int16_t resourceFile_ = 0;  // 0: not yet opened
};

}  // namespace lghost
