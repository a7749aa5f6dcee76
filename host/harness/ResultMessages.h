// The message a user sees for a module's result code: the code's message,
// its number and name, and the selector that gave it.
#pragma once

#include <string>

#include "protocol/Selectors.h"

namespace lghost {

std::string DescribeModuleResult(int result, ModuleKind kind, int failedSelector);

}  // namespace lghost
