/*
 * Runs `plughost about`. It reads a module name and run options, then looks the module up by
 * trying each module kind in a fixed order. It loads the module, resolves its entry point and
 * calls it with selector 0 on a zeroed record big enough for every record kind. The dialog
 * script's outcome is checked before the result. A result of 0, or the cancelled result, ends with
 * status 0; any other result becomes a UsageError carrying the library's message for that code.
 */
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <vector>

#include "Commands.h"
#include "harness/ModuleLoader.h"
#include "protocol/AcquireExport.h"
#include "protocol/FilterRecord.h"
#include "protocol/FormatBlock.h"
#include "protocol/ParserRecord.h"
#include "protocol/Results.h"

namespace plughost {

int CmdAbout(ArgReader &in)
{
    std::string moduleName;
    RunOptions run;
    while (!in.done()) {
        std::string a = in.next();
        if (a == "--help" || a == "-h") {
            std::printf("usage: plughost about MODULE [options]\n\nShows the module's about box (selector 0).\n\n"
                        "options:\n%s",
                        kRunOptionsHelp);
            return 0;
        }
        // Run options are consumed first; any other dash argument is an error, and only one module
        // name is taken.
        if (ParseRunOption(a, in, run)) continue;
        if (!a.empty() && a[0] == '-') throw UsageError{"unknown option '" + a + "'"};
        if (!moduleName.empty()) throw UsageError{"unexpected argument '" + a + "'"};
        moduleName = a;
    }
    if (moduleName.empty()) throw UsageError{"name a module (see 'plughost list')"};
    ApplyRunOptions(run);

    auto dirs = lghost::PluginDirectories();
    lghost::ModuleDescription desc;
    lghost::ModuleEntryInfo entry;
    std::string error;
    bool found = false;
    // The kinds are tried in this order and the first match wins, so a name shared by two kinds
    // reaches the earlier kind's entry.
    for (ModuleKind k : {ModuleKind::filter, ModuleKind::format, ModuleKind::acquire, ModuleKind::export_,
                         ModuleKind::parser})
        if ((found = lghost::FindModuleEntry(moduleName, k, dirs, desc, entry, error))) break;
    if (!found) throw UsageError{"no module named '" + moduleName + "' (try 'plughost list')"};
    lghost::LoadedModule *m = lghost::LoadedModule::Load(desc, error);
    if (!m) throw UsageError{error};
    PluginEntryProc proc = m->entry(entry.symbol, error);
    if (!proc) throw UsageError{error};

    // Every record kind is zeroed; selector 0 reads none of it.
    std::vector<uint8_t> record(std::max({sizeof(FilterRecord), sizeof(FormatBlock), sizeof(AcquireRecord),
                                          sizeof(ExportRecord), sizeof(ParserRecord)}),
                                0);
    // The module's result is read only after the script outcome has been checked.
    int16_t result = m->call(proc, entry.symbol, 0, record.data());
    CheckScriptOutcome("about");
    // kResultNotWritten tells a module that returned without storing any result apart from one
    // that reported an error.
    if (result == lghost::LoadedModule::kResultNotWritten)
        throw UsageError{"the module returned from about without writing a result"};
    // A cancelled about box counts as success.
    if (result != 0 && result != resultCancelled) {
        const char *msg = ResultCodeMessage(result);
        throw UsageError{std::string(msg ? msg : "the module failed") + " (result " + std::to_string(result) + ")"};
    }
    return 0;
}

}  // namespace plughost
