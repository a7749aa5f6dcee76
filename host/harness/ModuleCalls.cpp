#include "harness/ModuleCalls.h"

#include "harness/ModuleLoader.h"
#include "ridedu/quickdraw/QuickDrawHost.h"
#include "ridedu/resources/Resources.h"
#include "ridedu/windows/UserMessages.h"

namespace lghost {

namespace {
LoadedModule *gCurrent = nullptr;
}

LoadedModule *CurrentModule() { return gCurrent; }

ModuleCallScope::ModuleCallScope(LoadedModule &module) : previous_(gCurrent)
{
    gCurrent = &module;
    // The module's own resource file is current while it runs.
    int16_t file = module.resourceFile();
    if (file > 0) resources_ = std::make_unique<ridedu::rsrc::ModuleResourceScope>(file);
    // The host's port stands in when no port is current; the previous
    // current port (none) comes back after the call.
    previousPort_ = ::qd.thePort;
    if (!previousPort_) {
        SetPort(ridedu::qd::HostPort());
        hostPortSet_ = true;
    }
}

ModuleCallScope::~ModuleCallScope()
{
    resources_.reset();
    if (hostPortSet_) SetPort(previousPort_);
    gCurrent = previous_;
}

}  // namespace lghost
