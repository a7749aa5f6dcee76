// What plughost shows on the terminal while a module works: a progress bar
// on standard error (only when it is a terminal), and Ctrl-C turned into the
// module's abort answer.
#pragma once

#include <cstdint>
#include <string>

namespace plughost {

class ProgressBar {
public:
    explicit ProgressBar(std::string label);
    ~ProgressBar();
    void update(int32_t done, int32_t total);
    void finish();

private:
    std::string label_;
    bool enabled_;
    bool drawn_ = false;
    int64_t lastDrawMs_ = 0;
};

// Installs the Ctrl-C handler: the first Ctrl-C asks the module to stop,
// a second one ends the program at once.
void InstallInterruptHandler();
bool InterruptRequested();
// The module's abort poll: Ctrl-C, or (--abort-at N) the Nth poll of the run
// and every later one, to try how a module stops.
bool ModuleAbortRequested();
void AbortModuleAtPoll(int64_t poll);

}  // namespace plughost
