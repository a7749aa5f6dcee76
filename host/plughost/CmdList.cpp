#include <cstdio>

#include "Commands.h"
#include "harness/ModuleLoader.h"

namespace plughost {

int CmdList(ArgReader &in)
{
    if (!in.done()) {
        std::string a = in.next();
        if (a == "--help" || a == "-h") {
            std::puts("usage: plughost list\n\nLists the modules in the plug-in folders: file name, kind, exported\n"
                      "entry and menu name, one line per entry.");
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
        for (const auto &e : m.entries)
            std::printf("%-16s %-8s %-26s %s\n", m.name.c_str(), lghost::KindName(e.kind), e.symbol.c_str(),
                        e.menuName.c_str());
    return 0;
}

}  // namespace plughost
