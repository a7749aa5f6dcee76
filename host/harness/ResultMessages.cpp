/*
 * Builds the text shown for a module's result code: its message or a general one, then the number,
 * the known name and the failing selector.
 */
#include "harness/ResultMessages.h"

#include "protocol/Results.h"

namespace lghost {

std::string DescribeModuleResult(int result, ModuleKind kind, int failedSelector)
{
    const char *name = ResultCodeName(result);
    const char *msg = ResultCodeMessage(result);
    std::string s = msg ? msg : "the module failed";
    s += " (result " + std::to_string(result);
    if (name) s += std::string(", ") + name;
    // A negative selector means none; an unnamed one is left out.
    if (failedSelector >= 0)
        if (const char *sel = SelectorName(kind, failedSelector)) s += std::string(", in ") + sel;
    s += ")";
    return s;
}

}  // namespace lghost
