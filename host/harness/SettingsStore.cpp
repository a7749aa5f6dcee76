/*
 * Keeps one settings file per module entry under the user's configuration folder.
 * SettingsDirectory and SettingsPath build the path. LoadSettings copies the file into a new
 * handle, and SaveSettings writes a temporary file and renames it into place. The last two
 * functions remove the file or rename it aside.
 */
#include "harness/SettingsStore.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "ridedu/memory/Memory.h"

namespace fs = std::filesystem;

namespace lghost {

std::string SettingsDirectory()
{
    std::string base;
    // XDG_CONFIG_HOME counts only when it is an absolute path; otherwise HOME/.config is used, and
    // with no HOME a .config relative to the working directory.
    if (const char *x = std::getenv("XDG_CONFIG_HOME"); x && *x == '/')
        base = x;
    else if (const char *h = std::getenv("HOME"); h && *h)
        base = std::string(h) + "/.config";
    else
        base = ".config";
    return base + "/plughost/settings";
}

std::string SettingsPath(const std::string &moduleName, const std::string &symbol)
{
    return SettingsDirectory() + "/" + moduleName + "." + symbol + ".settings";
}

Handle LoadSettings(const std::string &moduleName, const std::string &symbol, std::string &error)
{
    std::string path = SettingsPath(moduleName, symbol);
    std::ifstream in(path, std::ios::binary);
    // A file that is absent or cannot be opened means nothing is stored: the result is null and
    // error is left untouched.
    if (!in) return nullptr;
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Files longer than 0x7FFFFFFF bytes are refused before the count is narrowed to Size.
    if (in.bad() || bytes.size() > 0x7FFFFFFF) {
        error = "cannot read the stored settings '" + path + "'";
        return nullptr;
    }
    Handle h = NewHandle(Size(bytes.size()));
    if (!h) {
        error = "not enough memory for the stored settings";
        return nullptr;
    }
    if (!bytes.empty()) std::memcpy(*h, bytes.data(), bytes.size());
    return h;
}

bool SaveSettings(const std::string &moduleName, const std::string &symbol, Handle settings, std::string &error)
{
    if (!settings) return true;
    std::error_code ec;
    // A failure here is not reported itself; it shows up as a failed write below.
    fs::create_directories(SettingsDirectory(), ec);
    std::string path = SettingsPath(moduleName, symbol);
    // The process ID keeps two processes saving the same record from sharing one temporary file.
    std::string tmp = path + ".tmp-" + std::to_string(getpid());
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        Size n = GetHandleSize(settings);
        out.write(*settings, n);
        // Closing before the check makes a failed final flush count as a failed write.
        out.close();
        if (!out) {
            error = "cannot write the settings to '" + tmp + "': " + std::strerror(errno);
            fs::remove(tmp, ec);
            return false;
        }
    }
    // The rename replaces any earlier file at path, so readers see either the old record or the
    // whole new one.
    fs::rename(tmp, path, ec);
    if (ec) {
        error = "cannot store the settings as '" + path + "': " + ec.message();
        fs::remove(tmp, ec);
        return false;
    }
    return true;
}

bool ForgetSettings(const std::string &moduleName, const std::string &symbol, bool &removed, std::string &error)
{
    std::error_code ec;
    const std::string path = SettingsPath(moduleName, symbol);
    // A missing file gives removed false and is not an error.
    removed = fs::remove(path, ec);
    if (ec) {
        error = "cannot remove the stored settings '" + path + "': " + ec.message();
        return false;
    }
    return true;
}

std::string SetAsideSettings(const std::string &moduleName, const std::string &symbol, std::string &error)
{
    std::error_code ec;
    const std::string path = SettingsPath(moduleName, symbol), aside = path + ".bad";
    // Fails with a message when no stored record exists.
    fs::rename(path, aside, ec);
    if (ec) {
        error = "cannot move the stored settings '" + path + "' aside: " + ec.message();
        return {};
    }
    return aside;
}

}  // namespace lghost
