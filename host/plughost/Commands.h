// plughost's sub-commands and the option parsing they share.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "protocol/Types.h"

namespace plughost {

// A failure the user caused or must know about: printed, exit status 1.
struct UsageError {
    std::string message;
};

// Options common to the commands that run a module.
struct RunOptions {
    std::optional<uint32_t> seed;
    std::optional<int64_t> memoryBudget;
    std::vector<std::string> doSteps;  // --do, in order
    std::optional<std::string> scriptFile;
    bool interactive = false;          // --interactive: a window on the X display
};

class ArgReader {
public:
    explicit ArgReader(std::vector<std::string> args) : args_(std::move(args)) {}
    bool done() const { return i_ >= args_.size(); }
    const std::string &peek() const { return args_[i_]; }
    std::string next() { return args_[i_++]; }
    std::string value(const std::string &option);  // the word after an option
private:
    std::vector<std::string> args_;
    size_t i_ = 0;
};

bool ParseRunOption(const std::string &arg, ArgReader &in, RunOptions &run);
// Seeds, budgets, and installs the script that answers the module's
// dialogs (an empty one without --do or --script), or with --interactive
// the window on the X display that a person answers them in.
void ApplyRunOptions(const RunOptions &run);
// After a run: a script that stopped it is an error; steps the run never
// reached are worth a warning. A person who closed the interactive window
// cancelled the run.
void CheckScriptOutcome(const std::string &command);
int64_t ParseInteger(const std::string &text, const std::string &what, int64_t min, int64_t max);
std::vector<int64_t> ParseList(const std::string &text, size_t count, const std::string &what, int64_t min,
                               int64_t max);

int CmdList(ArgReader &in);
int CmdAbout(ArgReader &in);
int CmdFilter(ArgReader &in);
int CmdOpen(ArgReader &in);
int CmdSave(ArgReader &in);
int CmdAcquire(ArgReader &in);
int CmdExport(ArgReader &in);
int CmdParse(ArgReader &in);

extern const char *kRunOptionsHelp;

}  // namespace plughost
