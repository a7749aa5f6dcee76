/*
 * Parses the options that every module-running command shares and puts them into effect before the
 * run: seed, abort poll, memory budget, the X display, and where dialog answers come from (the
 * --do steps, a script file or an interactive window). ParseRunOption only fills a RunOptions, and
 * ApplyRunOptions must run before the module so the script or window is in place. After each
 * module call, CheckScriptStopped and CheckScriptOutcome read back what that script or window did.
 * Every refusal is thrown as a UsageError, which main prints with exit status 1.
 */
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sstream>
#include <unistd.h>

#include "Commands.h"
#include "Terminal.h"
#include "harness/RunSetup.h"
#include "ridedu/windows/Dialogs.h"
#include "ridedu/events/EventSource.h"
#include "ridedu/memory/MemoryControl.h"
#include "ridedu/os/OSUtils.h"
#include "ridedu/events/Script.h"
#include "ridedu/x11/X11Display.h"
#include "ridedu/x11/X11Source.h"

namespace plughost {

const char *kRunOptionsHelp =
    "  --seed N              fix the random seed and run the clock virtually from N,\n"
    "                        so that runs of modules that use Random or TickCount repeat\n"
    "  --memory-budget BYTES let modules allocate at most BYTES through the host\n"
    "  --abort-at N          answer the module's Nth abort poll, and every later one,\n"
    "                        as Ctrl-C does: the module is asked to stop there\n"
    "  --do STEPS            answer the module's dialogs with these steps, separated\n"
    "                        by ';' (repeatable):\n"
    "                          type ITEM TEXT, click ITEM|X,Y [MODS],\n"
    "                          drag X1,Y1 X2,Y2 [STEPS] [MODS], key NAME [MODS],\n"
    "                          choose ITEM N, idle N, file PATH, color R,G,B,\n"
    "                          snapshot FILE [screen], ok, cancel\n"
    "                        (MODS: shift option command control space); on the\n"
    "                        X shells of a module (NAME: a widget's name or label):\n"
    "                          click NAME, type NAME TEXT, choose NAME ITEM, close,\n"
    "                          snapshot FILE [screen]\n"
    "  --script FILE         the same steps from a file, one per line, # comments\n"
    "  --interactive         show the dialogs in a window on the X display ($DISPLAY)\n"
    "                        and answer them with the mouse and keyboard (Alt is\n"
    "                        Command); closing the window cancels\n"
    "  --display             put the modules' X windows on the display $DISPLAY\n"
    "                        instead of a private virtual server of the run's own\n"
    "                        (also when $PLUGHOST_DISPLAY names a display)\n";

// Consumes the word after the option; at the end of the arguments it throws rather than reading
// past args_.
std::string ArgReader::value(const std::string &option)
{
    if (done()) throw UsageError{option + " needs a value"};
    return next();
}

int64_t ParseInteger(const std::string &text, const std::string &what, int64_t min, int64_t max)
{
    // errno is cleared first, so an ERANGE left over from an earlier call is not mistaken for an
    // overflow of this number.
    errno = 0;
    char *end = nullptr;
    long long v = std::strtoll(text.c_str(), &end, 10);
    // Refuses empty text, trailing characters ('12x' leaves end pointing at 'x') and values beyond
    // long long; strtoll itself still accepts leading blanks and a sign.
    if (text.empty() || *end != '\0' || errno == ERANGE)
        throw UsageError{what + ": '" + text + "' is not a whole number"};
    // Example: --colors 300 with the range 2 to 256 gives "--colors: 300 is out of range (2 to
    // 256)".
    if (v < min || v > max)
        throw UsageError{what + ": " + text + " is out of range (" + std::to_string(min) + " to " + std::to_string(max) +
                         ")"};
    return v;
}

std::vector<int64_t> ParseList(const std::string &text, size_t count, const std::string &what, int64_t min,
                               int64_t max)
{
    // Each part is parsed and range-checked on its own before the count is compared, so a bad
    // number is reported ahead of a wrong count; '1,,2' fails on its empty middle part, while
    // '1,2,' gives only two parts because getline yields no trailing empty field.
    std::vector<int64_t> out;
    std::stringstream ss(text);
    std::string part;
    while (std::getline(ss, part, ',')) out.push_back(ParseInteger(part, what, min, max));
    if (out.size() != count)
        throw UsageError{what + ": expected " + std::to_string(count) + " comma-separated numbers, got '" + text + "'"};
    return out;
}

bool ParseRunOption(const std::string &arg, ArgReader &in, RunOptions &run)
{
    if (arg == "--seed") {
        run.seed = uint32_t(ParseInteger(in.value(arg), "--seed", 0, 0x7FFFFFFE));
        return true;
    }
    if (arg == "--do") {
        // --do may be repeated; the values are kept in order and joined later, one line per value.
        run.doSteps.push_back(in.value(arg));
        return true;
    }
    if (arg == "--script") {
        // A second --script is refused rather than replacing the first.
        if (run.scriptFile) throw UsageError{"--script may be given once"};
        run.scriptFile = in.value(arg);
        return true;
    }
    if (arg == "--interactive") {
        run.interactive = true;
        return true;
    }
    if (arg == "--display") {
        run.display = true;
        return true;
    }
    if (arg == "--abort-at") {
        // The range starts at 1 because AbortModuleAtPoll treats 0 as off.
        run.abortAt = ParseInteger(in.value(arg), "--abort-at", 1, INT64_MAX);
        return true;
    }
    if (arg == "--memory-budget") {
        // The budget is capped at 2^40 bytes.
        run.memoryBudget = ParseInteger(in.value(arg), "--memory-budget", 0, int64_t(1) << 40);
        return true;
    }
    return false;
}

void ApplyRunOptions(const RunOptions &run)
{
    // Without --seed, SeedRun receives an empty optional.
    lghost::SeedRun(run.seed);
    // Without --abort-at this passes 0, which turns poll aborts off; the call also resets the poll
    // count for the new run.
    AbortModuleAtPoll(run.abortAt.value_or(0));
    // The budget is added to the bytes already in use, so BYTES limits only what is allocated from
    // here on: with 10 MB in use, --memory-budget 1000000 sets the ceiling at 10 MB plus 1000000
    // bytes.
    if (run.memoryBudget) ridedu::memory::SetBudget(ridedu::memory::BytesInUse() + *run.memoryBudget);

    // The caller's display: the modules' shells go there, and no private
    // server starts. $PLUGHOST_DISPLAY names it without the option.
    const char *named = std::getenv("PLUGHOST_DISPLAY");
    // A variable that is set but empty counts the same as one that is unset.
    const std::string displayName = named && *named ? named : "";
    // The display opens before the interactive window, which is then opened under the same name.
    if (run.display || !displayName.empty()) {
        std::string error;
        if (!ridedu::x11::OpenUserDisplay(displayName, error)) throw UsageError{error};
    }

    if (run.interactive) {
        // These conflicts are checked here rather than while parsing, because the options may come
        // in any order.
        if (run.scriptFile || !run.doSteps.empty())
            throw UsageError{"--interactive cannot be combined with --do or --script"};
        std::string error;
        auto window = ridedu::x11::X11Source::Open(displayName, "plughost", error);
        if (!window) throw UsageError{error};
        // The window becomes the event source, and CheckScriptStopped later finds it by a dynamic
        // cast; the early return skips installing a script.
        ridedu::events::SetEventSource(window);
        ridedu::dialogs::RouteMessagesToAlerts();
        return;
    }
    std::string error;
    // Both --script and --do together are refused; with neither, text stays empty and an empty
    // script is still installed.
    if (run.scriptFile) {
        if (!run.doSteps.empty()) throw UsageError{"give the steps with --do or --script, not both"};
        if (!lghost::InstallScriptFile(*run.scriptFile, error)) throw UsageError{error};
    } else {
        std::string text;
        // Each --do value becomes one line of the script text, the same layout a --script file
        // has.
        for (const std::string &s : run.doSteps) text += s + "\n";
        if (!lghost::InstallScript(text, "", error)) throw UsageError{error};
    }
}

void CheckScriptStopped()
{
    // The current event source is cast to X11Source; any other kind of source gives null, which
    // skips the closed-window check.
    auto window = std::dynamic_pointer_cast<ridedu::x11::X11Source>(ridedu::events::SourcePointer());
    if (window && window->ClosedByPerson())
        throw UsageError{"the window was closed, so the run was cancelled; nothing was written"};
    if (std::string message = lghost::ScriptStopMessage(); !message.empty()) {
        // A stop caused by a dialog waiting for input gets a hint that names the options able to
        // answer it.
        if (message.find("waiting for input") != std::string::npos)
            message += " (answer it with --do or --script, or run without the dialog)";
        throw UsageError{message};
    }
}

void CheckScriptOutcome(const std::string &command)
{
    CheckScriptStopped();
    // These are only warnings: steps the run never reached do not change the exit status.
    for (const std::string &step : lghost::UnusedScriptSteps())
        std::fprintf(stderr, "plughost %s: warning: the run ended before %s\n", command.c_str(), step.c_str());
}

}  // namespace plughost
