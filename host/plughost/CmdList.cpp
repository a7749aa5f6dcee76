/*
 * Implements the list command, which takes no arguments except a help flag. It asks the harness
 * for the plug-in folders, then for the modules that load from them and for those that are
 * described but not built. Each entry of each loaded module gets one aligned line; a format
 * entry's line also carries its file extensions and the modes it writes. Unbuilt modules are
 * reported on standard error with a build command. The exit status is 1 whenever no module loads,
 * even when unbuilt ones were reported.
 */
#include <cstdio>

#include "Commands.h"
#include "harness/FormatFiles.h"
#include "harness/ModuleLoader.h"

namespace plughost {

int CmdList(ArgReader &in)
{
    // Any first argument other than a help flag is rejected, so a second argument is never read.
    if (!in.done()) {
        std::string a = in.next();
        if (a == "--help" || a == "-h") {
            std::puts("usage: plughost list\n\nLists the modules in the plug-in folders: file name, kind, exported\n"
                      "entry and menu name, one line per entry; a format module's line goes on\n"
                      "with the extensions of its files and the modes it writes (\"reads only\"\n"
                      "for one that writes none). Modules whose library is not built yet are\n"
                      "named on standard error with the command that builds them.");
            return 0;
        }
        throw UsageError{"unexpected argument '" + a + "'"};
    }
    auto dirs = lghost::PluginDirectories();
    auto modules = lghost::ListModules(dirs);
    auto unbuilt = lghost::ListUnbuiltModules(dirs);
    if (modules.empty() && unbuilt.empty()) {
        std::string where;
        // The folders are joined with ", " so the message names every folder searched; an empty
        // folder list prints "(no folder)".
        for (const auto &d : dirs) where += (where.empty() ? "" : ", ") + d;
        std::fprintf(stderr, "plughost list: no modules found in %s\n", where.empty() ? "(no folder)" : where.c_str());
        return 1;
    }
    for (const auto &m : modules)
        for (const auto &e : m.entries) {
            std::string files;
            if (e.kind == ModuleKind::format) {
                // With extensions gif and png, files becomes "  .gif .png;" and then gets " writes
                // ..." or " reads only" appended.
                for (const auto &x : m.extensions) files += (files.empty() ? "" : " ") + ("." + x);
                if (!files.empty()) files = "  " + files + ";";
                files += m.writes() ? " writes " + lghost::ModeList(m.writeModes) : std::string(" reads only");
            }
            std::printf("%-16s %-8s %-26s %s%s\n", m.name.c_str(), lghost::KindName(e.kind), e.symbol.c_str(),
                        e.menuName.c_str(), files.c_str());
        }
    // Described by the build's configuration but not built: named with the
    // command that builds them, never offered as if they would load.
    if (!unbuilt.empty()) {
        std::string names;
        for (const auto &m : unbuilt) names += (names.empty() ? "" : ", ") + m.name;
        const std::string one = lghost::BuildCommandFor(unbuilt.front());
        // The command for every module is the single-module command cut at its last " --target ";
        // if that text is absent, rfind gives npos and substr keeps the whole command.
        const std::string all = one.substr(0, one.rfind(" --target "));
        if (unbuilt.size() == 1)
            std::fprintf(stderr, "plughost list: 1 module is not built: %s ('%s' builds it)\n", names.c_str(),
                         one.c_str());
        else
            std::fprintf(stderr, "plughost list: %zu modules are not built: %s\n  '%s' builds every one; '%s' only %s\n",
                         unbuilt.size(), names.c_str(), all.c_str(), one.c_str(), unbuilt.front().name.c_str());
    }
    // Unbuilt modules alone still give status 1, because none of them can load.
    return modules.empty() ? 1 : 0;
}

}  // namespace plughost
