#include "harness/RunSetup.h"

#include <unistd.h>

#include <cstring>
#include <ctime>
#include <memory>

#include "harness/SettingsDescription.h"
#include "harness/SettingsStore.h"
#include "ridedu/events/EventSource.h"
#include "ridedu/events/Script.h"
#include "ridedu/memory/Memory.h"
#include "ridedu/os/OSUtils.h"
#include "ridedu/windows/Dialogs.h"

namespace lghost {

void SeedRun(std::optional<uint32_t> seed)
{
    if (seed) {
        SetRandSeed(int32_t(*seed));
        ridedu::clock::UseVirtualClock(*seed, 1);
    } else {
        SetRandSeed(int32_t((uint32_t(std::time(nullptr)) ^ (uint32_t(getpid()) << 8)) % 0x7FFFFFFE + 1));
    }
}

namespace {

void InstallSteps(std::vector<ridedu::script::Step> steps, const std::string &origin)
{
    auto script = std::make_shared<ridedu::script::ScriptSource>(std::move(steps), origin);
    script->DriveShells(true);
    // Without a script, a module's alert (a damaged file's warning) is
    // answered with its default button and told on standard error.
    script->AnswerAlertsAlone(true);
    ridedu::events::SetEventSource(script);
    // What host routines tell the user while a dialog is open shows as an
    // alert the script dismisses; the message also goes to the terminal.
    ridedu::dialogs::RouteMessagesToAlerts();
}

}  // namespace

bool InstallScript(const std::string &steps, const std::string &origin, std::string &error,
                   const std::string &inlineName)
{
    std::vector<ridedu::script::Step> parsed;
    if (!ridedu::script::ParseScript(steps, origin, parsed, error)) {
        if (origin.empty()) error = inlineName + ": " + error;
        return false;
    }
    InstallSteps(std::move(parsed), origin);
    return true;
}

bool InstallScriptFile(const std::string &path, std::string &error)
{
    std::vector<ridedu::script::Step> parsed;
    if (!ridedu::script::LoadScriptFile(path, parsed, error)) return false;
    InstallSteps(std::move(parsed), path);
    return true;
}

std::string ScriptStopMessage()
{
    if (!ridedu::events::RunStopped()) return {};
    std::string message = ridedu::events::StopMessage();
    return message.empty() ? "the script stopped the run" : message;
}

std::vector<std::string> UnusedScriptSteps()
{
    auto script = std::dynamic_pointer_cast<ridedu::script::ScriptSource>(ridedu::events::SourcePointer());
    return script ? script->UnusedSteps() : std::vector<std::string>{};
}

namespace {

std::vector<uint8_t> Bytes(Handle h)
{
    std::vector<uint8_t> out(size_t(GetHandleSize(h)));
    if (!out.empty()) std::memcpy(out.data(), *h, out.size());
    return out;
}

}  // namespace

bool StartingSettings(const ModuleDescription &desc, const ModuleEntryInfo &entry, bool showDialog,
                      const std::vector<std::string> &assignments, Handle &settings, std::string &error,
                      std::string &warning)
{
    settings = nullptr;
    auto described = ReadSettingsDescription(desc, error);
    if (!error.empty()) return false;
    Handle stored = LoadSettings(desc.name, entry.symbol, error);
    if (!error.empty()) return false;
    if (!described) {
        if (!assignments.empty()) {
            error = "'" + entry.menuName + "' declares no settings, so --set cannot name any";
            return false;
        }
        if (!showDialog && !stored) {
            error = "'" + entry.menuName + "' has no stored settings yet: run it once without --no-dialog";
            return false;
        }
        settings = stored;
        return true;
    }
    // A record of another size is never handed to the module.
    const bool mismatch = stored && uint32_t(GetHandleSize(stored)) != described->size();
    const size_t storedSize = stored ? size_t(GetHandleSize(stored)) : 0;
    if (!mismatch && assignments.empty() && (stored || showDialog)) {
        settings = stored;
        return true;
    }

    // A fresh default (Wave's seed) is the random seed of the run: new each
    // run, fixed by --seed; reading it changes nothing a module sees.
    std::vector<uint8_t> record = stored && !mismatch ? Bytes(stored) : described->defaults(GetRandSeed());
    if (stored) DisposeHandle(stored);
    for (const std::string &a : assignments)
        if (!described->assign(a, record, error)) return false;
    if (mismatch) {
        std::string setAsideError;
        std::string aside = SetAsideSettings(desc.name, entry.symbol, setAsideError);
        warning = "the stored settings of '" + entry.menuName + "' are " + std::to_string(storedSize) +
                  " bytes, not the " + std::to_string(described->size()) + " its record has: " +
                  (aside.empty() ? setAsideError : "set aside as '" + aside + "'") + "; running on the defaults";
    }
    if (record.empty()) return true;  // a filter without settings gets none
    Handle h = NewHandle(Size(record.size()));
    if (!h) {
        error = "not enough memory for the settings";
        return false;
    }
    std::memcpy(*h, record.data(), record.size());
    settings = h;
    return true;
}

}  // namespace lghost
