// What every front end does around a module run, whoever drives it
// (plughost's commands, the Python package): the random seed and clock,
// the script that answers the module's dialogs, what that script left
// unsaid, and the settings record a filter starts from.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "harness/ModuleLoader.h"
#include "protocol/Types.h"

namespace lghost {

// With a seed: the random generator seeded and the clock run virtually
// from it, so that runs of modules that use Random or TickCount repeat.
// Without: a seed new to this run (modules never seed the generator).
void SeedRun(std::optional<uint32_t> seed);

// Makes the steps (one per line, as --do and a script file give them) the
// source of every event the modules see. Without steps a module's alert is
// answered with its default button and its text told on standard error; a
// dialog then stops the run (RunStopped) instead of waiting. `origin`
// names a script file in messages (empty for steps given inline, which
// messages call "--do" unless `inlineName` says otherwise).
bool InstallScript(const std::string &steps, const std::string &origin, std::string &error,
                   const std::string &inlineName = "--do");
bool InstallScriptFile(const std::string &path, std::string &error);

// After a run: why the script stopped it (a dialog waited for input it did
// not give, a step failed), or empty when it did not.
std::string ScriptStopMessage();
// The steps the run never reached.
std::vector<std::string> UnusedScriptSteps();

// The settings a filter run hands over: the stored record, or the declared
// defaults when none is stored (or it has the wrong size, or `assignments`
// name fields), with the assignments ("NAME=VALUE") applied. Null when the
// module's dialog makes the record. Refuses unknown names and values out
// of range before anything runs (false, with the message). A stored record
// of the wrong size is set aside, and `warning` says so.
bool StartingSettings(const ModuleDescription &desc, const ModuleEntryInfo &entry, bool showDialog,
                      const std::vector<std::string> &assignments, Handle &settings, std::string &error,
                      std::string &warning);

}  // namespace lghost
