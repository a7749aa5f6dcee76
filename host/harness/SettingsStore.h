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
// Removes the stored record; false with a message when it exists and
// cannot be removed. `removed` tells whether there was one.
bool ForgetSettings(const std::string &moduleName, const std::string &symbol, bool &removed, std::string &error);
// Moves the stored record out of the way, to its path with ".bad" added
// (replacing an earlier one); the new path, or empty with a message.
std::string SetAsideSettings(const std::string &moduleName, const std::string &symbol, std::string &error);

}  // namespace lghost
