// plughost settings: a filter's settings record by name. And the record a
// filter run starts from: the stored one or the declared defaults, with the
// fields --set names changed.
#include <cstdio>
#include <cstring>

#include "Commands.h"
#include "harness/ModuleLoader.h"
#include "harness/RunSetup.h"
#include "harness/SettingsDescription.h"
#include "harness/SettingsStore.h"
#include "ridedu/memory/Memory.h"
#include "ridedu/os/OSUtils.h"

namespace plughost {

namespace {

const char *kHelp =
    "usage: plughost settings MODULE [ENTRY] [--reset]\n"
    "\n"
    "Lists the settings of the filter MODULE: for each field its name, the\n"
    "stored value (the one the next run starts from), the default, and the\n"
    "range or the named values it takes. ENTRY picks one entry of a module\n"
    "with several, by its name or exported symbol (Clouds \"Difference Clouds\").\n"
    "\n"
    "  --reset    forget the stored settings: the next run starts from the defaults\n"
    "\n"
    "Set fields for one run with 'plughost filter MODULE IN OUT --set NAME=VALUE';\n"
    "the settings of a successful run are kept for the next one.\n";

// Copies a handle's contents into a vector; a zero-size handle gives an empty vector without the
// handle's data being read.
std::vector<uint8_t> Bytes(Handle h)
{
    std::vector<uint8_t> out(size_t(GetHandleSize(h)));
    if (!out.empty()) std::memcpy(out.data(), *h, out.size());
    return out;
}

struct Target {
    lghost::ModuleDescription desc;
    lghost::ModuleEntryInfo entry;
};

// First tries "module:entry"; if that fails and an entry was named, it looks up the module alone
// and scans its filter entries for a matching menu name or symbol. If the module itself is not
// found, the first error is reported.
Target FindFilter(const std::string &module, const std::string &entryName)
{
    Target t;
    std::string error;
    if (!lghost::FindModuleEntry(entryName.empty() ? module : module + ":" + entryName, ModuleKind::filter,
                                 lghost::PluginDirectories(), t.desc, t.entry, error)) {
        // An entry may also be named by its menu name.
        if (entryName.empty()) throw UsageError{error};
        std::string second;
        if (!lghost::FindModuleEntry(module, ModuleKind::filter, lghost::PluginDirectories(), t.desc, t.entry, second))
            throw UsageError{error};
        bool found = false;
        // The loop does not stop at the first match, so when several entries match, the last one
        // is used.
        for (const auto &e : t.desc.entries)
            if (e.kind == ModuleKind::filter && (e.menuName == entryName || e.symbol == entryName)) {
                t.entry = e;
                found = true;
            }
        if (!found) throw UsageError{t.desc.name + " has no filter entry named '" + entryName + "'"};
    }
    return t;
}

}  // namespace

// Turns the harness's failure into a usage error; a warning goes to standard error and the run
// continues.
Handle StartingSettings(const lghost::ModuleDescription &desc, const lghost::ModuleEntryInfo &entry, bool showDialog,
                        const std::vector<std::string> &assignments)
{
    Handle settings = nullptr;
    std::string error, warning;
    if (!lghost::StartingSettings(desc, entry, showDialog, assignments, settings, error, warning))
        throw UsageError{error};
    if (!warning.empty()) std::fprintf(stderr, "plughost filter: warning: %s\n", warning.c_str());
    return settings;
}

int CmdSettings(ArgReader &in)
{
    std::vector<std::string> positional;
    bool reset = false;
    while (!in.done()) {
        std::string a = in.next();
        if (a == "--help" || a == "-h") {
            std::fputs(kHelp, stdout);
            return 0;
        } else if (a == "--reset") {
            reset = true;
        } else if (!a.empty() && a[0] == '-') {
            throw UsageError{"unknown option '" + a + "' (see 'plughost settings --help')"};
        } else {
            positional.push_back(a);
        }
    }
    if (positional.empty() || positional.size() > 2)
        throw UsageError{"expected MODULE [ENTRY] (see 'plughost settings --help')"};
    Target t = FindFilter(positional[0], positional.size() > 1 ? positional[1] : std::string());
    std::string error;
    // The path is used only in the messages about the stored record.
    const std::string path = lghost::SettingsPath(t.desc.name, t.entry.symbol);

    if (reset) {
        bool removed = false;
        // removed tells whether a stored record existed; the call fails only when the record
        // cannot be forgotten.
        if (!lghost::ForgetSettings(t.desc.name, t.entry.symbol, removed, error)) throw UsageError{error};
        std::printf(removed ? "%s: the stored settings were forgotten\n" : "%s: no settings were stored\n",
                    t.entry.menuName.c_str());
        return 0;
    }

    auto described = lghost::ReadSettingsDescription(t.desc, error);
    // The error is checked before the result, so a null description with no error simply means the
    // module declares no settings.
    if (!error.empty()) throw UsageError{error};
    if (!described) throw UsageError{"'" + t.entry.menuName + "' declares no settings"};
    Handle stored = lghost::LoadSettings(t.desc.name, t.entry.symbol, error);
    if (!error.empty()) throw UsageError{error};
    const std::vector<uint8_t> defaults = described->defaults(0);
    std::vector<uint8_t> record = defaults;
    std::string origin = "none stored: the values are the defaults";
    const bool hadStored = stored != nullptr;
    if (stored) {
        // A stored record is shown only when its size matches the description exactly; otherwise
        // the defaults are listed and the message says the next run sets the record aside.
        if (uint32_t(GetHandleSize(stored)) == described->size()) {
            record = Bytes(stored);
            origin = "stored in " + path;
        } else {
            origin = "the stored record (" + path + ") is " + std::to_string(GetHandleSize(stored)) +
                     " bytes, not " + std::to_string(described->size()) + ": the next run sets it aside";
        }
        // The handle is disposed of on both paths, after any copy has been made.
        DisposeHandle(stored);
    }
    std::printf("%s (%s, %u-byte record; %s)\n", t.entry.menuName.c_str(), t.desc.name.c_str(),
                unsigned(described->size()), origin.c_str());
    if (described->fields().empty()) {
        std::puts("  no settings");
        return 0;
    }
    std::printf("  %-18s %-22s %-22s %s\n", "NAME", "VALUE", "DEFAULT", "RANGE");
    for (const auto &f : described->fields()) {
        // Random-default fields have no fixed default; when no record is stored, their value is
        // shown as "(new)" instead of bytes that would change on the next run.
        const bool fresh = f.flags & lgsettings::kFieldRandomDefault;
        const bool internal = f.flags & lgsettings::kFieldInternal;
        std::string def = fresh ? "(new each time)" : lghost::SettingsDescription::ValueText(f, f.defaultValue);
        std::string value = lghost::SettingsDescription::ValueText(f, lghost::SettingsDescription::Stored(f, record));
        if (!hadStored && fresh) value = "(new)";
        // Internal fields have no range to show, because they hold the module's own state.
        std::string range = internal ? "(the module's own state)" : lghost::SettingsDescription::RangeText(f);
        std::printf("  %-18s %-22s %-22s %s\n", f.name, value.c_str(), def.c_str(), range.c_str());
    }
    return 0;
}

}  // namespace plughost
