#include <cstdio>

#include "Commands.h"
#include "harness/FormatFiles.h"
#include "harness/ModuleLoader.h"

namespace plughost {

int CmdList(ArgReader &in)
{
    if (!in.done()) {
        std::string a = in.next();
        if (a == "--help" || a == "-h") {
            std::puts("usage: plughost list\n\nLists the modules in the plug-in folders: file name, kind, exported\n"
                      "entry and menu name, one line per entry; a format module's line goes on\n"
                      "with the extensions of its files and the modes it writes (\"reads only\"\n"
                      "for one that writes none).");
            return 0;
        }
        throw UsageError{"unexpected argument '" + a + "'"};
    }
    auto dirs = lghost::PluginDirectories();
    auto modules = lghost::ListModules(dirs);
    if (modules.empty()) {
        std::string where;
        for (const auto &d : dirs) where += (where.empty() ? "" : ", ") + d;
        std::fprintf(stderr, "plughost list: no modules found in %s\n", where.empty() ? "(no folder)" : where.c_str());
        return 1;
    }
    for (const auto &m : modules)
        for (const auto &e : m.entries) {
            std::string files;
            if (e.kind == ModuleKind::format) {
                for (const auto &x : m.extensions) files += (files.empty() ? "" : " ") + ("." + x);
                if (!files.empty()) files = "  " + files + ";";
                files += m.writes() ? " writes " + lghost::ModeList(m.writeModes) : std::string(" reads only");
            }
            std::printf("%-16s %-8s %-26s %s%s\n", m.name.c_str(), lghost::KindName(e.kind), e.symbol.c_str(),
                        e.menuName.c_str(), files.c_str());
        }
    return 0;
}

}  // namespace plughost
