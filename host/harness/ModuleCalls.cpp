#include "harness/ModuleCalls.h"

namespace lghost {

namespace {
LoadedModule *gCurrent = nullptr;
}

LoadedModule *CurrentModule() { return gCurrent; }

ModuleCallScope::ModuleCallScope(LoadedModule &module) : previous_(gCurrent) { gCurrent = &module; }
ModuleCallScope::~ModuleCallScope() { gCurrent = previous_; }

}  // namespace lghost
