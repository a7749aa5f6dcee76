// What the host sets up around every call into a module: the module whose
// code is running (its resource file is the current one while it runs),
// and a current port: the host's own when none is, as the editor's window
// is current when it calls a module.
#pragma once

#include <memory>

#include "ridedu/quickdraw/QuickDraw.h"

namespace ridedu::rsrc {
class ModuleResourceScope;
}

namespace lghost {

class LoadedModule;

// The module now being called, or null between calls.
LoadedModule *CurrentModule();

class ModuleCallScope {
public:
    explicit ModuleCallScope(LoadedModule &module);
    ~ModuleCallScope();
    ModuleCallScope(const ModuleCallScope &) = delete;
    ModuleCallScope &operator=(const ModuleCallScope &) = delete;

private:
    LoadedModule *previous_;
    GrafPtr previousPort_ = nullptr;
    bool hostPortSet_ = false;
    std::unique_ptr<ridedu::rsrc::ModuleResourceScope> resources_;
};

}  // namespace lghost
