// Where the host keeps each filter's settings record between runs, as the
// editor keeps parameterHandle: one file per module entry under the user's
// configuration folder ($XDG_CONFIG_HOME/plughost/settings, or
// ~/.config/plughost/settings).
#pragma once

#include <string>

#include "protocol/Types.h"

namespace lghost {

std::string SettingsDirectory();
std::string SettingsPath(const std::string &moduleName, const std::string &symbol);

// A new handle holding the stored settings, or null when none are stored.
// A stored file that cannot be read gives null and a message.
Handle LoadSettings(const std::string &moduleName, const std::string &symbol, std::string &error);
// Stores the handle's bytes (atomically: a temporary file renamed into place).
bool SaveSettings(const std::string &moduleName, const std::string &symbol, Handle settings, std::string &error);

}  // namespace lghost
